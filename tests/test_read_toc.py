"""The table of contents: choosing the navigation document or the NCX, and
reading each of them."""
import pytest

import _vellory
from test_read_builder import epub, item, nav_doc, ncx_doc, package, toc_tree

NCX_ONE = ncx_doc('<navMap><navPoint><navLabel><text>From NCX</text></navLabel>'
                  '<content src="ch1.xhtml"/></navPoint></navMap>')
NAV_ONE = nav_doc('<nav epub:type="toc"><ol><li><a href="ch1.xhtml">From nav</a></li></ol></nav>')


def book_with(nav=None, ncx=None, toc_attr=' toc="ncx"', nav_props="nav", **kw):
    manifest = item("c1", "ch1.xhtml")
    files = [("OEBPS/ch1.xhtml", "<html/>")]
    if nav is not None:
        manifest += item("nav", "nav.xhtml", properties=nav_props)
        if nav is not False:
            files.append(("OEBPS/nav.xhtml", nav))
    if ncx is not None:
        manifest += item("ncx", "toc.ncx", "application/x-dtbncx+xml")
        if ncx is not False:
            files.append(("OEBPS/toc.ncx", ncx))
    opf = package(manifest=manifest, spine=(toc_attr, '<itemref idref="c1"/>'))
    return epub(opf, files)


def toc(data, **kw):
    return toc_tree(_vellory._read_epub_bytes(data, **kw).toc)


def nav_toc(body):
    return toc(book_with(nav=nav_doc(body)))


def ncx_toc(nav_map):
    return toc(book_with(ncx=ncx_doc(nav_map)))


# --- choosing the source ----------------------------------------------------------

NAV_RESULT = [("From nav", "ch1.xhtml", [])]
NCX_RESULT = [("From NCX", "ch1.xhtml", [])]


@pytest.mark.parametrize("nav, ncx, options, expected", [
    (NAV_ONE, NCX_ONE, {}, NAV_RESULT),
    (NAV_ONE, NCX_ONE, {"ignore_nav": True}, NCX_RESULT),
    (NAV_ONE, NCX_ONE, {"ignore_ncx": True}, NAV_RESULT),
    (NAV_ONE, NCX_ONE, {"ignore_nav": True, "ignore_ncx": True}, []),
    (nav_doc("<nav epub:type='toc'><ol/></nav>"), NCX_ONE, {}, NCX_RESULT),   # empty nav table
    (nav_doc("<p>&nbsp;</p>"), NCX_ONE, {}, NCX_RESULT),                      # nav does not parse
    (False, NCX_ONE, {}, NCX_RESULT),                                         # nav entry missing
    (None, NCX_ONE, {}, NCX_RESULT),                                          # no nav item
    (nav_doc("<nav epub:type='toc'><ol/></nav>"), NCX_ONE, {"ignore_ncx": True}, []),
    (None, ncx_doc("<navMap/>"), {}, []),
    (None, "<ncx><navMap>", {}, []),                                          # NCX does not parse
    (None, False, {}, []),
    (None, None, {}, []),
])
def test_navigation_document_first_then_the_ncx(nav, ncx, options, expected):
    data = book_with(nav=nav, ncx=ncx)
    assert toc(data, **options) == expected
    assert toc(data, lazy=True, **options) == expected


def test_ncx_is_only_the_one_the_spine_names():
    assert toc(book_with(ncx=NCX_ONE, toc_attr="")) == []
    assert toc(book_with(ncx=NCX_ONE, toc_attr=' toc="other"')) == []
    assert toc(book_with(ncx=NCX_ONE, toc_attr=' toc=""')) == []
    # The toc id names the item whatever its media type.
    manifest = item("c1", "ch1.xhtml") + item("weird", "toc.ncx", "text/plain")
    opf = package(manifest=manifest, spine=(' toc="weird"', ""))
    assert toc(epub(opf, [("OEBPS/toc.ncx", NCX_ONE)])) == NCX_RESULT


