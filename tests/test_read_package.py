"""The package document as a read book shows it: sections, manifest
attributes, spine and metadata (with refinements folded)."""
import pytest

import _vellory
from test_read_builder import DC_NS, OPF_NS, epub, item, package


def read(opf, files=()):
    return _vellory._read_epub_bytes(epub(opf, list(files)))


def meta(book, ns, name):
    return book.get_metadata(ns, name)


# --- sections and manifest ----------------------------------------------------

def test_sections_are_found_by_local_name_among_the_roots_children():
    body = item("c1", "ch1.xhtml")
    found = [
        f'<manifest>{body}</manifest>',
        f'<opf:manifest xmlns:opf="{OPF_NS}">{body}</opf:manifest>',
        f'<x:manifest xmlns:x="urn:other">{body}</x:manifest>',
        f'<manifest><x:item xmlns:x="urn:other" id="c1" href="ch1.xhtml"/></manifest>',
    ]
    for section in found:
        opf = f'<package xmlns="{OPF_NS}">{section}</package>'
        assert [i.get_id() for i in read(opf).get_items()] == ["c1"], section
    not_found = [
        f'<Manifest>{body}</Manifest>',
        f'<wrap><manifest>{body}</manifest></wrap>',
        f'<manifest><group>{body}</group></manifest>',
    ]
    for section in not_found:
        opf = f'<package xmlns="{OPF_NS}">{section}</package>'
        assert read(opf).get_items() == [], section


def test_root_element_name_and_namespace_do_not_matter():
    for root in ("package", "x"):
        opf = f'<{root}><manifest>{item("c1", "a.css", "text/css")}</manifest><spine><itemref idref="c1"/></spine></{root}>'
        book = read(opf)
        assert [i.get_id() for i in book.get_items()] == ["c1"] and book.get_spine() == [("c1", True)]


def test_second_section_of_a_name_is_ignored():
    opf = package(manifest=item("a", "a.xhtml"), spine="").replace(
        "</package>", f"<manifest>{item('b', 'b.xhtml')}</manifest><spine><itemref idref='b'/></spine></package>")
    book = read(opf)
    assert [i.get_id() for i in book.get_items()] == ["a"] and book.get_spine() == []


def test_manifest_attributes_are_taken_as_written():
    manifest = (
        f'<item xmlns:opf="{OPF_NS}" opf:id="ns-only" href="n.xhtml"/>'  # a namespaced id is no id
        '<item id="&#x61;b" href="a&amp;b.xhtml" media-type="image/png" properties=""/>'
        '<item id="nav" href="nav.xhtml" media-type="text/css" properties="nav"/>'
        '<item id="cov" href="c.png" media-type="image/png" properties="nav cover-image"/>'
        '<item id="nv" href="x.css" media-type="text/css" properties="navigation"/>'
        '<item id="cap" href="c.PNG" media-type="IMAGE/PNG"/>'
        '<item id="svg" href="a.svg" media-type="image/svg+xml"/>'
    )
    book = read(package(manifest=manifest))
    assert [(i.get_id(), i.get_name(), i.get_type()) for i in book.get_items()] == [
        ("ab", "a&b.xhtml", 1), ("nav", "nav.xhtml", 4), ("cov", "c.png", 10), ("nv", "x.css", 4),
        ("cap", "c.PNG", 0), ("svg", "a.svg", 5)]


# --- spine ------------------------------------------------------------------------

def test_spine_entries_keep_order_duplicates_and_linear_rule():
    refs = ['<itemref idref="a" linear="no"/>', '<itemref idref="a" linear="yes"/>', '<itemref idref="b" linear="No"/>',
            '<itemref idref="c" linear="false"/>', '<itemref idref="d" linear=" no"/>', '<itemref idref="e"/>',
            '<itemref linear="no"/>', '<itemref idref=""/>', '<other idref="x"/>', 'text',
            f'<opf:itemref xmlns:opf="{OPF_NS}" idref="ghost"/>']
    book = read(package(manifest=item("a", "a.xhtml"), spine="".join(refs)))
    assert book.get_spine() == [("a", False), ("a", True), ("b", True), ("c", True), ("d", True), ("e", True),
                                ("", True), ("ghost", True)]


# --- metadata ---------------------------------------------------------------------

