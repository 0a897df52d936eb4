// The XHTML-to-Markdown converter, as tables of input and expected output:
// the body slice, each pass, the odd but intended results that are kept
// (the first "]" ends a link text, unclosed markers pass through), and the
// cases that guard text from corruption: a bare "&" must not swallow the
// text after it, "<br/>" must not be dropped, an anchor without a link
// must not leave a "]", an empty anchor must not stay open, the text of a
// heading, quote or item must not be cut off its marker's line by the line
// feeds of pretty-printed markup, an empty heading, quote or item must not
// take in the blocks after it, and a "!" must not turn a link into an image.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "markdown/xhtml_to_markdown.hpp"

using vellory::markdown::xhtml_to_markdown;
using namespace std::string_literals;

namespace {

struct Case {
    std::string input;
    std::string expected;
};

void check_all(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(xhtml_to_markdown(c.input), c.expected) << "input: " << c.input;
}

}  // namespace

TEST(MarkdownBodySlice, FindsBodyIgnoringCaseAndAttributes) {
    check_all({
        {"<html><body><p>Hello <b>world</b></p></body></html>", "Hello **world**"},
        {"<html><head><title>T</title></head><BODY class=\"x\">in</BODY>after", "in"},
        {"no body here <i>at all</i>", "no body here *at all*"},
        // Without a body tag the head's text comes along.
        {"<html><head><title>Head</title></head><p>text</p></html>", "Head\ntext"},
        {"<bodyx id=\"1\">longer name matches</body>", "longer name matches"},
        // The last "</body>" counts.
        {"<body>a</body>b</body>c", "ab"},
        // "<body" with no ">" after it starts the slice at 0.
        {"x</body><body", "x"},
        {"</body><body>late start", ""},
        {"<body></body>", ""},
        {"", ""},
    });
}

TEST(MarkdownEntities, TableNumericAndUnknownNames) {
    check_all({
        {"&amp;lt;", "&lt;"},
        {"&AMP;", "&AMP;"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"a&nbsp;b&#160;c", "a b c"},
        {"&mdash;&#8212;&ndash;&#8211;", "\u2014\u2014\u2013\u2013"},
        {"&lsquo;&rsquo;&ldquo;&rdquo;&hellip;", "\u2018\u2019\u201C\u201D\u2026"},
        {"&#8216;&#8217;&#8220;&#8221;&#8230;", "\u2018\u2019\u201C\u201D\u2026"},
        {"&copy;", "&copy;"},
        {"x&;y", "x&;y"},
        {"&#65;&#x41;&#+65;&#x+41;&#x4a;&#x4A;", "AAAAJJ"},
        {"[&#X41;&#-65;&#xD800;&#1114112;&#;&#x;&#12a;]", "[]"},
        {"&#0;", "\0"s},
        {"&#x10FFFF;", "\U0010FFFF"},
        // "&#160;" is in the table (a plain space); "&#xA0;" is U+00A0, folded as whitespace.
        {"a&#xA0;&#xA0;b", "a b"},
        {"&#+160;", ""},  // not in the table: U+00A0, trimmed at the end
    });
}

TEST(MarkdownEntities, BareAmpersandStaysLiteral) {
    check_all({
        {"AT&T is here", "AT&T is here"},
        {"AT&T is here today", "AT&T is here today"},
        {"Tom & <b>Jerry</b>", "Tom & **Jerry**"},
        {"&copy", "&copy"},
        {"x &", "x &"},
        {"a&&amp;b", "a&&b"},
        {"a&b<i>c</i>", "a&b*c*"},
        {"fish&chips\tand", "fish&chips and"},
        {"x&\u3000y", "x& y"},
        // Ten bytes and ";" is a reference; eleven bytes is no longer one.
        {"&abcdefghij;", "&abcdefghij;"},
        {"&abcdefghijk;", "&abcdefghijk;"},
        {"&#0000000065;", "&#0000000065;"},
        {"&#000000065;", "A"},
        {"&\u00E9\u00E9\u00E9\u00E9\u00E9x;", "&\u00E9\u00E9\u00E9\u00E9\u00E9x;"},
    });
}

