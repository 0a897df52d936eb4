// Reads documents framed as "<byte count>\n<bytes>" from standard input and
// writes, for each, a canonical dump of what the parser made of it, ended by
// a line "#END". The dump is what the differential test compares against
// Python's expat:
//   ERR <error text>                  the document was refused
//   OK                                then, in document order:
//   S <name>  /  A <name>=<value>  /  E    element start, its attributes, end
//   T <text>  /  C <text>  /  P <target> <data>
// where <name> is {namespace}local, or local alone in no namespace, and
// texts have \ \n \r \t written as \\ \n \r \t. Bytes are decoded as UTF-8
// with replacement first, as every caller of the parser does.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "unicode/utf8.hpp"
#include "xml/document.hpp"

namespace {

void put_escaped(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out.push_back(c);
        }
    }
}

void put_name(std::string& out, std::string_view ns, std::string_view local) {
    if (!ns.empty()) {
        out.push_back('{');
        out += ns;
        out.push_back('}');
    }
    out += local;
}

void dump(std::string& out, const vellory::xml::Document& doc) {
    using vellory::xml::NodeKind;
    out += "OK\n";
    std::vector<vellory::xml::Node> open;
    for (vellory::xml::Node n : doc.nodes()) {
        while (!open.empty() && n.parent() != open.back()) {
            out += "E\n";
            open.pop_back();
        }
        switch (n.kind()) {
            case NodeKind::Element:
                out += "S ";
                put_name(out, n.namespace_name(), n.local_name());
                out.push_back('\n');
                for (const auto& a : n.attributes()) {
                    out += "A ";
                    put_name(out, a.namespace_name, a.local_name);
                    out.push_back('=');
                    put_escaped(out, a.value);
                    out.push_back('\n');
                }
                open.push_back(n);
                break;
            case NodeKind::Text:
                out += "T ";
                put_escaped(out, n.text());
                out.push_back('\n');
                break;
            case NodeKind::Comment:
                out += "C ";
                put_escaped(out, n.text());
                out.push_back('\n');
                break;
            case NodeKind::ProcessingInstruction:
                out += "P ";
                out += n.local_name();
                out.push_back(' ');
                put_escaped(out, n.text());
                out.push_back('\n');
                break;
        }
    }
    for (size_t i = 0; i < open.size(); ++i) out += "E\n";
}

}  // namespace

int main() {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string out;
    size_t pos = 0;
    while (pos < input.size()) {
        size_t nl = input.find('\n', pos);
        if (nl == std::string::npos) break;
        size_t len = std::stoul(input.substr(pos, nl - pos));
        std::string text = vellory::unicode::decode_utf8_lossy(std::string_view(input).substr(nl + 1, len));
        pos = nl + 1 + len;
        auto doc = vellory::xml::parse(text);
        if (doc) {
            dump(out, *doc);
        } else {
            out += "ERR ";
            put_escaped(out, doc.error().text);
            out.push_back('\n');
        }
        out += "#END\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
