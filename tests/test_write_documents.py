"""The documents the writer generates: the package document (its worked
example in both versions, Dublin Core lines and refinements, meta entries,
manifest and spine), the navigation document and the NCX, and the names and
characters that must never make a written package document unreadable."""
import random
from xml.parsers import expat

import pytest

import _vellory
from _vellory import EpubBook, TocEntry
from test_read_builder import item
from test_write import MODIFIED, NCX, XHTML, archive_of, epub2_book, metadata_lines, opf_lines, read_book, ready

OPF_NS = "http://www.idpf.org/2007/opf"
DC_NS = "http://purl.org/dc/elements/1.1/"
HEAD = ['<?xml version="1.0" encoding="UTF-8"?>',
        f'<package xmlns="{OPF_NS}" version="3.0" unique-identifier="BookId">',
        f'  <metadata xmlns:dc="{DC_NS}" xmlns:opf="{OPF_NS}">']


def example(book):
    book.set_identifier("urn:x:1")
    book.set_title("T & U")
    book.set_language("en")
    book.add_author("Author One", file_as="One, Author", role="aut")
    book.add_item_raw("c1", "text/c1.xhtml", XHTML, b"<html/>", 9)
    book._set_spine_from_entries([("c1", True)])
    return book


def test_package_document_worked_example_epub3():
    lines = opf_lines(example(EpubBook()))
    assert MODIFIED.fullmatch(lines[9])
    lines[9] = "MODIFIED"
    assert lines == HEAD + [
        '    <dc:identifier id="BookId">urn:x:1</dc:identifier>',
        '    <dc:title>T &amp; U</dc:title>',
        '    <dc:language>en</dc:language>',
        '    <dc:creator id="dc-id-1">Author One</dc:creator>',
        '    <meta refines="#dc-id-1" property="file-as">One, Author</meta>',
        '    <meta refines="#dc-id-1" property="role">aut</meta>',
        "MODIFIED",
        "  </metadata>",
        "  <manifest>",
        '    <item id="c1" href="text/c1.xhtml" media-type="application/xhtml+xml"/>',
        '    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>',
        "  </manifest>",
        "  <spine>",
        '    <itemref idref="c1"/>',
        "  </spine>",
        "</package>",
        ""]


def test_package_document_worked_example_epub2():
    lines = opf_lines(example(read_book(version="2.0")))
    assert lines == [HEAD[0], HEAD[1].replace("3.0", "2.0"), HEAD[2],
                     '    <dc:identifier id="BookId">urn:x:1</dc:identifier>',
                     '    <dc:title>T &amp; U</dc:title>',
                     '    <dc:language>en</dc:language>',
                     '    <dc:creator opf:file-as="One, Author" opf:role="aut">Author One</dc:creator>',
                     "  </metadata>",
                     "  <manifest>",
                     '    <item id="c1" href="text/c1.xhtml" media-type="application/xhtml+xml"/>',
                     "  </manifest>",
                     "  <spine>",
                     '    <itemref idref="c1"/>',
                     "  </spine>",
                     "</package>",
                     ""]


def dc_case(epub3, creators):
    """Metadata lines of a book whose creators are (value, attributes) pairs."""
    book = ready() if epub3 else epub2_book()
    for value, attributes in creators:
        book.add_metadata("DC", "creator", value, attributes)
    return [l for l in metadata_lines(book)[3:]]