def test_toc_documents_written_as_urls_are_found_and_their_hrefs_stay_as_written():
    escaped_nav = nav_doc('<nav epub:type="toc"><ol><li><a href="%E7%AB%A0.xhtml">Nav</a></li></ol></nav>')
    escaped_ncx = ncx_doc('<navMap><navPoint><navLabel><text>Ncx</text></navLabel>'
                          '<content src="/%E7%AB%A0.xhtml"/></navPoint></navMap>')
    decoy = nav_doc('<nav epub:type="toc"><ol><li><a href="d">Decoy</a></li></ol></nav>')
    cases = [  # (nav href, ncx href, files, table)
        ("nav%20doc.xhtml", None, [("OEBPS/nav doc.xhtml", escaped_nav)], [("Nav", "%E7%AB%A0.xhtml", [])]),
        ("/nav.xhtml", None, [("nav.xhtml", escaped_nav)], [("Nav", "%E7%AB%A0.xhtml", [])]),
        ("/nav.xhtml", None, [("nav.xhtml", decoy), ("OEBPS/nav.xhtml", escaped_nav)],
         [("Nav", "%E7%AB%A0.xhtml", [])]),
        (None, "/t%C3%B6c.ncx", [("t\u00f6c.ncx", escaped_ncx)], [("Ncx", "/%E7%AB%A0.xhtml", [])]),
        ("gone%20.xhtml", "%74oc.ncx", [("OEBPS/toc.ncx", escaped_ncx)], [("Ncx", "/%E7%AB%A0.xhtml", [])]),
    ]
    for nav_href, ncx_href, files, expected in cases:
        manifest = item("c1", "ch1.xhtml")
        if nav_href:
            manifest += item("nav", nav_href, properties="nav")
        if ncx_href:
            manifest += item("ncx", ncx_href, "application/x-dtbncx+xml")
        data = epub(package(manifest=manifest, spine=(' toc="ncx"', '<itemref idref="c1"/>')), files)
        assert toc(data) == expected, (nav_href, ncx_href)
        assert toc(data, lazy=True) == expected, (nav_href, ncx_href)


def test_nav_item_is_the_first_with_nav_in_its_properties():
    other = nav_doc('<nav epub:type="toc"><ol><li><a href="x">Second</a></li></ol></nav>')
    manifest = (item("a", "a.xhtml", properties="Nav") + item("b", "b.xhtml", properties="scripted nav")
                + item("c", "c.xhtml", properties="nav"))
    opf = package(manifest=manifest, spine="")
    data = epub(opf, [("OEBPS/a.xhtml", other), ("OEBPS/b.xhtml", NAV_ONE), ("OEBPS/c.xhtml", other)])
    assert toc(data) == NAV_RESULT
    # The nav document is still an item when it is ignored.
    assert [i.get_type() for i in _vellory._read_epub_bytes(data, ignore_nav=True).get_items()] == [9, 4, 4]


# --- navigation document -------------------------------------------------------------

def test_nav_with_epub_type_toc_is_preferred_in_any_position():
    body = ('<nav type="toc"><ol><li><a href="plain">Plain</a></li></ol></nav>'
            '<nav epub:type="landmarks"><ol><li><a href="l">Landmark</a></li></ol></nav>'
            '<nav epub:type="toc"><ol><li><a href="t">Typed</a></li></ol></nav>')
    assert nav_toc(body) == [("Typed", "t", [])]
    assert nav_toc('<nav epub:type="landmarks"/><nav type="toc"><ol><li><a href="p">P</a></li></ol></nav>') \
        == [("P", "p", [])]
    assert nav_toc('<nav epub:type="toc landmarks"><ol><li><a>X</a></li></ol></nav>'
                   '<nav epub:type="TOC"><ol><li><a>Y</a></li></ol></nav>') == []
    assert nav_toc('<nav xmlns:o="http://www.idpf.org/2007/ops" o:type="toc"><ol><li><a href="o">O</a></li></ol></nav>') \
        == [("O", "o", [])]


def test_only_an_ol_directly_inside_the_nav_is_read():
    assert nav_toc('<nav epub:type="toc"><h1>Contents</h1><ol><li><a href="a">A</a></li></ol></nav>') \
        == [("A", "a", [])]
    assert nav_toc('<nav epub:type="toc"><div><ol><li><a href="a">A</a></li></ol></div></nav>') == []
    assert nav_toc('<nav epub:type="toc"></nav>') == []


def test_nav_entries_titles_and_hrefs():
    body = ('<nav epub:type="toc"><ol>'
            '<li><a href="ch1.xhtml#s1">  Chapter\n  <em>One</em> </a></li>'
            '<li><span>Book I</span><ol><li><a href="p1.xhtml">In book</a></li></ol></li>'
            '<li><span>Intro</span><a href="x.xhtml">Start</a></li>'
            '<li><span><a href="y.xhtml">Inner</a></span></li>'
            '<li/>'
            '<li><p>Only a paragraph</p></li>'
            '<li><a>No href</a></li>'
            '<li><a xmlns:x="urn:x" x:href="z">Namespaced href</a></li>'
            '<li><a href=" sp ">A <!-- c -->&amp; B&#x21;\u00a0</a></li>'
            '<li><a href="q"><![CDATA[<cdata>]]></a></li>'
            '</ol></nav>')
    assert nav_toc(body) == [
        ("Chapter\n  One", "ch1.xhtml#s1", []),
        ("Book I", "", [("In book", "p1.xhtml", [])]),
        ("Start", "x.xhtml", []),
        ("Inner", "", []),
        ("", "", []),
        ("", "", []),
        ("No href", "", []),
        ("Namespaced href", "", []),
        ("A & B!", " sp ", []),
        ("<cdata>", "q", []),
    ]


