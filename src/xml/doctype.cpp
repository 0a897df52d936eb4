// The document type declaration: checked for its form, then skipped.
//
//   doctypedecl  ::= '<!DOCTYPE' S Name (S ExternalID)? S? ('[' intSubset ']' S?)? '>'
//   ExternalID   ::= 'SYSTEM' S SystemLiteral | 'PUBLIC' S PubidLiteral S SystemLiteral
//   intSubset    ::= (markupdecl | PEReference | S)*
//   markupdecl   ::= elementdecl | AttlistDecl | EntityDecl | NotationDecl | PI | Comment
//
// Nothing in the declaration has any effect on the parse: no external subset
// is ever read, no entity is defined (a reference to any entity besides the
// five predefined ones stays an error in the document), no default attribute
// is added. The internal subset is read at the level of its tokens: each
// markup declaration runs to its closing '>', with quoted literals (which may
// hold '>') skipped whole; comments and PIs are parsed as everywhere else.
// The declaration may appear once, in the prolog, before the root element.
#include "xml/chars.hpp"
#include "xml/parser.hpp"

namespace vellory::xml::detail {

namespace {

bool is_pubid_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case ' ': case '\r': case '\n': case '-': case '\'': case '(': case ')': case '+': case ',':
        case '.': case '/': case ':': case '=': case '?': case ';': case '!': case '*': case '#':
        case '@': case '$': case '_': case '%':
            return true;
        default:
            return false;
    }
}

}  // namespace

bool Parser::parse_doctype() {
    seen_doctype_ = true;
    p_ += 9;
    if (at_end()) return fail_end();
    if (!chars::is_space(static_cast<unsigned char>(*p_))) return fail_expected("a whitespace", p_);
    skip_space();
    std::string_view name;
    if (!scan_name(name)) return false;
    bool space = skip_space();
    if (at_end()) return fail_end();
    if (*p_ != '[' && *p_ != '>') {
        if (!space) return fail_expected("a whitespace", p_);
        if (!parse_external_id()) return false;
        skip_space();
    }
    if (at_end()) return fail_end();
    if (*p_ == '[') {
        ++p_;
        if (!parse_internal_subset()) return false;
        skip_space();
    }
    return expect('>');
}

bool Parser::parse_external_id() {
    const char* at = p_;
    bool is_public = starts_with("PUBLIC");
    if (!is_public && !starts_with("SYSTEM")) return at_end() ? fail_end() : fail_at("invalid ExternalID at ", at);
    p_ += 6;
    auto separator = [&] {
        if (at_end()) return fail_end();
        if (!skip_space()) return fail_at("invalid ExternalID at ", at);
        return true;
    };
    if (!separator()) return false;
    if (is_public && (!parse_quoted(true) || !separator())) return false;
    return parse_quoted(false);
}

// A quoted literal of an external identifier; `public_id` restricts it to
// the characters a public identifier may hold.
bool Parser::parse_quoted(bool public_id) {
    if (at_end()) return fail_end();
    char q = *p_;
    if (q != '"' && q != '\'') return fail_at("invalid ExternalID at ", p_);
    ++p_;
    for (; p_ < end_ && *p_ != q; ++p_) {
        auto c = static_cast<unsigned char>(*p_);
        if (public_id && !is_pubid_char(c)) return fail_at("invalid ExternalID at ", p_);
        if (chars::has(c, chars::kStopRaw) && c != '\r' && (c != 0xEF || chars::is_ef_noncharacter(p_, end_))) {
            return fail_char(p_);
        }
    }
    if (at_end()) return fail_end();
    ++p_;
    return true;
}

bool Parser::parse_internal_subset() {
    for (;;) {
        skip_space();
        if (at_end()) return fail_end();
        char c = *p_;
        if (c == ']') {
            ++p_;
            return true;
        }
        if (c == '%') {
            const char* at = p_++;
            p_ += chars::name_length(p_, end_);
            if (at_end()) return fail_end();
            if (*p_ != ';' || p_ == at + 1) return fail_at("malformed entity reference at ", at);
            ++p_;
            continue;
        }
        bool ok;
        if (starts_with("<!--")) {
            ok = parse_comment(false);
        } else if (starts_with("<?")) {
            ok = parse_pi(false);
        } else if (starts_with("<!ELEMENT") || starts_with("<!ATTLIST") || starts_with("<!ENTITY") ||
                   starts_with("<!NOTATION")) {
            ok = skip_markup_declaration();
        } else {
            return fail_unknown(p_);
        }
        if (!ok) return false;
    }
}

// From "<!KEYWORD" to the closing '>', skipping quoted literals whole.
bool Parser::skip_markup_declaration() {
    p_ += 2;
    while (p_ < end_ && *p_ >= 'A' && *p_ <= 'Z') ++p_;
    if (at_end()) return fail_end();
    if (!chars::is_space(static_cast<unsigned char>(*p_))) return fail_expected("a whitespace", p_);
    char quote = 0;
    for (; p_ < end_; ++p_) {
        auto c = static_cast<unsigned char>(*p_);
        if (quote) {
            if (c == static_cast<unsigned char>(quote)) quote = 0;
        } else if (c == '>') {
            ++p_;
            return true;
        } else if (c == '"' || c == '\'') {
            quote = static_cast<char>(c);
        } else if (c == '<') {
            return fail_unknown(p_);
        }
        if (chars::has(c, chars::kStopRaw) && c != '\r' && (c != 0xEF || chars::is_ef_noncharacter(p_, end_))) {
            return fail_char(p_);
        }
    }
    return fail_end();
}

}  // namespace vellory::xml::detail