@pytest.mark.parametrize("element, value", [
    ("<dc:title>  Spaced  </dc:title>", "  Spaced  "),
    ("<dc:title>A <b>B</b> C</dc:title>", "A "),
    ("<dc:title><b>B</b></dc:title>", ""),
    ("<dc:title>\n  <b>B</b></dc:title>", "\n  "),
    ("<dc:title><!-- note -->After</dc:title>", "After"),
    ("<dc:title><![CDATA[<raw> & more]]></dc:title>", "<raw> & more"),
    ("<dc:title>a&amp;b&#x20;c</dc:title>", "a&b c"),
    ("<dc:title>x\r\ny</dc:title>", "x\ny"),
    ("<dc:title/>", ""),
    (f'<d:title xmlns:d="{DC_NS}">Other prefix</d:title>', "Other prefix"),
    (f'<title xmlns="{DC_NS}">Default namespace</title>', "Default namespace"),
])
def test_dublin_core_value_is_the_first_text_run(element, value):
    book = read(package(metadata=element))
    assert [v for v, _ in meta(book, "DC", "title")] == [value]


def test_only_the_dublin_core_namespace_counts():
    book = read(package(metadata='<dc:title>A</dc:title>'
                        '<t:title xmlns:t="http://purl.org/dc/terms/">B</t:title>'
                        '<x:title xmlns:x="http://purl.org/dc/elements/1.1">C</x:title>'
                        '<dc:Title>D</dc:Title><dc:meta>E</dc:meta>'
                        '<wrap><dc:title>F</dc:title></wrap>'))
    assert meta(book, "DC", "title") == [("A", {})]
    assert meta(book, "DC", "Title") == [("D", {})]
    assert meta(book, "DC", "meta") == [("E", {})]


@pytest.mark.parametrize("element, name, value", [
    ('<meta property="dcterms:modified">2020-01-01</meta>', "dcterms:modified", "2020-01-01"),
    ('<meta property="p" content="from-content"/>', "p", "from-content"),
    ('<meta property="p" content="from-content">text</meta>', "p", "text"),
    ('<meta property="p" content="from-content">\n</meta>', "p", "\n"),
    ('<meta property="p"/>', "p", ""),
    ('<meta property="" content="c"/>', "", "c"),
    ('<meta name="cover" content="cover-image"/>', "cover", "cover-image"),
    ('<meta name="n" content="">ignored text</meta>', "n", ""),
    ('<meta property="p" name="n" content="c"/>', "p", "c"),
    (f'<opf:meta xmlns:opf="{OPF_NS}" property="p">v</opf:meta>', "p", "v"),
    ('<x:meta xmlns:x="urn:x" property="p">v</x:meta>', "p", "v"),
])
def test_meta_elements_go_under_opf(element, name, value):
    book = read(package(metadata=element))
    assert [v for v, _ in meta(book, "OPF", name)] == [value]


def test_meta_without_usable_attributes_and_other_elements_are_passed_over():
    book = read(package(metadata='<meta name="n"/><meta content="c"/><link rel="x" href="y"/><other>z</other>'))
    assert meta(book, "OPF", "n") == [] and meta(book, "OPF", "") == []
    assert meta(book, "DC", "title") == []


def test_attribute_keys_depend_on_the_namespace_not_the_prefix():
    element = (f'<dc:creator xmlns:o="{OPF_NS}" xmlns:a="urn:a" xmlns:b="urn:b" id="c1" xml:lang="en" '
               'o:role="aut" o:file-as="Doe, J" a:scheme="s1" b:scheme="s2">J. Doe</dc:creator>')
    book = read(package(metadata=element))
    [(value, attrs)] = meta(book, "DC", "creator")
    assert value == "J. Doe"
    assert attrs == {"id": "c1", "xml:lang": "en", "opf:role": "aut", "opf:file-as": "Doe, J", "ns:scheme": "s2"}


def test_refinements_fold_into_the_entries_they_refine():
    metadata = ('<dc:creator id="c1">Ann</dc:creator><dc:creator id="c2">Bob</dc:creator>'
                '<meta refines="#c1" property="role" scheme="marc:relators">aut</meta>'
                '<meta refines="#c1" property="file-as">Ann, A</meta>'
                '<meta refines="#c2" property="role" content="ill"/>'
                '<meta refines="#nobody" property="role">edt</meta>'
                '<meta refines="#c1" property="alternate-script">Anne</meta>')
    book = read(package(metadata=metadata))
    assert meta(book, "DC", "creator") == [
        ("Ann", {"id": "c1", "opf:role": "aut", "opf:file-as": "Ann, A"}),
        ("Bob", {"id": "c2", "opf:role": "ill"})]
    assert meta(book, "OPF", "file-as") == []
    assert meta(book, "OPF", "role") == [("edt", {"refines": "#nobody", "property": "role"})]
    assert [v for v, _ in meta(book, "OPF", "alternate-script")] == ["Anne"]


def test_package_with_only_meta_elements_has_no_dublin_core():
    book = read(package(metadata='<meta property="p">v</meta>'))
    assert meta(book, "DC", "title") == []
    assert repr(book) == "EpubBook(title='<untitled>')"