@pytest.mark.parametrize("epub3, creators, lines", [
    (True, [("Author One", {"opf:role": "aut"})],
     ['    <dc:creator id="dc-id-1">Author One</dc:creator>',
      '    <meta refines="#dc-id-1" property="role">aut</meta>']),
    (True, [("Author One", {"opf:role": "aut", "id": "c1", "opf:file-as": "One, Author"})],
     ['    <dc:creator id="c1">Author One</dc:creator>',
      '    <meta refines="#c1" property="file-as">One, Author</meta>',
      '    <meta refines="#c1" property="role">aut</meta>']),
    (False, [("Author One", {"opf:role": "aut", "id": "c1", "opf:file-as": "One, Author"})],
     ['    <dc:creator opf:file-as="One, Author" opf:role="aut" id="c1">Author One</dc:creator>']),
    (False, [("Author One", {"opf:role": "aut"})],
     ['    <dc:creator opf:role="aut">Author One</dc:creator>']),
    (True, [("A", {"xml:lang": "fr", "dir": "ltr", "Dir": "x", "XML:LANG": "y", "lang": "z", "opf:other": "o"})],
     ['    <dc:creator dir="ltr" xml:lang="fr">A</dc:creator>']),
    (True, [("A", {"opf:role": "aut"}), ("B", {"opf:role": "ill"}), ("C", {"id": "c3", "opf:role": "edt"}),
            ("D", {"opf:event": "e"})],
     ['    <dc:creator id="dc-id-1">A</dc:creator>',
      '    <dc:creator id="dc-id-2">B</dc:creator>',
      '    <dc:creator id="c3">C</dc:creator>',
      '    <dc:creator id="dc-id-3">D</dc:creator>',
      '    <meta refines="#dc-id-1" property="role">aut</meta>',
      '    <meta refines="#dc-id-2" property="role">ill</meta>',
      '    <meta refines="#c3" property="role">edt</meta>',
      '    <meta refines="#dc-id-3" property="event">e</meta>']),
    (True, [("A", {"id": "", "opf:role": "aut"})],
     ['    <dc:creator id="">A</dc:creator>', '    <meta refines="#" property="role">aut</meta>']),
    (True, [("A & B <C>", {"dir": 'r"l'})],
     ['    <dc:creator dir="r&quot;l">A &amp; B &lt;C&gt;</dc:creator>']),
    # Keys that cannot be written as attribute names are dropped in both modes.
    (False, [("A", {"": "1", "my key": "2", "a&b": "3", "ns:foo": "4", "2x": "5", "xmlns": "6", "a\u00aa": "7",
                    "opf:role": "aut", "xml:lang": "en", "scheme": "s"})],
     ['    <dc:creator opf:role="aut" scheme="s" xml:lang="en">A</dc:creator>']),
    # Refinements of one element come in byte order of their keys.
    (True, [("A", {"opf:scheme": "s", "opf:role": "r", "opf:group-position": "2", "opf:file-as": "f",
                   "opf:event": "e", "opf:display-seq": "1"})],
     ['    <dc:creator id="dc-id-1">A</dc:creator>',
      '    <meta refines="#dc-id-1" property="display-seq">1</meta>',
      '    <meta refines="#dc-id-1" property="event">e</meta>',
      '    <meta refines="#dc-id-1" property="file-as">f</meta>',
      '    <meta refines="#dc-id-1" property="group-position">2</meta>',
      '    <meta refines="#dc-id-1" property="role">r</meta>',
      '    <meta refines="#dc-id-1" property="scheme">s</meta>']),
    (False, [("A", {"opf:display-seq": "1", "opf:group-position": "2"})],
     ['    <dc:creator opf:display-seq="1" opf:group-position="2">A</dc:creator>']),
])
def test_dublin_core_lines_and_refinements(epub3, creators, lines):
    assert dc_case(epub3, creators) == lines


def test_identifiers_and_the_unique_identifier():
    # set_identifier leaves one entry: build books whose first identifier has an id.
    def book_with(ids):
        book = EpubBook()
        for i, attrs in enumerate(ids):
            book.add_metadata("DC", "identifier", f"urn:{i}", attrs)
        book.set_title("T")
        book.set_language("en")
        book._set_spine_from_entries([("c1", True)])
        return book

    cases = [
        ([{"id": "pub-id"}], "pub-id", ['    <dc:identifier id="pub-id">urn:0</dc:identifier>']),
        ([{"id": "pub id"}], "BookId", ['    <dc:identifier id="BookId">urn:0</dc:identifier>']),
        ([{"id": "9780"}], "9780", ['    <dc:identifier id="9780">urn:0</dc:identifier>']),
        ([{}, {"id": "isbn"}, {}], "BookId",
         ['    <dc:identifier id="BookId">urn:0</dc:identifier>',
          '    <dc:identifier id="isbn">urn:1</dc:identifier>',
          '    <dc:identifier>urn:2</dc:identifier>']),
        ([{"id": "x y", "opf:scheme": "ISBN"}], "BookId",
         ['    <dc:identifier id="BookId">urn:0</dc:identifier>',
          '    <meta refines="#BookId" property="scheme">ISBN</meta>']),
    ]
    for ids, uid, lines in cases:
        book = book_with(ids)
        assert opf_lines(book)[1] == f'<package xmlns="{OPF_NS}" version="3.0" unique-identifier="{uid}">'
        assert [l for l in metadata_lines(book) if "identifier" in l or "refines" in l] == lines


