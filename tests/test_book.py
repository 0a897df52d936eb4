"""The book model through EpubBook, EpubItem and TocEntry."""
import gc
import subprocess
import sys
import textwrap

import pytest

from _vellory import EpubBook, TocEntry


def full_book():
    b = EpubBook()
    b.set_identifier("urn:isbn:1")
    b.set_title("Title")
    b.set_language("en")
    b.add_author("Ann", file_as="A, Ann", role="aut", uid="c1")
    b.add_author("Bob")
    b.add_metadata("OPF", "dcterms:modified", "2026-01-01", {"id": "m"})
    b.add_metadata("mine", "k", "v")
    for code, (href, media_type) in enumerate([
            ("x.bin", "application/octet-stream"), ("a.png", "image/png"), ("s.css", "text/css"),
            ("j.js", "text/javascript"), ("toc.ncx", "application/x-dtbncx+xml"), ("i.svg", "image/svg+xml"),
            ("f.otf", "font/otf"), ("v.mp4", "video/mp4"), ("a.mp3", "audio/mpeg"),
            ("c1.xhtml", "application/xhtml+xml"), ("cov.jpg", "image/jpeg"), ("o.smil", "application/smil+xml")]):
        b.add_item_raw(f"i{code}", href, media_type, bytes([code]) * 3, code)
    b.set_cover("images/cover.png", b"\x89PNG")
    b._set_spine_from_entries([("i9", True), ("i1", False)])
    b._set_toc_from_entries([TocEntry("One", "c1.xhtml", [TocEntry("One.1", "c1.xhtml#a")]), TocEntry("Two", "")])
    return b


def test_a_book_built_from_python_reads_back_exactly():
    b = full_book()
    assert repr(b) == "EpubBook(title='Title')"
    assert b.get_metadata("DC", "identifier") == [("urn:isbn:1", {})]
    assert b.get_metadata("DC", "language") == [("en", {})]
    assert b.get_metadata("DC", "creator") == [
        ("Ann", {"opf:file-as": "A, Ann", "opf:role": "aut", "id": "c1"}), ("Bob", {})]
    assert b.get_metadata("OPF", "dcterms:modified") == [("2026-01-01", {"id": "m"})]
    assert b.get_metadata("mine", "k") == [("v", {})]
    assert b.get_metadata("OPF", "cover") == [("cover-image", {})]
    items = b.get_items()
    assert [i.get_type() for i in items] == list(range(12)) + [10]
    assert [i.get_id() for i in items][-1] == "cover-image"
    assert items[9].get_name() == "c1.xhtml" and items[9].get_media_type() == "application/xhtml+xml"
    assert items[3].get_content() == b"\x03\x03\x03"
    assert [i.get_id() for i in b.get_items_of_type(10)] == ["i10", "cover-image"]
    assert b.get_items_of_type(255) == []
    assert b.get_item_with_id("i2").get_name() == "s.css"
    assert b.get_item_with_href("images/cover.png").get_media_type() == "image/png"
    assert b.get_item_with_id("missing") is None and b.get_item_with_href("S.CSS") is None
    assert b.get_spine() == [("i9", True), ("i1", False)]
    toc = b.toc
    assert [(e.title, e.href) for e in toc] == [("One", "c1.xhtml"), ("Two", "")]
    assert [(c.title, c.href) for c in toc[0].children] == [("One.1", "c1.xhtml#a")]
    assert b.validate() == []


def test_a_new_book_is_empty():
    b = EpubBook()
    assert repr(b) == "EpubBook(title='<untitled>')"
    assert b.toc == [] and b.get_items() == [] and b.get_spine() == []
    assert b.get_items_of_type(1) == [] and b.get_metadata("DC", "title") == []
    assert b.get_item_with_id("") is None and b.get_item_with_href("x") is None
    assert b.validate() == [
        "Missing required metadata: DC:identifier",
        "Missing required metadata: DC:title",
        "Missing required metadata: DC:language",
        "Spine is empty \u2014 at least one content document is required",
        "No navigation item (NCX or Nav document) found",
    ]


def test_repr_inserts_the_title_unescaped():
    b = EpubBook()
    b.set_title("it's \\ \n")
    assert repr(b) == "EpubBook(title='it's \\ \n')"
    b.set_title("")
    assert repr(b) == "EpubBook(title='')"


