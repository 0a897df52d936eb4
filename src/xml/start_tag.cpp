// Start tags, attribute values, references and namespace resolution.
//
//   STag      ::= '<' QName (S Attribute)* S? ('>' | '/>')
//   Attribute ::= QName S? '=' S? AttValue
//   AttValue  ::= '"' ([^<&"] | Reference)* '"' | "'" ([^<&'] | Reference)* "'"
//   Reference ::= '&' Name ';' | '&#' [0-9]+ ';' | '&#x' [0-9a-fA-F]+ ';'
//   QName     ::= (NCName ':')? NCName
//
// Only lt, gt, amp, apos and quot are entities; any other name is an error.
// Attribute values are normalised as XML 1.0 says for CDATA attributes: each
// literal tab, line feed, carriage return and CR LF pair becomes one space,
// while characters written as references stay as they are; nothing is
// trimmed. A value without references or such white space is a view of the
// input; any other is built once and copied into the arena.
//
// Namespace declarations (xmlns, xmlns:p) are processed before the element's
// own name and attributes are resolved, and are not kept as attributes. The
// prefix xml is always bound to the XML namespace and may be declared only
// with it; no other prefix may be bound to it, and neither the prefix xmlns
// nor its namespace may be declared. An empty value unbinds: xmlns="" leaves
// elements in no namespace, xmlns:p="" makes p unbound again in that scope.
// Attributes must be unique both by written name and by (namespace, local
// name); large elements are checked by sorting, so the check stays
// O(n log n) in the number of attributes.
#include <algorithm>

#include "unicode/utf8.hpp"
#include "xml/chars.hpp"
#include "xml/parser.hpp"