def test_other_dublin_core_names_in_insertion_order_and_other_namespaces_not_written():
    book = ready()
    for name in ["subject", "Title", "my subject", "publisher", "ns:x", "2nd", "a\u00aa", "rights"]:
        book.add_metadata("DC", name, name.upper())
    book.add_metadata("DC", "subject", "second")
    book.add_metadata("custom", "thing", "not written")
    assert metadata_lines(book)[3:] == [
        "    <dc:subject>SUBJECT</dc:subject>",
        "    <dc:subject>second</dc:subject>",
        "    <dc:Title>TITLE</dc:Title>",
        "    <dc:publisher>PUBLISHER</dc:publisher>",
        "    <dc:rights>RIGHTS</dc:rights>"]


@pytest.mark.parametrize("name, value, attributes, line", [
    ("cover", "cover-image", {}, '    <meta name="cover" content="cover-image"/>'),
    ("rendition:layout", "pre-paginated", {}, '    <meta property="rendition:layout">pre-paginated</meta>'),
    ("title-type", "main", {"property": "title-type", "refines": "#t1"},
     '    <meta property="title-type" refines="#t1">main</meta>'),
    ("cover", "x", {"name": "cover", "content": "cover-image"}, '    <meta content="cover-image" name="cover"/>'),
    ("generator", "v", {"content": "A", "scheme": "B"}, '    <meta content="A" scheme="B" name="generator"/>'),
    ("x", "v", {"ns:foo": "1", "bad key": "2", "id": "m1"}, '    <meta id="m1" name="x" content="v"/>'),
    ("a&b", "v", {}, None),
    ("my name", "v", {}, None),
    ("2nd", "v", {}, '    <meta name="2nd" content="v"/>'),  # an attribute value: the plain rule holds
])
def test_opf_entries(name, value, attributes, line):
    book = ready()
    book.add_metadata("OPF", name, value, attributes)
    lines = metadata_lines(book)[3:]
    assert lines == ([line] if line else [])


def test_a_stored_modification_time_replaces_the_generated_one_in_both_versions():
    for book in (ready(), ready(read_book(version="2.0"))):
        book.add_metadata("OPF", "dcterms:modified", "2020-01-01T00:00:00Z")
        lines = [l for l in opf_lines(book) if "dcterms:modified" in l]
        assert lines == ['    <meta property="dcterms:modified">2020-01-01T00:00:00Z</meta>']
    assert not [l for l in opf_lines(ready(read_book(version="2.0"))) if "modified" in l]


def test_manifest_and_spine_lines():
    book = ready(read_book(
        manifest=(item("p", "p.xhtml", properties="") + item("m", "a&amp;b.xhtml", media_overlay="s1", fallback="f&amp;1")
                  + item("n4", "toc.ncx", NCX) + item("nav", "nav.xhtml", properties="nav")
                  + item("n2", "second.ncx", NCX)),
        spine=(' toc="n4"', '<itemref idref="p" linear="no" properties="page-spread-left"/><itemref idref="m"/>')),
        spine=None)
    book.set_cover("images/cover.png", b"\x89PNG")
    book.add_item_raw("own", "own.xhtml", XHTML, b"x", 4)
    book.add_item_raw("pyncx", "py.ncx", NCX, b"x", 4)
    lines = opf_lines(book)
    manifest = lines[lines.index("  <manifest>") + 1:lines.index("  </manifest>")]
    cover = next(i for i in book.get_items() if i.get_type() == 10)
    assert manifest == [
        '    <item id="p" href="p.xhtml" media-type="application/xhtml+xml" properties=""/>',
        '    <item id="m" href="a&amp;b.xhtml" media-type="application/xhtml+xml" media-overlay="s1" fallback="f&amp;1"/>',
        '    <item id="n4" href="toc.ncx" media-type="application/x-dtbncx+xml"/>',
        '    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>',
        '    <item id="n2" href="second.ncx" media-type="application/x-dtbncx+xml"/>',
        f'    <item id="{cover.get_id()}" href="images/cover.png" media-type="{cover.get_media_type()}"'
        ' properties="cover-image"/>',
        '    <item id="own" href="own.xhtml" media-type="application/xhtml+xml" properties="nav"/>',
        '    <item id="pyncx" href="py.ncx" media-type="application/x-dtbncx+xml"/>']
    assert lines[lines.index("  </manifest>") + 1:-1] == [
        '  <spine toc="n4">',
        '    <itemref idref="p" linear="no" properties="page-spread-left"/>',
        '    <itemref idref="m"/>',
        "  </spine>", "</package>"]
    assert '    <meta name="cover" content="cover-image"/>' in lines


