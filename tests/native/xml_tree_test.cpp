// The document tree the XML parser builds from well-formed input: what
// readers rely on (text runs, attribute normalisation, namespaces, the
// document-order walk) and the inputs that must not exhaust the stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/document.hpp"

namespace xml = vellory::xml;
using xml::NodeKind;

namespace {

// The document points into `text`: callers keep it alive while they use it.
xml::Document parse_ok(std::string_view text) {
    // On failure the parser's error text goes into the failure message before aborting, so a bad
    // fixture is reported and the test never dereferences an empty result; std::abort ends the
    // whole test binary, not only this test.
    auto doc = xml::parse(text);
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().text);
    if (!doc) std::abort();
    return std::move(*doc);
}

// Keeps only the direct text children, in order, so a test can see where runs are split: comments,
// instructions and elements add nothing here but still separate the runs around them.
std::vector<std::string> texts_of(xml::Node element) {
    std::vector<std::string> out;
    for (xml::Node c : element.children()) {
        if (c.is_text()) out.emplace_back(c.text());
    }
    return out;
}

}  // namespace

TEST(XmlTextRuns, CdataAndReferencesJoinTheAdjacentRun) {
    // Everything joins one run: "x ", "&lt;" as "<", the space, the CDATA content "<y>" taken
    // verbatim, "&#x41;" and "&#66;" as "A" and "B", then "z".
    auto doc = parse_ok("<a>x &lt; <![CDATA[<y>]]>&#x41;&#66;z</a>");
    EXPECT_EQ(texts_of(doc.root_element()), std::vector<std::string>{"x < <y>ABz"});
}

TEST(XmlTextRuns, CommentsPisAndElementsEndARun) {
    // The comment ends "A ", the instruction ends "B" and element b ends "C"; "D" belongs to b,
    // and " E" is a fourth run. first_text gives only the first run, not the joined text.
    auto doc = parse_ok("<a>A <!--c-->B<?p d?>C<b>D</b> E</a>");
    EXPECT_EQ(texts_of(doc.root_element()), (std::vector<std::string>{"A ", "B", "C", " E"}));
    EXPECT_EQ(doc.root_element().first_text(), "A ");
}

TEST(XmlTextRuns, WhitespaceOnlyTextIsKept) {
    // Indentation is not dropped: "\n    " before t and "\n" after it are each a text node of m.
    auto doc = parse_ok("<m>\n    <t>x</t>\n</m>");
    EXPECT_EQ(texts_of(doc.root_element()), (std::vector<std::string>{"\n    ", "\n"}));
}

TEST(XmlTextRuns, FirstTextSkipsLeadingCommentAndIsEmptyWithoutText) {
    // t starts with a comment, yet first_text still finds "text"; u has no text child, so its
    // first_text is empty rather than an error.
    auto doc = parse_ok("<a><t><!--c-->text</t><u><v/></u></a>");
    xml::Node t = doc.root_element().first_child();
    EXPECT_EQ(t.first_text(), "text");
    EXPECT_EQ(t.next_sibling().first_text(), "");
}

TEST(XmlTextRuns, LineEndsAreNormalisedButReferencedCarriageReturnsStay) {
    // "\r\n" and a lone "\r" both become "\n", also inside CDATA, while the carriage return
    // written as "&#13;" survives, giving "3\r\n".
    auto doc = parse_ok("<a>1\r\n2\r3&#13;\n<![CDATA[4\r\n]]></a>");
    EXPECT_EQ(doc.root_element().first_text(), "1\n2\n3\r\n4\n");
}

TEST(XmlTextRuns, EmptyCdataAddsNoNode) {
    // An empty CDATA section contributes no text node at all, so a has no first child.
    auto doc = parse_ok("<a><![CDATA[]]></a>");
    EXPECT_FALSE(doc.root_element().first_child());
}

TEST(XmlAttributes, ValuesAreNormalisedNotTrimmedAndReferencesExpanded) {
    // In v each tab, newline, CRLF pair and lone CR becomes exactly one space and the outer spaces
    // stay; in r the tab and newline written as references are not turned into spaces; e is
    // present but empty, unlike an absent attribute, which gives nullopt.
    auto doc = parse_ok("<a v=\" x\ty\nz\r\nw\rq \" r='&#9;&#10;&amp;&quot;&apos;' e=\"\"/>");
    xml::Node a = doc.root_element();
    EXPECT_EQ(a.attribute("v"), " x y z w q ");
    EXPECT_EQ(a.attribute("r"), "\t\n&\"'");
    EXPECT_EQ(a.attribute("e"), "");
    EXPECT_EQ(a.attribute("missing"), std::nullopt);
}

