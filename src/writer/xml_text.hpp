// Text for the generated XML documents: escaping of values and the rules
// that decide whether a text from the book may be written as a name.
//
// The writer builds its documents by appending fixed fragments and values;
// no XML library is involved. Every value goes through `append_xml_escaped`
// (element content) or `append_xml_attribute_value`: the five characters
// & < > " ' become the predefined entity references, and the characters XML
// 1.0 does not allow at all (U+0000-U+0008, U+000B, U+000C, U+000E-U+001F,
// U+FFFE, U+FFFF), which Python callers can put into any text, become
// U+FFFD, so a written document always parses. A carriage return, and in an
// attribute value a tab or line feed too, is written as a character
// reference (&#13;, &#9;, &#10;), because a parser normalises the literal
// characters there and the value would not read back as it was (an href
// with a tab would no longer name its entry). Nothing else changes: no
// other references, no normalisation.
//
// `is_valid_xml_name` is the writer's name rule: a non-empty text made only
// of ASCII letters and digits, "-", ".", ":", "_", and characters outside
// ASCII that are Alphabetic or of category Nd, Nl or No (Unicode 17.0). It
// decides the unique identifier and the OPF names, which the package
// document carries as attribute values.
//
// A text written as an element or attribute name must also be a name that a
// namespace-aware XML parser takes: `is_writable_element_name` (a Dublin
// Core element's local name after "dc:") and `is_writable_attribute_key` (an
// attribute of a metadata entry) add that the local part starts with a
// letter or "_" (an Alphabetic character outside ASCII counts as a letter),
// holds only XML name characters of the Basic Multilingual Plane and no
// colon, and that a prefixed key uses a prefix the document declares
// ("opf:" or "xml:"). "xmlns" is a namespace declaration,
// not an attribute, and is never written as a key. Every text these two
// accept also passes `is_valid_xml_name`.
#pragma once

#include <string>
#include <string_view>

namespace vellory {

void append_xml_escaped(std::string& out, std::string_view value);
void append_xml_attribute_value(std::string& out, std::string_view value);
// Appends " key=\"value\"", both escaped.
void append_xml_attribute(std::string& out, std::string_view key, std::string_view value);

bool is_valid_xml_name(std::string_view text) noexcept;
bool is_writable_element_name(std::string_view name) noexcept;
bool is_writable_attribute_key(std::string_view key) noexcept;

// `text` with the characters that XML 1.0 does not allow replaced by U+FFFD
// (the form in which a value reaches a written document).
std::string replace_non_xml_chars(std::string_view text);

}  // namespace vellory