def nested_lists(depth, tag="ol"):
    return "".join(f"<li><a href='h{k}'>L{k}</a><{tag}>" for k in range(depth)) + \
        "".join(f"</{tag}></li>" for _ in range(depth))


def levels(entries):
    n = 0
    while entries:
        n += 1
        entries = entries[0][2]
    return n


def test_nav_lists_are_cut_at_100_levels():
    assert levels(nav_toc(f'<nav epub:type="toc"><ol>{nested_lists(100)}</ol></nav>')) == 100
    deep = nav_toc(f'<nav epub:type="toc"><ol>{nested_lists(101)}</ol></nav>')
    assert levels(deep) == 100
    # Nesting far past the C stack's reach is neither followed nor a crash.
    assert levels(nav_toc(f'<nav epub:type="toc"><ol>{nested_lists(200_000)}</ol></nav>')) == 100


def test_deep_markup_inside_one_title_is_gathered():
    depth = 200_000
    title = "<span>" * depth + "deep" + "</span>" * depth
    assert nav_toc(f'<nav epub:type="toc"><ol><li><a href="d">{title}</a></li></ol></nav>') == [("deep", "d", [])]


# --- NCX ---------------------------------------------------------------------------

def point(label=None, src=None, inner=""):
    label_xml = f"<navLabel><text>{label}</text></navLabel>" if label is not None else ""
    src_xml = f'<content src="{src}"/>' if src is not None else ""
    return f"<navPoint>{label_xml}{src_xml}{inner}</navPoint>"


def test_ncx_titles_are_the_first_text_piece_untrimmed():
    nav_map = ("<navMap>" + point("\n    Chapter 1\n", "c1.xhtml") + point("Chapter<em>One</em>", "c2.xhtml")
               + point("<!-- c -->After", "c3.xhtml") + point("", "c4.xhtml") + point("a&amp;b<![CDATA[ c]]>", "c5")
               + "<navPoint><navLabel><text>First</text></navLabel><navLabel><text>Second</text></navLabel>"
               "<content src='chapter1.xhtml#p3'/></navPoint>"
               "<navPoint><navLabel><b><text>Deep</text></b></navLabel><content/></navPoint>"
               "<navPoint><content xmlns:x='urn:x' x:src='ns'/></navPoint>"
               "</navMap>")
    assert ncx_toc(nav_map) == [
        ("\n    Chapter 1\n", "c1.xhtml", []),
        ("Chapter", "c2.xhtml", []),
        ("", "c3.xhtml", []),
        ("", "c4.xhtml", []),
        ("a&b c", "c5", []),
        ("First", "chapter1.xhtml#p3", []),
        ("Deep", "", []),
        ("", "", []),
    ]


def test_ncx_point_without_label_takes_its_nested_points():
    nav_map = "<navMap>" + point(inner=point("Inner", "in.xhtml")) + "</navMap>"
    assert ncx_toc(nav_map) == [("Inner", "in.xhtml", [("Inner", "in.xhtml", [])])]


def test_ncx_first_nav_map_anywhere_and_only_direct_points():
    first = "<navMap>" + point("A", "a") + "<group>" + point("Hidden", "h") + "</group>" \
        + '<x:navPoint xmlns:x="urn:x"><navLabel><text>NS</text></navLabel></x:navPoint></navMap>'
    second = "<navMap>" + point("B", "b") + "</navMap>"
    assert ncx_toc(f"<wrap>{first}</wrap>{second}") == [("A", "a", []), ("NS", "", [])]
    assert ncx_toc("<pageList/>") == []


def test_ncx_points_are_cut_at_100_levels():
    def nest(depth):
        return "".join(f"<navPoint><navLabel><text>L{k}</text></navLabel>" for k in range(depth)) + \
            "</navPoint>" * depth
    assert levels(ncx_toc(f"<navMap>{nest(100)}</navMap>")) == 100
    assert levels(ncx_toc(f"<navMap>{nest(101)}</navMap>")) == 100
    assert levels(ncx_toc(f"<navMap>{nest(100_000)}</navMap>")) == 100


def test_ncx_with_its_customary_doctype_is_read():
    doctype = ('<?xml version="1.0"?>\n<!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" '
               '"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd">\n')
    ncx = doctype + NCX_ONE.split("\n", 1)[1]
    assert toc(book_with(ncx=ncx)) == NCX_RESULT