TEST(XmlAttributes, LookupByLocalNameIgnoresPrefixedAttributes) {
    // The one-argument lookup matches only unprefixed attributes, so c:full-path is passed over
    // and c:only is not found; the two-argument form matches the resolved namespace name.
    auto doc = parse_ok("<a xmlns:c='urn:c' c:full-path='no' full-path='yes' c:only='x'/>");
    xml::Node a = doc.root_element();
    EXPECT_EQ(a.attribute("full-path"), "yes");
    EXPECT_EQ(a.attribute("only"), std::nullopt);
    EXPECT_EQ(a.attribute("urn:c", "only"), "x");
    // The xmlns:c declaration is left out of the list, and the remaining three keep source order,
    // so the first is c:full-path resolved to urn:c.
    ASSERT_EQ(a.attributes().size(), 3u);  // the declaration is not an attribute
    EXPECT_EQ(a.attributes()[0].namespace_name, "urn:c");
    EXPECT_EQ(a.attributes()[0].local_name, "full-path");
}

TEST(XmlNamespaces, DefaultPrefixedAndXmlPrefixResolve) {
    // The default namespace covers both unprefixed elements, package and meta, while the xml
    // prefix resolves without any declaration.
    auto doc = parse_ok(
        "<package xmlns='http://www.idpf.org/2007/opf' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
        "<dc:title xml:lang='en'>T</dc:title><meta/></package>");
    xml::Node pkg = doc.root_element();
    EXPECT_EQ(pkg.namespace_name(), "http://www.idpf.org/2007/opf");
    xml::Node title = pkg.first_child();
    EXPECT_EQ(title.local_name(), "title");
    EXPECT_EQ(title.qualified_name(), "dc:title");
    EXPECT_EQ(title.namespace_name(), "http://purl.org/dc/elements/1.1/");
    EXPECT_EQ(title.attribute("http://www.w3.org/XML/1998/namespace", "lang"), "en");
    EXPECT_EQ(title.next_sibling().namespace_name(), "http://www.idpf.org/2007/opf");
}

TEST(XmlNamespaces, ScopesEndWithTheirElement) {
    // b's xmlns='' removes the default, so b and d have no namespace, and p is rebound to v2 for
    // c; once b closes, e sees p as v1 again and f the default u1.
    auto doc = parse_ok(
        "<a xmlns='u1' xmlns:p='v1'><b xmlns='' xmlns:p='v2'><p:c/><d/></b><p:e/><f/></a>");
    std::vector<std::string> names;
    for (xml::Node e : doc.elements()) {
        std::string name = "{";
        name += e.namespace_name();
        name += '}';
        name += e.local_name();
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"{u1}a", "{}b", "{v2}c", "{}d", "{v1}e", "{u1}f"}));
}

TEST(XmlNamespaces, EmptyPrefixDeclarationUnbindsThePrefix) {
    // Unbinding p is itself accepted; only a later use inside b fails. Column 31 is the "p" of
    // "<p:c", right after the 15 characters of "<a xmlns:p='u'>", the 14 of "<b xmlns:p=''>" and
    // the "<".
    EXPECT_TRUE(xml::parse("<a xmlns:p='u'><b xmlns:p=''/></a>"));
    auto err = xml::parse("<a xmlns:p='u'><b xmlns:p=''><p:c/></b></a>");
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().text, "an unknown namespace prefix 'p' at 1:31");
}

TEST(XmlNamespaces, XmlPrefixMayBeDeclaredWithItsOwnNamespace) {
    EXPECT_TRUE(xml::parse("<a xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:lang='en'/>"));
}

TEST(XmlTreeWalk, DocumentOrderChildrenParentsAndDescendants) {
    // Expected node count 8: the instruction, two comments, r, a, b, the text "t" and c, so
    // top-level nodes are counted too.
    auto doc = parse_ok("<?pi x?><!--top--><r><a><b/>t</a><c/></r><!--end-->");
    std::vector<NodeKind> top;
    for (xml::Node n : doc.top_level()) top.push_back(n.kind());
    EXPECT_EQ(top, (std::vector<NodeKind>{NodeKind::ProcessingInstruction, NodeKind::Comment, NodeKind::Element,
                                          NodeKind::Comment}));
    xml::Node r = doc.root_element();
    // Top-level nodes do not act as parents: the root element's parent converts to false.
    EXPECT_FALSE(r.parent());
    std::string order;
    // Descendants come in document order, with text shown as "#": a, b, the text inside a, then c;
    // children below gives only the direct a and c.
    for (xml::Node n : r.descendants()) order += n.is_element() ? std::string(n.local_name()) : "#";
    EXPECT_EQ(order, "ab#c");
    std::string kids;
    for (xml::Node n : r.children()) kids += n.local_name();
    EXPECT_EQ(kids, "ac");
    xml::Node b = r.first_child().first_child();
    EXPECT_EQ(b.parent().local_name(), "a");
    EXPECT_EQ(b.next_sibling().text(), "t");
    // b is followed by the text "t" and then nothing; a in turn is followed by c only.
    EXPECT_FALSE(b.next_sibling().next_sibling());
    EXPECT_FALSE(r.first_child().next_sibling().next_sibling());
    EXPECT_EQ(doc.node_count(), 8u);
}

