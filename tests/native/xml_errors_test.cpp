// Every refusal of the XML parser, with its exact text and position, and the
// position rules: rows counted by line feeds only, columns in code points.
#include <gtest/gtest.h>

#include <string>

#include "xml/document.hpp"
#include "xml/parser.hpp"

namespace xml = vellory::xml;

namespace {

// Gives "accepted" on success, so a case that should fail shows a readable value instead of
// reading an absent error.
std::string error_of(std::string_view text) {
    auto doc = xml::parse(text);
    return doc ? "accepted" : doc.error().text;
}

struct Case {
    const char* input;
    const char* error;
};

// EXPECT_EQ does not stop the test, so every case runs even after a mismatch, and each failure
// names its input.
void expect_errors(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(error_of(c.input), c.error) << "input: " << c.input;
}

}  // namespace

// Declaration errors point at the attribute, column 4 just after "<a ", and prefix errors point at
// the name after "<". In the last case, p is declared only on the empty b, so the sibling c at
// column 23 cannot use it.
TEST(XmlErrors, NamespaceDeclarationRules) {
    expect_errors({
        {"<a xmlns:xml='urn:x'/>", "'xml' namespace prefix mapped to wrong URI at 1:4"},
        {"<a xmlns:p='http://www.w3.org/XML/1998/namespace'/>",
         "the 'xml' namespace URI is used for not 'xml' prefix at 1:4"},
        {"<a xmlns='http://www.w3.org/XML/1998/namespace'/>",
         "the 'xml' namespace URI is used for not 'xml' prefix at 1:4"},
        {"<a xmlns:p='http://www.w3.org/2000/xmlns/'/>", "the 'xmlns' URI is used at 1:4, but it must not be declared"},
        {"<a xmlns='http://www.w3.org/2000/xmlns/'/>", "the 'xmlns' URI is used at 1:4, but it must not be declared"},
        {"<a xmlns:xmlns='urn:x'/>", "the 'xmlns' prefix is used at 1:4, but it must not be"},
        {"<xmlns:a/>", "the 'xmlns' prefix is used at 1:2, but it must not be"},
        {"<a xmlns:p='u' xmlns:p='v'/>", "namespace 'p' at 1:16 is already defined"},
        {"<p:a/>", "an unknown namespace prefix 'p' at 1:2"},
        {"<a p:x='1'/>", "an unknown namespace prefix 'p' at 1:4"},
        {"<a><p:b xmlns:p='u'/><p:c/></a>", "an unknown namespace prefix 'p' at 1:23"},
    });
}

// Close tags compare the qualified name as written, so </q:a> does not close p:a though both
// prefixes map to u. Duplicate attributes compare namespace and local name, so p:x and q:x
// collide. Text or a second element outside the root is an unknown token at its start.
TEST(XmlErrors, TagStructure) {
    expect_errors({
        {"<a></b>", "expected 'a' tag, not 'b' at 1:4"},
        {"<p:a xmlns:p='u' xmlns:q='u'></q:a>", "expected 'p:a' tag, not 'q:a' at 1:30"},
        {"<a/></a>", "unexpected close tag at 1:5"},
        {"</a>", "unexpected close tag at 1:1"},
        {"<a x='1' x='2'/>", "attribute 'x' at 1:10 is already defined"},
        {"<a xmlns='u' xmlns='v'/>", "attribute 'xmlns' at 1:14 is already defined"},
        {"<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>", "attribute 'q:x' at 1:36 is already defined"},
        {"", "the document does not have a root node"},
        {"<?xml version='1.0'?>\n<!-- only a comment -->\n", "the document does not have a root node"},
        {"<a>", "the root node was opened but never closed"},
        {"<a><b></b>text", "the root node was opened but never closed"},
        {"<a/><b/>", "unknown token at 1:5"},
        {"text<a/>", "unknown token at 1:1"},
        {"<a/>text", "unknown token at 1:5"},
        {"<a><!ELEMENT x></a>", "unknown token at 1:4"},
        {"<![CDATA[x]]><a/>", "unknown token at 1:1"},
    });
}