TEST(MarkdownTags, BlockAndInlineTable) {
    check_all({
        {"<ul><li>One</li><li>Two</li></ul>", "- One\n- Two"},
        {"<h2 id=\"x\">Title</h2>more", "## Title\n\nmore"},
        {"<h1>A</h1><h6>F</h6><h7>G</h7>", "# A\n\n###### F\n\nG"},
        {"<blockquote>q</blockquote>after", "> q\n\nafter"},
        {"<p>a</p>\n\n\n\n<p>b</p>", "a\n\nb"},
        {"<div>a</div><div>b</div>", "a\n\nb"},
        {"x<hr>y</hr>z", "x\n---\n\ny\n---\n\nz"},
        {"<strong>s</strong> <em>e</em> <B>b</B> <I>i</I>", "**s** *e* **b** *i*"},
        {"a<br>b<br />c</br>d<BR>e", "a\nb\nc\nd\ne"},
        // Tag names are compared under the full Unicode lower-case mapping.
        {"<BLOC\u212AQUOTE>k</BLOCKQUOTE>", "> k"},
        {"<\u0130>x</\u0130>", "x"},
        {"<span class=\"c\">kept</span><script>var a = 1;</script>", "keptvar a = 1;"},
        {"<  p>lead space</p>", "lead space"},
        {"a<>b", "ab"},
        {"a <b unterminated", "a **"},
        {"<p>x<", "x"},
    });
}

TEST(MarkdownTags, SlashWithoutSpaceIsRecognised) {
    check_all({
        {"a<br/>b", "a\nb"},
        {"a<BR/>b", "a\nb"},
        {"a<hr/>b", "a\n---\n\nb"},
        {"a<p/>b", "a\nb"},
        {"a</p/>b", "a\n\nb"},
        {"a<br//>b", "ab"},
        {"a</>b", "ab"},
    });
}

TEST(MarkdownLinks, MarkersBecomeLinks) {
    check_all({
        {"<a href=\"ch2.xhtml\"> Next </a>", "[Next](ch2.xhtml)"},
        {"<a href=\"\">x</a>", "[x]()"},
        {"<a HREF=\"U.xhtml#Frag\">u</a>", "[u](U.xhtml#Frag)"},
        {"<a href='x'>y</a>", "[y](x)"},
        {"<a href='say \"hi\"'>y</a>", "[y](say \"hi\")"},
        {"<a href=\"it's\">y</a>", "[y](it's)"},
        {"<a data-href=\"d\" href=\"h\">y</a>", "[y](d)"},
        {"<a href=x href=\"h\">y</a>", "[y](h)"},
        {"<a href=\"&amp;\">y</a>", "[y](&amp;)"},
        {"<a href=\"x\">[1]</a>", "[[1](x)]"},
        {"see <a href=\"n.xhtml\"><b>note</b></a>.", "see [**note**](n.xhtml)."},
    });
}

TEST(MarkdownLinks, AnchorsWithoutLinkKeepTheirText) {
    check_all({
        {"<a name=\"x\">y</a>", "y"},
        {"<a id=\"p5\">text</a>", "text"},
        {"<a href=\"unterminated>y</a>", "y"},
        {"<a href='x\">y</a>", "y"},
        {"<a id=\"a\"></a><a href=\"h\">t</a></a>", "[t](h)"},
        {"[plain] brackets]", "[plain] brackets]"},
        // An empty anchor element is opened and closed at once, like "<a ...></a>".
        {"<a href=\"a\">A</a><a href=\"a\"/> <a href=\"b\">B</a><a href=\"b\" />",
         "[A](a)[](a) [B](b)[](b)"},
        {"<a href=\"o\">out <a name=\"n\"/>in</a>", "[out in](o)"},
        {"<a href=\"x/\">y</a>", "[y](x/)"},
        {"text]", "text]"},
    });
}

TEST(MarkdownLinks, BangBeforeALinkIsEscaped) {
    check_all({
        {"coupole*!<a href=\"#note-26\">*</a>", "coupole*\\![*](#note-26)"},
        {"Wow!<a href='x'> y </a>", "Wow\\![y](x)"},
        {"!!<a href='x'>y</a>", "!\\![y](x)"},
        {"&#33;<a href='x'>y</a>", "\\![y](x)"},
        {"<b>!</b><a href='x'>y</a>", "**!**[y](x)"},
        {"<a href='a'>!</a><a href='b'>c</a>", "[!](a)[c](b)"},
        // Not right before a link: left alone.
        {"Wow! <a href='x'>y</a>", "Wow! [y](x)"},
        {"!<a name='n'>y</a>", "!y"},
        {"Wow![1] and ![img](x)", "Wow![1] and ![img](x)"},
    });
    EXPECT_EQ(xhtml_to_markdown("!<a href=\"x\">never closed"), "![\0HREF:x\0never closed"s);
}