# ---------------------------------------------------------------- navigation document and NCX

NAV_HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">\n'
            "<head><title>Table of Contents</title></head>\n<body>\n  <nav epub:type=\"toc\">\n"
            "    <h1>Table of Contents</h1>\n")
NAV_TAIL = "  </nav>\n</body>\n</html>\n"


def generated(toc, name="EPUB/nav.xhtml", title=None):
    book = ready()
    if title is not None:
        book.set_title(title)
    book.add_item_raw("ncx", "toc.ncx", NCX, b"", 0)
    book._set_toc_from_entries(toc)
    return archive_of(book).read(name).decode()


def test_navigation_document_worked_example_and_empty_toc():
    assert len(NAV_HEAD.encode()) == 233
    assert generated([]) == NAV_HEAD + NAV_TAIL
    toc = [TocEntry("Part 1", "p1.xhtml", [TocEntry("Ch 1", "c1.xhtml#s")]), TocEntry("Notes", "")]
    body = [(4, "<ol>"), (6, "<li>"), (8, '<a href="p1.xhtml">Part 1</a>'), (8, "<ol>"),
            (10, '<li><a href="c1.xhtml#s">Ch 1</a></li>'), (8, "</ol>"), (6, "</li>"),
            (6, '<li><a href="">Notes</a></li>'), (4, "</ol>")]
    assert generated(toc) == NAV_HEAD + "".join(" " * n + t + "\n" for n, t in body) + NAV_TAIL


def test_navigation_document_spans_escapes_and_deep_trees():
    toc = [TocEntry("A & B", "", [TocEntry("x", "a\"b'.xhtml")])]
    assert generated(toc) == NAV_HEAD + (
        "    <ol>\n      <li>\n        <span>A &amp; B</span>\n        <ol>\n"
        "          <li><a href=\"a&quot;b&apos;.xhtml\">x</a></li>\n        </ol>\n      </li>\n    </ol>\n") + NAV_TAIL
    deep = TocEntry("leaf", "l.xhtml")
    for i in range(2000):
        deep = TocEntry(f"t{i}", f"{i}.xhtml", [deep])
    text = generated([deep])
    assert text.count("<ol>") == 2001 and text.count("</li>") == 2001
    assert text.endswith(NAV_TAIL)


def chain(depth):
    """A table of contents of `depth` levels, one entry each."""
    entry = TocEntry("t", "h")
    for _ in range(depth - 1):
        entry = TocEntry("t", "h", [entry])
    return [entry]


@pytest.mark.parametrize("name, deepest", [("EPUB/nav.xhtml", 402), ("EPUB/toc.ncx", 204)])
def test_deep_tables_are_indented_as_deep_as_a_reader_keeps_and_then_grow_linearly(name, deepest):
    def text(depth):
        return generated(chain(depth), name)
    def indents(t):
        return {len(line) - len(line.lstrip(" ")) for line in t.split("\n") if line.strip()}
    # 100 levels, the most a reader keeps: two more spaces every level, as ever.
    assert max(indents(text(100))) == deepest and set(range(2, deepest + 1, 2)) <= indents(text(100)) | {2}
    # Deeper levels stay at that indentation, so each adds the same bytes
    # (the NCX's numbers have four digits from 1000 to 2000).
    per_level = len(text(1001)) - len(text(1000))
    assert len(text(2000)) - len(text(1000)) == 1000 * per_level
    assert max(indents(text(2000))) == deepest