def test_setters_replace_and_adders_append():
    b = EpubBook()
    b.add_metadata("DC", "title", "one")
    b.add_metadata("DC", "title", "two", {"id": "t2"})
    b.add_metadata("DC", "title", "three")
    b.add_author("A")
    b.set_title("B")
    assert b.get_metadata("DC", "title") == [("B", {})]
    assert b.get_metadata("DC", "creator") == [("A", {})]
    b.add_metadata("dc", "title", "lower")
    assert b.get_metadata("DC", "title") == [("B", {})]
    assert b.get_metadata("dc", "title") == [("lower", {})]
    b.add_author("C", None, None, None)
    b.add_author("D", file_as="")
    assert b.get_metadata("DC", "creator")[1:] == [("C", {}), ("D", {"opf:file-as": ""})]
    b.add_metadata("X", "n", "v", {})
    b.add_metadata("X", "n", "w")
    assert b.get_metadata("X", "n") == [("v", {}), ("w", {})]


def test_attribute_dicts_keep_insertion_order():
    b = EpubBook()
    keys = [f"k{i}" for i in range(40)][::-1]
    b.add_metadata("X", "n", "v", {k: k.upper() for k in keys})
    assert list(b.get_metadata("X", "n")[0][1]) == keys


def test_returned_values_are_copies():
    b = full_book()
    b.get_spine().append(("z", True))
    b.get_metadata("DC", "creator")[0][1]["opf:role"] = "changed"
    children = [TocEntry("c", "")]
    entry = TocEntry("p", "", children)
    children.append(TocEntry("d", ""))
    assert len(entry.children) == 1
    first, second = entry.children, entry.children
    assert first is not second and first[0] is not second[0]
    assert TocEntry("a", "b") != TocEntry("a", "b")
    b.toc[0].children.clear()
    assert b.get_spine() == [("i9", True), ("i1", False)]
    assert b.get_metadata("DC", "creator")[0][1]["opf:role"] == "aut"
    assert len(b.toc[0].children) == 1
    assert repr(entry) == "TocEntry(title='p', href='')"


def test_indexes_lead_to_the_last_item_with_an_id_or_href():
    b = EpubBook()
    b.add_item_raw("a", "one.xhtml", "t", b"1", 9)
    b.add_item_raw("a", "two.xhtml", "t", b"2", 9)
    b.add_item_raw("b", "one.xhtml", "t", b"3", 9)
    assert b.get_item_with_id("a").get_content() == b"2"
    assert b.get_item_with_href("one.xhtml").get_content() == b"3"
    assert len(b.get_items()) == 3
    assert b.get_items()[0] is not b.get_items()[0]


@pytest.mark.parametrize("item_type, properties, stored", [
    (0, None, 0), (12, None, 0), (255, None, 0), (11, None, 11),
    (9, "nav", 4), (9, "cover-image", 10), (9, "cover-image nav", 4), (1, "navigation", 4),
    (9, "", 9), (5, "scripted", 5),
])
def test_add_item_raw_type_rule(item_type, properties, stored):
    b = EpubBook()
    b.add_item_raw("x", "x", "image/png", b"", item_type, properties)
    assert b.get_items()[0].get_type() == stored


@pytest.mark.parametrize("file_name, media_type", [
    ("images/Cover.JPG", "image/jpeg"), ("c.jpeg", "image/jpeg"), ("c.PNG", "image/png"), ("png", "image/png"),
    ("cover", "application/octet-stream"), ("cover.", "application/octet-stream"),
    ("a.tar.gz", "application/octet-stream"), ("x.webp", "image/webp"), ("x.SVG", "image/svg+xml"),
    ("x.woff2", "font/woff2"), ("x.xhtml", "application/xhtml+xml"), ("x.ncx", "application/x-dtbncx+xml"),
    ("x.K", "application/octet-stream"),
    # U+212A KELVIN SIGN lower-cases to "k": not an extension of the table either way.
    ("x.\u212a", "application/octet-stream"),
    # U+0130 lower-cases to "i" + U+0307, so this is no "ico"-like match; "\u0130" alone stays unknown.
    ("x.HTM", "application/xhtml+xml"),
])
def test_set_cover_media_types(file_name, media_type):
    b = EpubBook()
    b.set_cover(file_name, [1, 2])
    item = b.get_items()[0]
    assert (item.get_id(), item.get_name(), item.get_media_type(), item.get_type(), item.get_content()) == (
        "cover-image", file_name, media_type, 10, b"\x01\x02")