TEST(MarkdownLinks, BangEscapedByBackslashesIsLeftAlone) {
    // An odd run of backslashes written before the "!" escapes it already;
    // an even one (none included) gets one more. Written, or as references.
    check_all({
        {"<p>Text !<a href=\"n.xhtml\">1</a></p>", "Text \\![1](n.xhtml)"},
        {"<p>Text \\!<a href=\"n.xhtml\">1</a></p>", "Text \\![1](n.xhtml)"},
        {"<p>Text \\\\!<a href=\"n.xhtml\">1</a></p>", "Text \\\\\\![1](n.xhtml)"},
        {"<p>Text \\\\\\!<a href=\"n.xhtml\">1</a></p>", "Text \\\\\\![1](n.xhtml)"},
        {"&#92;!<a href='x'>y</a>", "\\![y](x)"},
        {"&#92;\\!<a href='x'>y</a>", "\\\\\\![y](x)"},
        {"\\&#x5C;&#92;&#33;<a href='x'>y</a>", "\\\\\\![y](x)"},
        // Only the run right before the "!" counts.
        {"\\a!<a href='x'>y</a>", "\\a\\![y](x)"},
        {"\\!!<a href='x'>y</a>", "\\!\\![y](x)"},
        // A backslash that does not stand before a link's "!" is left alone.
        {"\\<a href='x'>y</a> a\\! b", "\\[y](x) a\\! b"},
    });
    // A long run counts whole: its parity alone decides.
    std::string run(100001, '\\');
    EXPECT_EQ(xhtml_to_markdown(run + "!<a href='x'>y</a>"), run + "![y](x)");
    EXPECT_EQ(xhtml_to_markdown(run + "\\!<a href='x'>y</a>"), run + "\\\\![y](x)");
}

TEST(MarkdownLinks, UnclosedMarkerPassesThrough) {
    EXPECT_EQ(xhtml_to_markdown("<a href=\"x\">never closed"), "[\0HREF:x\0never closed"s);
    EXPECT_EQ(xhtml_to_markdown("[\0x]"s), "[\0x]"s);
    EXPECT_EQ(xhtml_to_markdown("[\0HREF"s), "[\0HREF"s);
}

TEST(MarkdownWhitespace, FoldingAndTrimming) {
    check_all({
        {"  lead \t and \u00A0\u2003 inner  ", "lead and inner"},
        {"a\n \n \nb", "a\n\n\nb"},
        {"a\n\n\n\nb", "a\n\nb"},
        {"line one   \n   line two", "line one\n line two"},
        {"a\u3000\nb", "a\nb"},
        {"x\u0085y", "x y"},
        {"x\u200By\uFEFFz", "x\u200By\uFEFFz"},
        {"<p> </p>\n<div>\t</div>", ""},
        {"\r\n\r\nA\r\n", "A"},
    });
}