namespace vellory::xml::detail {

namespace {

constexpr size_t kPairwiseLimit = 16;

}  // namespace

bool Parser::scan_name(std::string_view& name) {
    size_t n = chars::name_length(p_, end_);
    if (n == 0) {
        if (at_end()) return fail_end();
        char32_t cp;
        chars::decode(p_, end_, cp);
        if (!chars::is_xml_char(cp)) return fail_char(p_);
        return fail_at("invalid name token at ", p_);
    }
    name = std::string_view(p_, n);
    p_ += n;
    return true;
}

bool Parser::scan_qname(QName& q) {
    const char* s = p_;
    // Fast path: an ASCII name, with at most one colon between name bytes,
    // ended by an ASCII byte that cannot continue it.
    if (p_ < end_ && chars::has(static_cast<unsigned char>(*p_), chars::kNameStartByte)) {
        const char* p = p_ + 1;
        uint32_t colon = 0;
        for (;;) {
            while (p < end_ && chars::has(static_cast<unsigned char>(*p), chars::kNameByte)) ++p;
            if (colon == 0 && end_ - p >= 2 && *p == ':' &&
                chars::has(static_cast<unsigned char>(p[1]), chars::kNameStartByte)) {
                colon = static_cast<uint32_t>(p - s);
                p += 2;
                continue;
            }
            break;
        }
        if (p < end_ && static_cast<unsigned char>(*p) < 0x80 && *p != ':') {
            q.text = std::string_view(s, static_cast<size_t>(p - s));
            q.colon = colon;
            p_ = p;
            return true;
        }
    }
    std::string_view name;
    if (!scan_name(name)) return false;
    q.text = name;
    q.colon = 0;
    size_t colon = name.find(':');
    if (colon == std::string_view::npos) return true;
    // NCName on both sides: one colon, neither first nor last, and the local
    // part must itself start like a name.
    bool ok = colon != 0 && colon + 1 < name.size() && name.find(':', colon + 1) == std::string_view::npos;
    if (ok) {
        char32_t cp;
        chars::decode(name.data() + colon + 1, name.data() + name.size(), cp);
        ok = chars::is_name_start(cp);
    }
    if (!ok) {
        if (p_ >= end_ && name.back() == ':') return fail_end();
        return fail_at("invalid name token at ", s);
    }
    q.colon = static_cast<uint32_t>(colon);
    return true;
}

bool Parser::parse_reference(std::string& out) {
    const char* at = p_;
    ++p_;
    out.clear();
    auto malformed = [&] { return at_end() ? fail_end() : fail_at("malformed entity reference at ", at); };
    if (p_ < end_ && *p_ == '#') {
        ++p_;
        bool hex = p_ < end_ && *p_ == 'x';
        if (hex) ++p_;
        const char* digits = p_;
        uint32_t value = 0;
        bool too_big = false;
        for (; p_ < end_; ++p_) {
            char c = *p_;
            uint32_t d;
            if (c >= '0' && c <= '9') {
                d = static_cast<uint32_t>(c - '0');
            } else if (hex && c >= 'a' && c <= 'f') {
                d = static_cast<uint32_t>(c - 'a' + 10);
            } else if (hex && c >= 'A' && c <= 'F') {
                d = static_cast<uint32_t>(c - 'A' + 10);
            } else {
                break;
            }
            value = value * (hex ? 16 : 10) + d;
            if (value > 0x10FFFF) {
                too_big = true;
                value = 0x110000;
            }
        }
        if (p_ == digits || at_end() || *p_ != ';' || too_big) return malformed();
        ++p_;
        if (!chars::is_xml_char(value)) return fail_char_value(value, at);
        unicode::append_utf8(out, value);
        return true;
    }
    size_t n = chars::name_length(p_, end_);
    if (n == 0) return malformed();
    std::string_view name(p_, n);
    p_ += n;
    if (at_end() || *p_ != ';') return malformed();
    ++p_;
    char c = name == "lt" ? '<' : name == "gt" ? '>' : name == "amp" ? '&' : name == "apos" ? '\'' : name == "quot" ? '"' : 0;
    if (!c) return fail("unknown entity reference '" + std::string(name) + "' at " + position(at));
    out.push_back(c);
    return true;
}

bool Parser::parse_attribute_value(char quote, TextRef& value) {
    const uint8_t stop = quote == '"' ? chars::kStopAttrDq : chars::kStopAttrSq;
    auto scan = [&] { p_ = chars::skip_attribute_value(p_, end_, quote, stop); };
    const char* s = p_;
    scan();
    if (p_ < end_ && *p_ == quote) {
        value = input_ref(s, p_);
        ++p_;
        return true;
    }
    attr_buf_.assign(s, p_);
    for (;;) {
        if (at_end()) return fail_end();
        auto c = static_cast<unsigned char>(*p_);
        if (c == static_cast<unsigned char>(quote)) {
            ++p_;
            value = arena_ref(attr_buf_);
            return true;
        }
        switch (c) {
            case '<':
                return fail_at("unescaped '<' found at ", p_);
            case '&':
                if (!parse_reference(ref_buf_)) return false;
                attr_buf_ += ref_buf_;
                break;
            case '\t':
            case '\n':
                attr_buf_.push_back(' ');
                ++p_;
                break;
            case '\r':
                attr_buf_.push_back(' ');
                ++p_;
                if (p_ < end_ && *p_ == '\n') ++p_;
                break;
            default:
                if (c != 0xEF || chars::is_ef_noncharacter(p_, end_)) return fail_char(p_);
                attr_buf_.push_back(static_cast<char>(c));
                ++p_;
                break;
        }
        s = p_;
        scan();
        attr_buf_.append(s, p_);
    }
}

bool Parser::parse_start_tag() {
    const char* at = p_;
    ++p_;
    QName name;
    if (!scan_qname(name)) return false;
    raw_.clear();
    bool empty = false;
    for (;;) {
        bool space = skip_space();
        if (at_end()) return fail_end();
        char c = *p_;
        if (c == '>') {
            ++p_;
            break;
        }
        if (c == '/') {
            ++p_;
            if (!expect('>')) return false;
            empty = true;
            break;
        }
        if (!space) return fail_expected("a whitespace", p_);
        RawAttribute& a = raw_.emplace_back();
        a.at = p_;
        if (!scan_qname(a.name)) return false;
        skip_space();
        if (!expect('=')) return false;
        skip_space();
        if (at_end()) return fail_end();
        char q = *p_;
        if (q != '"' && q != '\'') return fail_expected("a quote", p_);
        ++p_;
        if (!parse_attribute_value(q, a.value)) return false;
    }
    return open_element(name, at, empty);
}

bool Parser::open_element(const QName& name, const char* at, bool empty) {
    const uint32_t mark = scope_.mark();
    bool any_prefixed = false;
    if (!raw_.empty()) {
        if (!check_duplicates() || !declare_namespaces()) return false;
        for (RawAttribute& a : raw_) {
            if (a.is_declaration || a.name.colon == 0) continue;
            std::string_view prefix = a.name.prefix();
            a.ns = scope_.lookup(prefix);
            if (a.ns == kNoNamespace) {
                return fail("an unknown namespace prefix '" + std::string(prefix) + "' at " + position(a.at));
            }
            any_prefixed = true;
        }
        if (any_prefixed && !check_resolved_duplicates()) return false;
    }
    uint32_t ns = scope_.default_namespace();
    if (name.colon != 0) {
        std::string_view prefix = name.prefix();
        if (prefix == "xmlns") return fail_at("the 'xmlns' prefix is used at ", at + 1, ", but it must not be");
        ns = scope_.lookup(prefix);
        if (ns == kNoNamespace) {
            return fail("an unknown namespace prefix '" + std::string(prefix) + "' at " + position(at + 1));
        }
    }

    uint32_t index;
    if (!add_node(NodeKind::Element, input_ref(name.text), index)) return false;
    for (const RawAttribute& a : raw_) {
        if (a.is_declaration) continue;
        if (t_.attributes.size() >= limits_.max_attributes) return fail("more than 2^32 attributes were parsed");
        t_.attributes.push_back({a.ns, input_ref(a.name.local()), a.value});
    }
    NodeRecord& r = t_.nodes[index];
    r.ns = ns;
    r.attr_end = static_cast<uint32_t>(t_.attributes.size());
    if (root_ == 0) root_ = index;
    if (empty) {
        scope_.unwind(mark);
    } else {
        open_.push_back({index, name.text, mark});
    }
    return true;
}

bool Parser::declare_namespaces() {
    for (RawAttribute& a : raw_) {
        std::string_view prefix;
        if (a.name.text == "xmlns") {
            prefix = {};
        } else if (a.name.colon != 0 && a.name.prefix() == "xmlns") {
            prefix = a.name.local();
        } else {
            continue;
        }
        a.is_declaration = true;
        // Resolved here, not kept: later arena writes may move the arena.
        const std::string_view value = view_of(a.value);
        if (prefix == "xmlns") return fail_at("the 'xmlns' prefix is used at ", a.at, ", but it must not be");
        if (value == kXmlnsNamespace) return fail_at("the 'xmlns' URI is used at ", a.at, ", but it must not be declared");
        if (prefix == "xml") {
            if (value != kXmlNamespace) return fail_at("'xml' namespace prefix mapped to wrong URI at ", a.at);
            continue;  // already bound, and to this very namespace
        }
        if (value == kXmlNamespace) return fail_at("the 'xml' namespace URI is used for not 'xml' prefix at ", a.at);
        uint32_t ns = scope_.intern(value);
        if (ns == kNone) return fail("more than 2^16 unique namespaces were parsed");
        scope_.bind(prefix, ns);
    }
    return true;
}

// Finds, among `n` attributes given by index, the first one (in document
// order) whose key `same` as an earlier one's; returns n when none is.
template <typename Less, typename Same>
static size_t first_repeat(size_t n, std::vector<uint32_t>& order, auto index_of, Less less, Same same) {
    if (n <= kPairwiseLimit) {
        for (size_t i = 1; i < n; ++i) {
            for (size_t j = 0; j < i; ++j) {
                if (same(index_of(j), index_of(i))) return i;
            }
        }
        return n;
    }
    order.resize(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return less(index_of(x), index_of(y)); });
    size_t found = n;
    for (size_t k = 1; k < n; ++k) {
        if (same(index_of(order[k - 1]), index_of(order[k]))) found = std::min<size_t>(found, order[k]);
    }
    return found;
}

