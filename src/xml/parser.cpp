// Document structure and character data.
//
//   document  ::= prolog element Misc*
//   prolog    ::= XMLDecl? Misc* (doctypedecl Misc*)?
//   Misc      ::= Comment | PI | S
//   content   ::= CharData? ((element | Reference | CDSect | PI | Comment) CharData?)*
//
// The XML declaration is recognised only as the first thing in the text
// (after a byte order mark) and only written "<?xml" plus a space; the same
// six characters anywhere else are an error, while "<?xml" followed by any
// other character starts an ordinary processing instruction. Line ends are
// normalised (CR LF and a lone CR become LF) in everything the tree keeps.
// Comments may not contain "--"; character data may not contain "]]>".
// Text outside the root element may only be white space and is not kept.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xml/chars.hpp"
#include "xml/parser.hpp"

namespace vellory::xml::detail {

Parser::Parser(std::string_view text, Tree& tree, Limits limits)
    : input_(text.data()),
      begin_(text.data()),
      p_(text.data()),
      end_(text.data() + text.size()),
      t_(tree),
      limits_(limits),
      scope_(tree.namespaces, tree.names, limits.max_namespaces) {
    if (starts_with("\xEF\xBB\xBF")) {
        begin_ += 3;
        p_ = begin_;
    }
}

bool Parser::skip_space() noexcept {
    const char* s = p_;
    while (p_ < end_ && chars::is_space(static_cast<unsigned char>(*p_))) ++p_;
    return p_ != s;
}

bool Parser::expect(char c) {
    if (p_ < end_ && *p_ == c) {
        ++p_;
        return true;
    }
    return fail_expected(c, p_);
}

bool Parser::add_node(NodeKind kind, TextRef str, uint32_t& index) {
    if (t_.nodes.size() >= limits_.max_nodes) return fail("nodes limit reached");
    index = static_cast<uint32_t>(t_.nodes.size());
    NodeRecord& r = t_.nodes.emplace_back();
    r.str = str;
    r.parent = parent_index();
    r.end = index + 1;
    r.attr_end = static_cast<uint32_t>(t_.attributes.size());
    r.kind = kind;
    return true;
}

bool Parser::add_pi_data(uint32_t index, TextRef data) {
    if (t_.attributes.size() >= limits_.max_attributes) return fail("more than 2^32 attributes were parsed");
    t_.attributes.push_back({0, {}, data});
    t_.nodes[index].attr_end = static_cast<uint32_t>(t_.attributes.size());
    return true;
}

// Sizes the node and attribute vectors once, from bounds read off the text:
// every node but the document starts with '<' or follows a node that does
// (so nodes <= 2 * count('<') + 1), and every attribute holds an '='. The
// bounds only reserve address space; pages are touched as records are
// written. A valid document has at most 2 nodes per 5 bytes and one
// attribute per 4, which caps the reservation for hostile texts.
void Parser::reserve_storage(size_t size) {
    size_t lt = 0, eq = 0;
    const char* s = begin_;
#if defined(__SSE2__)
    // Byte-wise counters (a compare yields -1 per match), summed into the
    // totals before any lane can wrap.
    const __m128i want_lt = _mm_set1_epi8('<'), want_eq = _mm_set1_epi8('=');
    const __m128i zero = _mm_setzero_si128();
    auto total = [&](__m128i c) {
        __m128i sums = _mm_sad_epu8(c, zero);
        return static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
    };
    while (end_ - s >= 16) {
        __m128i c_lt = zero, c_eq = zero;
        for (int k = 0; k < 255 && end_ - s >= 16; ++k, s += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            c_lt = _mm_sub_epi8(c_lt, _mm_cmpeq_epi8(v, want_lt));
            c_eq = _mm_sub_epi8(c_eq, _mm_cmpeq_epi8(v, want_eq));
        }
        lt += total(c_lt);
        eq += total(c_eq);
    }
#endif
    for (; s < end_; ++s) {
        lt += *s == '<';
        eq += *s == '=';
    }
    t_.nodes.reserve(std::min(2 * lt + 2, size / 2 + 2));
    t_.attributes.reserve(std::min(eq, size / 4 + 1));
}

bool Parser::run() {
    // Text references are 31-bit offsets; no text is longer than the document.
    const size_t size = static_cast<size_t>(end_ - input_);
    if (size >= kArenaBit) return fail("nodes limit reached");
    reserve_storage(size);
    t_.nodes.emplace_back();  // the document

    if (starts_with("<?xml ") && !parse_xml_declaration()) return false;
    bool found_root = false;
    while (!found_root) {
        if (!parse_misc_or_root(found_root)) return false;
    }
    if (!open_.empty() && !parse_content()) return false;
    for (;;) {
        skip_space();
        if (at_end()) break;
        if (starts_with("<!--")) {
            if (!parse_comment(true)) return false;
        } else if (starts_with("<?")) {
            if (!parse_pi(true)) return false;
        } else if (starts_with("</")) {
            return fail_at("unexpected close tag at ", p_);
        } else {
            return fail_unknown(p_);
        }
    }
    t_.nodes[0].end = static_cast<uint32_t>(t_.nodes.size());
    t_.base[0] = input_;
    t_.base[1] = reinterpret_cast<const char*>(t_.arena.data());
    return true;
}

// One item of the prolog: white space, a comment, a PI, the document type
// declaration, or the root element's start tag (which ends the prolog).
bool Parser::parse_misc_or_root(bool& found_root) {
    skip_space();
    if (at_end()) return fail("the document does not have a root node");
    if (*p_ == '<' && p_ + 1 < end_) {
        char c = p_[1];
        if (c == '!') {
            if (starts_with("<!--")) return parse_comment(true);
            if (starts_with("<!DOCTYPE") && !seen_doctype_) return parse_doctype();
            return fail_unknown(p_);
        }
        if (c == '?') return parse_pi(true);
        if (c == '/') return fail_at("unexpected close tag at ", p_);
        found_root = true;
        return parse_start_tag();
    }
    return fail_unknown(p_);
}

bool Parser::parse_pseudo_attribute(std::string_view name, std::string_view& value) {
    p_ += name.size();
    skip_space();
    if (!expect('=')) return false;
    skip_space();
    if (at_end()) return fail_end();
    char q = *p_;
    if (q != '"' && q != '\'') return fail_expected("a quote", p_);
    const char* s = ++p_;
    while (p_ < end_ && *p_ != q) ++p_;
    if (at_end()) return fail_end();
    value = std::string_view(s, static_cast<size_t>(p_ - s));
    ++p_;
    return true;
}

// XMLDecl ::= '<?xml' VersionInfo EncodingDecl? SDDecl? S? '?>'
// The values are checked for their form; none of them changes the parse.
bool Parser::parse_xml_declaration() {
    p_ += 5;
    skip_space();
    if (!starts_with("version")) return fail_expected_text("version", p_);
    std::string_view value;
    if (!parse_pseudo_attribute("version", value)) return false;
    auto check = [&](std::string_view v, std::string_view what, auto ok) {
        for (size_t i = 0; i < v.size(); ++i) {
            if (!ok(static_cast<unsigned char>(v[i]), i)) return fail_expected(what, v.data() + i);
        }
        if (v.empty()) return fail_expected(what, v.data());
        return true;
    };
    auto version_char = [](unsigned char c, size_t) {
        return chars::has(c, chars::kNameByte) || c == ':';
    };
    if (!check(value, "a version number", version_char)) return false;
    bool space = skip_space();
    if (starts_with("encoding")) {
        if (!space) return fail_expected("a whitespace", p_);
        if (!parse_pseudo_attribute("encoding", value)) return false;
        auto enc_char = [](unsigned char c, size_t i) {
            bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            return i == 0 ? alpha : alpha || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        };
        if (!check(value, "an encoding name", enc_char)) return false;
        space = skip_space();
    }
    if (starts_with("standalone")) {
        if (!space) return fail_expected("a whitespace", p_);
        if (!parse_pseudo_attribute("standalone", value)) return false;
        if (value != "yes" && value != "no") return fail_expected("'yes' or 'no'", value.data());
        skip_space();
    }
    if (!starts_with("?>")) return fail_expected_text("?>", p_);
    p_ += 2;
    return true;
}

void Parser::append_normalised(std::string& out, const char* from, const char* to) {
    while (from < to) {
        const char* cr = static_cast<const char*>(std::memchr(from, '\r', static_cast<size_t>(to - from)));
        if (!cr) {
            out.append(from, to);
            return;
        }
        out.append(from, cr);
        out.push_back('\n');
        from = cr + 1;
        if (from < to && *from == '\n') ++from;
    }
}

// Scans the content of a comment, PI or CDATA section up to `terminator`,
// leaving `p_` after it. Checks that every character is allowed in XML and,
// for comments (terminator "-->"), that no "--" occurs inside.
bool Parser::scan_raw(std::string_view terminator, const char*& content_end, bool& had_cr) {
    const char* start = p_;
    const char first = terminator[0];
    const bool comment = first == '-';
    for (;;) {
        while (p_ < end_ && *p_ != first && !chars::has(static_cast<unsigned char>(*p_), chars::kStopRaw)) ++p_;
        if (at_end()) return fail_end();
        unsigned char c = static_cast<unsigned char>(*p_);
        if (c == static_cast<unsigned char>(first)) {
            if (starts_with(terminator)) {
                content_end = p_;
                p_ += terminator.size();
                return true;
            }
            if (comment && p_ + 1 < end_ && p_[1] == '-') {
                if (p_ + 2 >= end_) return fail_end();
                return fail_at("comment at ", start - 4, " contains '--'");
            }
            ++p_;
        } else if (c == '\r') {
            had_cr = true;
            ++p_;
        } else if (c == 0xEF && !chars::is_ef_noncharacter(p_, end_)) {
            ++p_;
        } else {
            return fail_char(p_);
        }
    }
}

bool Parser::parse_comment(bool make_node) {
    p_ += 4;
    const char* s = p_;
    const char* e = nullptr;
    bool had_cr = false;
    if (!scan_raw("-->", e, had_cr)) return false;
    if (!make_node) return true;
    TextRef text = input_ref(s, e);
    if (had_cr) {
        attr_buf_.clear();
        append_normalised(attr_buf_, s, e);
        text = arena_ref(attr_buf_);
    }
    if (!flush_run()) return false;
    uint32_t index;
    return add_node(NodeKind::Comment, text, index);
}

// PI ::= '<?' PITarget (S (Char* - (Char* '?>' Char*)))? '?>'
bool Parser::parse_pi(bool make_node) {
    const char* at = p_;
    if (starts_with("<?xml ")) return fail_at("unexpected XML declaration at ", at);
    p_ += 2;
    std::string_view target;
    if (!scan_name(target)) return false;
    TextRef data;
    if (starts_with("?>")) {
        p_ += 2;
    } else {
        if (at_end()) return fail_end();
        if (!chars::is_space(static_cast<unsigned char>(*p_))) return fail_expected("a whitespace", p_);
        skip_space();
        const char* s = p_;
        const char* e = nullptr;
        bool had_cr = false;
        if (!scan_raw("?>", e, had_cr)) return false;
        data = input_ref(s, e);
        if (had_cr && make_node) {
            attr_buf_.clear();
            append_normalised(attr_buf_, s, e);
            data = arena_ref(attr_buf_);
        }
    }
    if (!make_node) return true;
    if (!flush_run()) return false;
    uint32_t index;
    return add_node(NodeKind::ProcessingInstruction, input_ref(target), index) && add_pi_data(index, data);
}

// CDSect ::= '<![CDATA[' (Char* - (Char* ']]>' Char*)) ']]>'; joins the pending text run.
bool Parser::parse_cdata() {
    p_ += 9;
    const char* s = p_;
    const char* e = nullptr;
    bool had_cr = false;
    if (!scan_raw("]]>", e, had_cr)) return false;
    if (s == e) return true;
    if (had_cr) {
        attr_buf_.clear();
        append_normalised(attr_buf_, s, e);
        run_copy_bytes(attr_buf_);
    } else {
        run_view(s, e);
    }
    return true;
}

// ETag ::= '</' Name S? '>'
bool Parser::parse_end_tag() {
    const char* at = p_;
    p_ += 2;
    QName name;
    if (!scan_qname(name)) return false;
    skip_space();
    if (!expect('>')) return false;
    const OpenElement& open = open_.back();
    if (name.text != open.name) {
        return fail("expected '" + std::string(open.name) + "' tag, not '" + std::string(name.text) + "' at " +
                    position(at));
    }
    t_.nodes[open.node].end = static_cast<uint32_t>(t_.nodes.size());
    scope_.unwind(open.ns_mark);
    open_.pop_back();
    return true;
}

void Parser::run_view(const char* a, const char* b) {
    switch (run_) {
        case Run::None:
            run_ = Run::View;
            run_a_ = a;
            run_b_ = b;
            break;
        case Run::View:
            if (run_b_ == a) {
                run_b_ = b;
            } else {
                run_buf_.assign(run_a_, run_b_);
                run_buf_.append(a, b);
                run_ = Run::Copy;
            }
            break;
        case Run::Copy:
            run_buf_.append(a, b);
            break;
    }
}

void Parser::run_copy_bytes(std::string_view s) {
    switch (run_) {
        case Run::None:
            run_buf_.assign(s);
            break;
        case Run::View:
            run_buf_.assign(run_a_, run_b_);
            run_buf_.append(s);
            break;
        case Run::Copy:
            run_buf_.append(s);
            break;
    }
    run_ = Run::Copy;
}

bool Parser::flush_run() {
    if (run_ == Run::None) return true;
    TextRef text = run_ == Run::View ? input_ref(run_a_, run_b_) : arena_ref(run_buf_);
    run_ = Run::None;
    uint32_t index;
    return add_node(NodeKind::Text, text, index);
}

// Content of the root element, until its end tag.
bool Parser::parse_content() {
    for (;;) {
        const char* s = p_;
        p_ = chars::skip_text(p_, end_);
        if (p_ > s) run_view(s, p_);
        if (at_end()) return fail("the root node was opened but never closed");
        if (!parse_character_data_step()) return false;
        if (open_.empty()) return true;
    }
}

// Handles the special byte at `p_` inside content: markup, a reference, a
// carriage return, a "]" (which might start "]]>"), or a character to check.
bool Parser::parse_character_data_step() {
    unsigned char c = static_cast<unsigned char>(*p_);
    switch (c) {
        case '<': {
            if (p_ + 1 >= end_) return fail_end();
            char n = p_[1];
            if (n == '/') return flush_run() && parse_end_tag();
            if (n == '!') {
                if (starts_with("<![CDATA[")) return parse_cdata();
                if (starts_with("<!--")) return parse_comment(true);
                return fail_unknown(p_);
            }
            if (n == '?') return parse_pi(true);
            return flush_run() && parse_start_tag();
        }
        case '&':
            if (!parse_reference(ref_buf_)) return false;
            run_copy_bytes(ref_buf_);
            return true;
        case '\r':
            run_copy_bytes("\n");
            ++p_;
            if (p_ < end_ && *p_ == '\n') ++p_;
            return true;
        case ']':
            if (starts_with("]]>")) return fail_at("']]>' at ", p_, " is not allowed inside a character data");
            run_view(p_, p_ + 1);
            ++p_;
            return true;
        default:
            if (c == 0xEF && !chars::is_ef_noncharacter(p_, end_)) {
                run_view(p_, p_ + 1);
                ++p_;
                return true;
            }
            return fail_char(p_);
    }
}

}  // namespace vellory::xml::detail