TEST(MarkdownBlockLines, MarkerHoldsItsText) {
    check_all({
        {"<blockquote>\n<p>Text</p>", "> Text"},
        {"<li>\n<p>One</p></li>", "- One"},
        {"<li><p>One</p></li>", "- One"},
        {"<h2>\n\tTitle</h2>", "## Title"},
        {"<p>Before</p>\n<blockquote>\n  <p>To Mrs. Saville</p>\n  <p>More</p>\n</blockquote>\n<p>After</p>",
         "Before\n\n> To Mrs. Saville\n\n\nMore\n\nAfter"},
        {"<ul>\n  <li>\n    <p>One</p>\n  </li>\n  <li><div>Two</div></li>\n</ul>", "- One\n\n\n\n\n- Two"},
        {"a<li>\n<p>b</p>", "a\n- b"},
        // White space of every kind, written or as references.
        {"<li>\t\r\n \v\f\u0085\u00A0\u1680\u2003\u2028\u2029\u202F\u205F\u3000One</li>", "- One"},
        {"<li>&nbsp;&#10;&#xA0;&#x3000;One</li>", "- One"},
        {"<li>\n\u200Bx</li>", "- \u200Bx"},  // U+200B is no white space
        // Block tags before the text, closed ones too, add no line break.
        {"<li>\n<div></div>\n<p class=\"c\"></p>\n<p>One</p></li>", "- One"},
        {"<blockquote>\n<div>\n<p>\n Text</p></div></blockquote>", "> Text"},
        // Markers in a row share the line.
        {"<li><blockquote>x", "- > x"},
        {"<li>\n <blockquote>\n  <p>x</p>\n </blockquote>\n</li>", "- > x"},
        {"<blockquote>\n<h2>\nT</h2></blockquote>", "> ## T"},
        {"<ul><li>\n<ul>\n<li>a</li><li>b</li></ul></li></ul>", "- - a\n- b"},
        // The first character may be a mark, a link or a rule.
        {"<li>\n<b>One</b></li>", "- **One**"},
        {"<li>\n<a href=\"x\">\nOne</a></li>", "- [One](x)"},
        {"<blockquote>\n<hr/>x", "> ---\n\nx"},
        // Markdown readers keep a block's later lines in it up to a blank line.
        {"<li><p>One</p>\n<p>Two</p></li>", "- One\n\nTwo"},
        {"<li>One<br/>two</li>", "- One\ntwo"},
    });
}

TEST(MarkdownBlockLines, MarkerWithoutTextKeepsItsOutput) {
    check_all({
        {"<li></li>x", "-\nx"},
        {"<ul><li>\n</li><li>x</li></ul>", "-\n\n- x"},
        {"<li><p></p></li><li>y</li>", "-\n\n- y"},
        {"<li>\n<p>\n</p>\n</li>\n<li>y", "-\n\n- y"},
        {"<li> \n \n \n</li>x", "-\n\n\n\nx"},
        {"<li><blockquote></blockquote>t</li>", "-\n>\n\nt"},
        {"<blockquote>\n<div>\n</div>\n</blockquote>after", ">\n\nafter"},
        {"<h1></h1>x", "#\n\nx"},
        {"<h1>\n</h1>x", "#\n\nx"},
        // "<br>" asks for the line break.
        {"<li><br/>One</li>", "-\nOne"},
    });
}

TEST(MarkdownBlockLines, EmptyElementClosesAtOnce) {
    check_all({
        {"<h2 id=\"a\"/>\n<p>Para</p>\n<p>L1<br/>L2</p>", "##\n\nPara\n\nL1\nL2"},
        {"<h3/>\n<ul><li>Item</li></ul>", "###\n\n- Item"},
        {"<ul><li/><li>Next</li></ul>", "-\n- Next"},
        {"<li /><p>Next</p>", "-\nNext"},
        {"<blockquote/><p>Next</p>", ">\n\nNext"},
        {"<blockquote class=\"c\" /><p>Next</p>", ">\n\nNext"},
        {"<H1\n  id=\"a\"\n/>x<br/>y", "#\n\nx\ny"},
        // Inside an open marker, as "<li><h2></h2>x" (the markers keep their lines).
        {"<li><h2/>x</li>", "-\n##\n\nx"},
        // A "/" inside an attribute, or in a closing tag, changes nothing.
        {"<h2 title=\"/\">T</h2>x", "## T\n\nx"},
        {"<li class='a/b'>One</li>", "- One"},
        {"<h2>T</h2/>x", "## T\n\nx"},
    });
}

TEST(MarkdownBlockLines, HeadingIsOneLine) {
    check_all({
        {"<h1>UNIT\n 1 - INTRODUCTION</h1>", "# UNIT 1 - INTRODUCTION"},
        {"<h2>\n  <span>Letter</span>\n  <span>I</span>\n</h2>", "## Letter I"},
        {"<h1>A<br/>B<br>C</br>D</h1>", "# A B C D"},
        {"<h1><br/>\nA\n<br/></h1>x", "# A\n\nx"},
        {"<h3>A&#10;B\r\nC</h3>", "### A B C"},
        {"<li>\n<h2>\nTitle\n</h2></li>", "- ## Title"},
        // Only inside the heading.
        {"<h1>T</h1>a<br/>b\nc", "# T\n\na\nb\nc"},
        // Block tags inside a heading still break its line.
        {"<h1>A<p>B</p></h1>", "# A\nB"},
    });
}