// Only predefined named entities are known. A numeric reference past U+10FFFF, or one too long to
// convert, is malformed. One naming a code point XML forbids reports that character instead.
// Columns point at the ampersand.
TEST(XmlErrors, References) {
    expect_errors({
        {"<a>&nbsp;</a>", "unknown entity reference 'nbsp' at 1:4"},
        {"<a x='&copy;'/>", "unknown entity reference 'copy' at 1:7"},
        {"<a>&amp</a>", "malformed entity reference at 1:4"},
        {"<a>& x;</a>", "malformed entity reference at 1:4"},
        {"<a>&#;</a>", "malformed entity reference at 1:4"},
        {"<a>&#xG;</a>", "malformed entity reference at 1:4"},
        {"<a>&#x110000;</a>", "malformed entity reference at 1:4"},
        {"<a>&#99999999999999999999;</a>", "malformed entity reference at 1:4"},
        {"<a>&#0;</a>", "a non-XML character '\\0' found at 1:4"},
        {"<a>&#xFFFE;</a>", "a non-XML character '\\u{fffe}' found at 1:4"},
        {"<a>&#xD800;</a>", "a non-XML character '\\u{d800}' found at 1:4"},
    });
}

// Forbidden characters are printed as escaped code points, with \0 for zero. A comment may not
// hold "--", even right before its closing "-->".
TEST(XmlErrors, CharactersAndNames) {
    expect_errors({
        {"<a x='<'/>", "unescaped '<' found at 1:7"},
        {"<a>]]></a>", "']]>' at 1:4 is not allowed inside a character data"},
        {"<a><!-- a -- b --></a>", "comment at 1:4 contains '--'"},
        {"<a><!-- a ---></a>", "comment at 1:4 contains '--'"},
        {"<1a/>", "invalid name token at 1:2"},
        {"<a:b:c xmlns:a='u'/>", "invalid name token at 1:2"},
        {"<:a/>", "invalid name token at 1:2"},
        {"<a :x='1'/>", "invalid name token at 1:4"},
        {"<a>\x01</a>", "a non-XML character '\\u{1}' found at 1:4"},
        {"<a>\xEF\xBF\xBF</a>", "a non-XML character '\\u{ffff}' found at 1:4"},
        {"<a x='\x1F'/>", "a non-XML character '\\u{1f}' found at 1:7"},
        {"<a><!--\x02--></a>", "a non-XML character '\\u{2}' found at 1:8"},
        {"<a\x01/>", "a non-XML character '\\u{1}' found at 1:3"},
    });
    // The explicit length of 8 keeps the embedded NUL, where a C string would end at it.
    EXPECT_EQ(error_of(std::string_view("<a>\0</a>", 8)), "a non-XML character '\\0' found at 1:4");
}

// In the XML declaration, version must come first and standalone takes only yes or no. Unknown
// pseudo-attributes fail where "?>" was expected, and a processing instruction needs whitespace
// after its target.
TEST(XmlErrors, ExpectedCharactersAndTexts) {
    expect_errors({
        {"<a x>", "expected '=' not '>' at 1:5"},
        {"<a/x>", "expected '>' not 'x' at 1:4"},
        {"<a></a x>", "expected '>' not 'x' at 1:8"},
        {"<a x='1'y='2'/>", "expected a whitespace not 'y' at 1:9"},
        {"<a x=1/>", "expected a quote not '1' at 1:6"},
        {"<?xml encoding='utf-8'?><a/>", "expected 'version' at 1:7"},
        {"<?xml version='1.0' standalone='maybe'?><a/>", "expected 'yes' or 'no' not 'm' at 1:33"},
        {"<?xml version='1.0'encoding='utf-8'?><a/>", "expected a whitespace not 'e' at 1:20"},
        {"<?xml version='1.0' foo='bar'?><a/>", "expected '?>' at 1:21"},
        {"<?pi\x01?><a/>", "a non-XML character '\\u{1}' found at 1:5"},
        {"<?pi\"x?><a/>", "expected a whitespace not '\"' at 1:5"},
    });
}

// A declaration is accepted only as the very first thing, so one leading space is enough to refuse
// it. In the last case, column 22 follows the first declaration's 21 characters, so the byte order
// mark takes no column.
TEST(XmlErrors, XmlDeclarationOnlyAtTheStart) {
    expect_errors({
        {"<a/><?xml version='1.0'?>", "unexpected XML declaration at 1:5"},
        {" <?xml version='1.0'?><a/>", "unexpected XML declaration at 1:2"},
        {"<a><?xml version='1.0'?></a>", "unexpected XML declaration at 1:4"},
        {"\xEF\xBB\xBF<?xml version='1.0'?><?xml version='1.0'?><a/>", "unexpected XML declaration at 1:22"},
    });
}