TEST(XmlTreeWalk, ProcessingInstructionTargetAndData) {
    // The target ends at the first whitespace, the run of spaces after it is skipped and the
    // trailing space stays in the data; "<?bare?>" has empty data.
    auto doc = parse_ok("<a><?target  some data ?><?bare?></a>");
    xml::Node pi = doc.root_element().first_child();
    EXPECT_EQ(pi.kind(), NodeKind::ProcessingInstruction);
    EXPECT_EQ(pi.local_name(), "target");
    EXPECT_EQ(pi.text(), "some data ");
    EXPECT_EQ(pi.next_sibling().text(), "");
}

TEST(XmlProlog, ByteOrderMarkDeclarationAndDocumentTypeAreSkipped) {
    auto doc = parse_ok(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone='yes' ?>\n"
        "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\"\n \"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\">\n"
        "<ncx/>");
    EXPECT_EQ(doc.root_element().local_name(), "ncx");
}

TEST(XmlProlog, InternalSubsetIsSkippedAndDefinesNothing) {
    // The subset holds a ">" inside a quoted default and "]" and ">" inside a comment and an
    // instruction; none may end it early, and "]>" on the last line does.
    std::string subset =
        "<!DOCTYPE a SYSTEM 'a.dtd' [\n"
        "  <!ELEMENT a (#PCDATA|b)*> <!ATTLIST a x CDATA 'def>ault'>\n"
        "  <!ENTITY e \"<b>&amp;</b>\"> <!ENTITY % pe 'x'> %pe;\n"
        "  <!NOTATION n PUBLIC 'p'> <!-- ] > --> <?pi ]>?>\n"
        "]>\n";
    // The subset is kept in a named string because the document points into the text it was parsed
    // from.
    std::string text = subset + "<a/>";
    auto doc = parse_ok(text);
    EXPECT_TRUE(doc.root_element().attributes().empty());  // no defaults are applied
    auto err = xml::parse(subset + "<a>&e;</a>");
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().text, "unknown entity reference 'e' at 6:4");
}

TEST(XmlProlog, XmlFollowedByOtherWhitespaceIsAnOrdinaryInstruction) {
    // With a tab rather than a space after "xml", the start is not taken as the declaration, so it
    // stays as an instruction targeted "xml".
    auto doc = parse_ok("<?xml\tversion='1.0'?><a/>");
    xml::Node first = *doc.top_level().begin();
    EXPECT_EQ(first.kind(), NodeKind::ProcessingInstruction);
    EXPECT_EQ(first.local_name(), "xml");
}

TEST(XmlNames, NonAsciiNamesFollowTheFifthEditionClasses) {
    // The element name, the attribute prefix and the text are all multibyte UTF-8, and the prefix
    // is declared after its use in the same tag yet still resolves to "u".
    auto doc = parse_ok("<\xC3\xA9l\xC2\xB7\xCC\x80 \xE6\x97\xA5:x='1' xmlns:\xE6\x97\xA5='u'>\xE2\x80\xA8</\xC3\xA9l\xC2\xB7\xCC\x80>");
    EXPECT_EQ(doc.root_element().local_name(), "\xC3\xA9l\xC2\xB7\xCC\x80");
    EXPECT_EQ(doc.root_element().attribute("u", "x"), "1");
}

// Depth is held on an explicit stack; a recursive parser would overflow here.
TEST(XmlHostileInput, MillionLevelsOfNestingDoNotExhaustTheStack) {
    // A million nested a elements around one "x"; elements() must visit each exactly once.
    constexpr int kDepth = 1'000'000;
    std::string text;
    for (int i = 0; i < kDepth; ++i) text += "<a>";
    text += "x";
    for (int i = 0; i < kDepth; ++i) text += "</a>";
    auto doc = parse_ok(text);
    size_t depth = 0;
    for (xml::Node e : doc.elements()) {
        (void)e;
        ++depth;
    }
    EXPECT_EQ(depth, static_cast<size_t>(kDepth));
    // Dropping the last four bytes removes the outermost "</a>", so the root never closes.
    auto open = xml::parse(text.substr(0, text.size() - 4));
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().text, "the root node was opened but never closed");
}