NCX_HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">\n'
            "  <head>\n    <meta name=\"dtb:uid\" content=\"{uid}\"/>\n  </head>\n"
            "  <docTitle><text>{title}</text></docTitle>\n  <navMap>\n")
NCX_TAIL = "  </navMap>\n</ncx>\n"


def nav_point(n, title, href, depth, inner=""):
    pad = " " * (2 * depth)
    return (f'{pad}<navPoint id="np{n}" playOrder="{n}">\n{pad}  <navLabel><text>{title}</text></navLabel>\n'
            f'{pad}  <content src="{href}"/>\n{inner}{pad}</navPoint>\n')


def test_ncx_worked_example_and_empty_toc():
    assert generated([], "EPUB/toc.ncx", title="") == NCX_HEAD.format(uid="urn:x:1", title="") + NCX_TAIL
    toc = [TocEntry("Part 1", "p1.xhtml", [TocEntry("Ch 1", "c1.xhtml"), TocEntry("Ch 2", "c2.xhtml")]),
           TocEntry("Appendix", "", [TocEntry("A", "a.xhtml")]),
           TocEntry("Leaf", "")]
    assert generated(toc, "EPUB/toc.ncx") == NCX_HEAD.format(uid="urn:x:1", title="T") + (
        nav_point(1, "Part 1", "p1.xhtml", 2, nav_point(2, "Ch 1", "c1.xhtml", 3) + nav_point(3, "Ch 2", "c2.xhtml", 3))
        + nav_point(4, "A", "a.xhtml", 2) + nav_point(5, "Leaf", "", 2)) + NCX_TAIL


def test_ncx_escapes_the_uid_and_title():
    book = ready()
    book.set_identifier('a&"b')
    book.set_title("<T>")
    book.add_item_raw("ncx", "toc.ncx", NCX, b"", 0)
    assert archive_of(book).read("EPUB/toc.ncx").decode().startswith(
        NCX_HEAD.format(uid="a&amp;&quot;b", title="&lt;T&gt;"))


# ---------------------------------------------------------------- written documents always read back

def test_generated_ids_skip_the_ids_the_book_already_carries():
    book = ready()
    book.add_author("First", role="aut")
    again = _vellory._read_epub_bytes(_vellory._write_epub_bytes(book))
    assert again.get_metadata("DC", "creator")[0][1]["id"] == "dc-id-1"
    again.add_author("Second", file_as="Two", role="ill")
    again._set_spine_from_entries([("c1", True)])
    third = _vellory._read_epub_bytes(_vellory._write_epub_bytes(again))
    assert third.get_metadata("DC", "creator") == [
        ("First", {"id": "dc-id-1", "opf:role": "aut"}),
        ("Second", {"id": "dc-id-2", "opf:file-as": "Two", "opf:role": "ill"})]


def test_display_sequence_and_group_position_survive_a_round_trip():
    book = read_book(metadata=(
        f'<dc:identifier id="u">x</dc:identifier><dc:title id="t">T</dc:title><dc:language>en</dc:language>'
        '<dc:creator id="c">C</dc:creator>'
        '<meta refines="#t" property="display-seq">1</meta><meta refines="#c" property="group-position">2</meta>'
        '<meta refines="#c" property="role">aut</meta>'),
        manifest=item("c1", "c1.xhtml"), spine='<itemref idref="c1"/>')
    again = _vellory._read_epub_bytes(_vellory._write_epub_bytes(book))
    assert again.get_metadata("DC", "title") == [("T", {"id": "t", "opf:display-seq": "1"})]
    assert again.get_metadata("DC", "creator") == [("C", {"id": "c", "opf:group-position": "2", "opf:role": "aut"})]


def test_foreign_attributes_of_a_read_book_are_not_written():
    book = read_book(metadata=(
        '<dc:identifier xmlns:x="urn:other" xmlns:opf="http://www.idpf.org/2007/opf" x:scheme="ISBN" opf:scheme="ISBN" id="u">978</dc:identifier>'
        '<dc:title>T</dc:title><dc:language>en</dc:language>'),
        manifest=item("c1", "c1.xhtml"), spine='<itemref idref="c1"/>', version="2.0")
    assert book.get_metadata("DC", "identifier")[0][1]["ns:scheme"] == "ISBN"
    assert metadata_lines(book)[0] == '    <dc:identifier opf:scheme="ISBN" id="u">978</dc:identifier>'
    assert _vellory._read_epub_bytes(_vellory._write_epub_bytes(book)).get_metadata("DC", "identifier") == [
        ("978", {"opf:scheme": "ISBN", "id": "u"})]