// SYSTEM needs a quoted literal, and PUBLIC needs a public identifier and then a system literal.
// The é in a public identifier is refused. Only one DOCTYPE is allowed, and only before the root.
// The internal subset refuses unknown declarations and parameter entity references.
TEST(XmlErrors, DocumentTypeDeclarations) {
    expect_errors({
        {"<!DOCTYPE html FOO><html/>", "invalid ExternalID at 1:16"},
        {"<!DOCTYPE a PUBLIC '\xC3\xA9' 'x'><a/>", "invalid ExternalID at 1:21"},
        {"<!DOCTYPE a PUBLIC 'p'><a/>", "invalid ExternalID at 1:13"},
        {"<!DOCTYPE a SYSTEM><a/>", "invalid ExternalID at 1:13"},
        {"<!DOCTYPE a SYSTEM x><a/>", "invalid ExternalID at 1:20"},
        {"<!DOCTYPE a [ <!FOO> ]><a/>", "unknown token at 1:15"},
        {"<!DOCTYPE a [ %pe ]><a/>", "malformed entity reference at 1:15"},
        {"<!DOCTYPE a><!DOCTYPE a><a/>", "unknown token at 1:13"},
        {"<a/><!DOCTYPE a>", "unknown token at 1:5"},
        {"<!DOCTYPEa><a/>", "expected a whitespace not 'a' at 1:10"},
        {"<!DOCTYPE a [<!ENTITY e 'x'> ] x><a/>", "expected '>' not 'x' at 1:32"},
    });
}

// Running out of text inside any construct gives this single message, with no position.
TEST(XmlErrors, TextEndingInsideAConstruct) {
    for (const char* text : {"<", "<a", "<a ", "<a x", "<a x=", "<a x='1", "<a x='&am", "<a>&", "<a><", "<a></a",
                             "<a><!-", "<a><!--", "<a><!-- x -", "<a><![CDATA[x]]", "<a><![CD", "<a><?p", "<a><?p x?",
                             "<?xml", "<?xml version='1.0'", "<!DOCTYPE", "<!DOCTYPE a [", "<!DOCTYPE a [<!ENTITY",
                             "<!DOCTYPE a [<!ENTITY e 'x", "<!DOCTYPE a PUBLIC 'p", "<a:"}) {
        EXPECT_EQ(error_of(text), "unexpected end of stream") << "input: " << text;
    }
}

// CRLF adds one row per line feed. é and 日 are five bytes but two columns, and the emoji is one
// column. Lone carriage returns add no row, so "&bad;" stays on row 1 at column 8.
TEST(XmlErrorPositions, RowsCountLineFeedsAndColumnsCountCodePoints) {
    expect_errors({
        {"<a>\n\nxy&bad;</a>", "unknown entity reference 'bad' at 3:3"},
        {"<a>\r\n\r\nxy&bad;</a>", "unknown entity reference 'bad' at 3:3"},
        {"<a>\n\n\xC3\xA9\xE6\x97\xA5&bad;</a>", "unknown entity reference 'bad' at 3:3"},
        {"<a>\r\rxy&bad;</a>", "unknown entity reference 'bad' at 1:8"},
        {"<a>\n\xF0\x9F\x98\x80&bad;</a>", "unknown entity reference 'bad' at 2:2"},
    });
}

// The document record counts as a node, so a limit of 4 allows a, b and the text, and c is one too
// many. With two attributes allowed, the third one on b fails, and the message keeps its fixed
// 2^32 wording.
TEST(XmlLimits, NodeAndAttributeCountsAreBounded) {
    xml::detail::Limits nodes;
    nodes.max_nodes = 4;  // the document record and three nodes
    EXPECT_TRUE(xml::detail::parse_with_limits("<a><b/>t</a>", nodes));
    auto over = xml::detail::parse_with_limits("<a><b/>t<c/></a>", nodes);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text, "nodes limit reached");
    xml::detail::Limits attributes;
    attributes.max_attributes = 2;
    EXPECT_TRUE(xml::detail::parse_with_limits("<a x='' y=''/>", attributes));
    auto many = xml::detail::parse_with_limits("<a x='' y=''><b z=''/></a>", attributes);
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().text, "more than 2^32 attributes were parsed");
}

// The 65,535 declarations plus the built-in XML namespace reach the 65,536 allowed, so one more
// distinct URI fails. In the last parse, z maps urn:7, which p7 already uses, so it adds none.
TEST(XmlLimits, AtMostTwoToTheSixteenDistinctNamespaces) {
    // The XML namespace is one of them from the start.
    std::string text = "<a";
    for (int i = 1; i < 65536; ++i) text += " xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
    EXPECT_TRUE(xml::parse(text + "/>"));
    auto over = xml::parse(text + " xmlns:z='urn:one-more'/>");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text, "more than 2^16 unique namespaces were parsed");
    // A name declared again is not a new namespace.
    EXPECT_TRUE(xml::parse(text + "><b xmlns:z='urn:7'/></a>"));
}