bool Parser::check_duplicates() {
    auto index_of = [](size_t i) { return i; };
    auto key = [&](size_t i) { return raw_[i].name.text; };
    size_t n = raw_.size();
    size_t i = first_repeat(
        n, order_, index_of, [&](size_t x, size_t y) { return key(x) < key(y); },
        [&](size_t x, size_t y) { return key(x) == key(y); });
    if (i == n) return true;
    const RawAttribute& a = raw_[i];
    if (a.name.colon != 0 && a.name.prefix() == "xmlns") {
        return fail("namespace '" + std::string(a.name.local()) + "' at " + position(a.at) + " is already defined");
    }
    return fail("attribute '" + std::string(a.name.text) + "' at " + position(a.at) + " is already defined");
}

bool Parser::check_resolved_duplicates() {
    std::vector<uint32_t>& prefixed = prefixed_;
    prefixed.clear();
    for (size_t i = 0; i < raw_.size(); ++i) {
        if (!raw_[i].is_declaration && raw_[i].name.colon != 0) prefixed.push_back(static_cast<uint32_t>(i));
    }
    size_t n = prefixed.size();
    if (n < 2) return true;
    auto index_of = [&](size_t k) { return prefixed[k]; };
    auto less = [&](uint32_t x, uint32_t y) {
        const RawAttribute &a = raw_[x], &b = raw_[y];
        return a.ns != b.ns ? a.ns < b.ns : a.name.local() < b.name.local();
    };
    auto same = [&](uint32_t x, uint32_t y) {
        return raw_[x].ns == raw_[y].ns && raw_[x].name.local() == raw_[y].name.local();
    };
    size_t k = first_repeat(n, order_, index_of, less, same);
    if (k == n) return true;
    const RawAttribute& a = raw_[prefixed[k]];
    return fail("attribute '" + std::string(a.name.text) + "' at " + position(a.at) + " is already defined");
}

}  // namespace vellory::xml::detail