def test_set_cover_twice_repeats_item_and_entry_and_validate_reports_it():
    b = EpubBook()
    b.set_identifier("i")
    b.set_title("t")
    b.set_language("l")
    b._set_spine_from_entries([("ch", True)])
    b.set_cover("c.png", b"1")
    b.set_cover("c.png", b"2")
    assert b.get_metadata("OPF", "cover") == [("cover-image", {}), ("cover-image", {})]
    assert b.get_item_with_id("cover-image").get_content() == b"2"
    assert b.validate() == [
        "Spine references item 'ch' which is not in the manifest",
        "Duplicate item ID: 'cover-image'",
        "Duplicate item href: 'c.png'",
        "No navigation item (NCX or Nav document) found",
    ]


def test_validate_orders_repeats_and_counts_each_occurrence():
    b = EpubBook()
    b.set_identifier("")
    b.set_title("")
    b.set_language("")
    b._set_spine_from_entries([("gone", True), ("a", True), ("gone", False)])
    for i, id_ in enumerate(["a", "b", "a", "b", "a"]):
        b.add_item_raw(id_, f"h{i % 2}", "t", b"", 9)
    b.add_item_raw("n", "nav.xhtml", "application/xhtml+xml", b"", 9, "nav")
    assert b.validate() == [
        "Spine references item 'gone' which is not in the manifest",
        "Spine references item 'gone' which is not in the manifest",
        "Duplicate item ID: 'a'", "Duplicate item ID: 'b'", "Duplicate item ID: 'a'",
        "Duplicate item href: 'h0'", "Duplicate item href: 'h1'", "Duplicate item href: 'h0'",
    ]
    result = b.validate()
    result.clear()
    assert len(b.validate()) == 8


@pytest.mark.parametrize("content, text", [
    (b"<p>Hello</p>\n\n<p>World</p>", "Hello World"),
    (b"<p>a > b</p>", "a b"),
    (b"<p>keep</p><p>this <b>and never closed", "keepthis and never closed"),
    (b"<p>before</p><span", "before"),
    (b"<p>Tom &amp; Jerry</p>", "Tom &amp; Jerry"),
    (b"<html>\n <body> <br/> </body>\n</html>", ""),
    (b"<b>joined</b><i>words</i>", "joinedwords"),
    (b"wo\xffrd", "wo\ufffdrd"),
    ("a\u00a0b\u3000c".encode(), "a b c"),
    (b"<!-- c --><script>x = 1</script>", "x = 1"),
    (b"", ""),
])
def test_get_text_strips_tags_and_folds_white_space(content, text):
    b = EpubBook()
    b.add_item_raw("d", "d.xhtml", "application/xhtml+xml", content, 9)
    b.add_item_raw("n", "toc.ncx", "application/x-dtbncx+xml", content, 4)
    assert [i.get_text() for i in b.get_items()] == [text, text]


def test_get_text_is_none_for_other_types():
    b = EpubBook()
    b.add_item_raw("i", "i.png", "image/png", b"<p>x</p>", 1)
    assert b.get_items()[0].get_text() is None


def test_item_repr_is_unescaped():
    b = EpubBook()
    b.add_item_raw("it's", "a\\b", "t", b"", 3)
    assert repr(b.get_items()[0]) == "EpubItem(id='it's', href='a\\b', type=3)"


def test_items_outlive_their_book():
    b = full_book()
    items = b.get_items()
    del b
    gc.collect()
    assert items[9].get_content() == b"\x09" * 3
    assert items[12].get_name() == "images/cover.png"


def test_context_manager_returns_the_book_and_propagates_exceptions():
    b = EpubBook()
    with b as bound:
        assert bound is b
    with pytest.raises(KeyError):
        with EpubBook():
            raise KeyError("inside")
    assert b.__exit__(None, None, None) is False
    b.set_title("still usable")


def test_spine_replacement_and_empty_inputs():
    b = full_book()
    b._set_spine_from_entries([])
    b._set_toc_from_entries([])
    assert b.get_spine() == [] and b.toc == []
    assert "Spine is empty \u2014 at least one content document is required" in b.validate()


def test_deep_tables_of_contents_do_not_use_the_c_stack():
    # Built iteratively and copied, read and dropped in a thread with a small
    # stack: a recursive copy or destructor would overflow it.
    code = textwrap.dedent("""
        import threading
        from _vellory import EpubBook, TocEntry
        depth = 3000
        leaf = TocEntry("leaf", "")
        chain = leaf
        for i in range(depth):
            chain = TocEntry(str(i), "", [chain])
        result = []
        def work():
            b = EpubBook()
            for _ in range(3):
                b._set_toc_from_entries([chain])
            node, n = b.toc[0], 0
            while node.children:
                node, n = node.children[0], n + 1
            result.append(n)
            del b
        threading.stack_size(64 * 1024)
        t = threading.Thread(target=work)
        t.start(); t.join()
        print(result[0])
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "3000"