def test_characters_xml_forbids_are_written_as_replacement_characters():
    book = ready()
    book.set_title("a\x00b\x1fc\ufffed\uffff")
    book._set_toc_from_entries([TocEntry("t\x0b", "c\x01.xhtml")])
    book.add_item_raw("c\x02", "c\x01.xhtml", XHTML, b"<html/>", 9)
    book.add_item_raw("ncx", "toc.ncx", NCX, b"", 0)
    again = _vellory._read_epub_bytes(_vellory._write_epub_bytes(book))
    assert again.get_metadata("DC", "title") == [("a\ufffdb\ufffdc\ufffdd\ufffd", {})]
    assert again.get_item_with_id("c\ufffd").get_content() == b"<html/>"
    assert [(e.title, e.href) for e in again.toc] == [("t\ufffd", "c\ufffd.xhtml")]


def test_white_space_in_values_reads_back_as_it_was():
    book = ready(spine=("c\t1",))
    book.set_title("line one\r\nline two\rthree\tfour")
    book.add_metadata("DC", "subject", "s", {"xml:lang": "a\nb", "dir": "\t"})
    book.add_item_raw("c\t1", "text/a\tb\nc.xhtml", XHTML, b"<html/>", 9)
    book._set_toc_from_entries([TocEntry("t\r\n", "text/a\tb\nc.xhtml#x\ty")])
    book.add_item_raw("ncx", "toc.ncx", NCX, b"", 0)
    again = _vellory._read_epub_bytes(_vellory._write_epub_bytes(book))
    assert again.get_metadata("DC", "title") == [("line one\r\nline two\rthree\tfour", {})]
    assert again.get_metadata("DC", "subject") == [("s", {"xml:lang": "a\nb", "dir": "\t"})]
    assert again.get_item_with_id("c\t1").get_content() == b"<html/>"
    assert again.get_item_with_href("text/a\tb\nc.xhtml") is not None
    assert again.get_spine() == [("c\t1", True)]
    assert [(e.title, e.href) for e in again.toc] == [("t", "text/a\tb\nc.xhtml#x\ty")]  # titles are trimmed


ALPHABET = ["a", "Z", "_", "-", ".", ":", "1", " ", "&", "<", ">", '"', "'", "#", "=", "/", "\x00", "\x01", "\t",
            "\n", "\r", "\u00aa", "\u00b2", "\u00b7", "\u00e9", "\u0301", "\u0345", "\u2460", "\u216b", "\u0661",
            "\ufffe", "\uffff", "\U0001f600", "opf:", "xml:", "ns:", "dc:", "xmlns", "id", "dir", "opf:role",
            "opf:file-as", "opf:display-seq", "property", "name", "content", "refines"]


def random_text(rng, short=False):
    return "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0 if not short else 1, 3 if short else 8)))


@pytest.mark.parametrize("version", ["3.0", "2.0"])
def test_random_metadata_always_gives_a_package_document_that_reads_back(version):
    rng = random.Random(20261215)
    for round_ in range(150):
        book = ready(read_book(version=version))
        for _ in range(rng.randint(1, 6)):
            ns = rng.choice(["DC", "OPF", "DC", "other"])
            attrs = {random_text(rng, True): random_text(rng) for _ in range(rng.randint(0, 4))}
            book.add_metadata(ns, random_text(rng, True), random_text(rng), attrs)
        if rng.random() < 0.5:
            book.add_author(random_text(rng), file_as=random_text(rng), role=random_text(rng), uid=random_text(rng))
        book.add_item_raw(random_text(rng, True), "c.xhtml", random_text(rng), b"x", 9)
        data = _vellory._write_epub_bytes(book)
        again = _vellory._read_epub_bytes(data)  # raises if the package document does not parse
        # ... and so does another namespace-aware parser.
        expat.ParserCreate(namespace_separator=" ").Parse(archive_of(book).read("EPUB/content.opf"), True)
        assert again.get_metadata("DC", "language"), round_