// Duplicate detection must stay sub-quadratic and still find the repeat.
TEST(XmlHostileInput, ManyAttributesAreCheckedForRepeatsBySorting) {
    // p and q are bound to the same namespace, so p:z and q:z would collide by expanded name even
    // though their written names differ.
    std::string text = "<a xmlns:p='u' xmlns:q='u'";
    for (int i = 0; i < 20000; ++i) text += " a" + std::to_string(i) + "=''";
    std::string distinct = text + " p:z='' q:y=''/>";
    auto doc = parse_ok(distinct);
    // 20,000 numbered attributes plus p:z and q:y; the two declarations are not counted.
    EXPECT_EQ(doc.root_element().attributes().size(), 20002u);
    auto dup = xml::parse(text + " p:z='' q:z=''/>");
    ASSERT_FALSE(dup);
    // The column text.size() + 9 is the "q" of q:z, after the eight characters of " p:z='' ".
    EXPECT_EQ(dup.error().text, "attribute 'q:z' at 1:" + std::to_string(text.size() + 9) + " is already defined");
    auto raw = xml::parse(text + " a17=''/>");
    ASSERT_FALSE(raw);
    // The column text.size() + 2 is the "a" of the repeated a17, just past its leading space.
    EXPECT_EQ(raw.error().text, "attribute 'a17' at 1:" + std::to_string(text.size() + 2) + " is already defined");
}

TEST(XmlDocument, HandlesStayValidAfterTheDocumentMoves) {
    auto doc = parse_ok("<a><b>x</b></a>");
    // b is taken from doc before the move and used only through the moved-to document.
    xml::Node b = doc.root_element().first_child();
    xml::Document moved = std::move(doc);
    EXPECT_EQ(b.first_text(), "x");
    EXPECT_EQ(moved.root_element().local_name(), "a");
}

// The scanners test sixteen bytes at a time; a special byte must be found
// wherever it falls within or across a block, in text and in attributes.
TEST(XmlScanning, SpecialBytesAreFoundAtEveryOffsetOfABlock) {
    // Pads of 0 to 39 bytes put each special byte at every offset within and across 16-byte
    // blocks; the tail varies from 34 to 40 bytes with i % 7.
    for (size_t i = 0; i < 40; ++i) {
        std::string pad(i, 'x');
        std::string tail(40 - i % 7, 'y');
        // In the attribute "&amp;" becomes "&" and the tab a space; in the text "&lt;" becomes
        // "<", a lone "]" is kept and CRLF becomes "\n".
        std::string text = "<a v='" + pad + "&amp;\t" + tail + "'>" + pad + "&lt;]\r\n" + tail + "</a>";
        auto doc = parse_ok(text);
        EXPECT_EQ(doc.root_element().attribute("v"), pad + "& " + tail);
        EXPECT_EQ(doc.root_element().first_text(), pad + "<]\n" + tail);
        auto text_control = xml::parse("<a>" + pad + "\x02" + tail + "</a>");
        ASSERT_FALSE(text_control);
        // "<a>" fills columns 1 to 3, so the control byte sits at column 4 + i; in the attribute
        // case '<a v="' fills six, giving 7 + i.
        EXPECT_EQ(text_control.error().text, "a non-XML character '\\u{2}' found at 1:" + std::to_string(4 + i));
        auto attr_control = xml::parse("<a v=\"" + pad + "\x1f" + tail + "\"/>");
        ASSERT_FALSE(attr_control);
        EXPECT_EQ(attr_control.error().text, "a non-XML character '\\u{1f}' found at 1:" + std::to_string(7 + i));
        auto nonchar = xml::parse("<a>" + pad + "\xEF\xBF\xBE" + tail + "</a>");
        ASSERT_FALSE(nonchar);
        EXPECT_EQ(nonchar.error().text, "a non-XML character '\\u{fffe}' found at 1:" + std::to_string(4 + i));
        // This character shares its first byte with the refused three-byte sequence above, so it
        // shows that the refusal does not rest on the lead byte alone.
        std::string fullwidth = "<a>" + pad + "\xEF\xBC\xA1" + tail + "</a>";
        EXPECT_EQ(parse_ok(fullwidth).root_element().first_text(), pad + "\xEF\xBC\xA1" + tail);
    }
}
