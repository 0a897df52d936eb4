"""EpubBook.to_markdown: header and chapter rules, the converter's handling
of bare "&", "<br/>", anchors and empty block elements seen from Python, and
the corpus (the converter against the pure-Python control of
bench/markdown_reference.py, and whole books read from disk)."""
import sys
import zipfile

import pytest

import _vellory
from conftest import ROOT, corpus_params

sys.path.insert(0, str(ROOT / "bench"))
import markdown_reference as reference  # noqa: E402

DOC = 9
HEADER = "# Untitled\n\n**Unknown**\n\n---\n\n"
CORPUS_BOOKS = corpus_params()


def book_of(*items, spine=None, title=None, authors=()):
    """A book with (id, content bytes[, item type]) items; spine defaults to all ids."""
    book = _vellory.EpubBook()
    if title is not None:
        book.set_title(title)
    for author in authors:
        book.add_author(author)
    for item in items:
        item_id, content = item[0], item[1]
        item_type = item[2] if len(item) > 2 else DOC
        book.add_item_raw(item_id, item_id + ".xhtml", "application/xhtml+xml", content, item_type)
    ids = spine if spine is not None else [item[0] for item in items]
    book._set_spine_from_entries([(i, True) if isinstance(i, str) else i for i in ids])
    return book


def convert(xhtml):
    out = book_of(("c", xhtml.encode("utf-8"))).to_markdown()
    assert out.startswith(HEADER)
    return out[len(HEADER):]


@pytest.mark.parametrize("title, authors, expected", [
    ("T", ["A"], "# T\n\n**A**\n\n---\n\n"),
    (None, [], "# Untitled\n\n**Unknown**\n\n---\n\n"),
    ("T", ["First", "Second"], "# T\n\n**First**\n\n---\n\n"),
    ("*Bold* # not a heading", ["_x_"], "# *Bold* # not a heading\n\n**_x_**\n\n---\n\n"),
    ("", [""], "# \n\n****\n\n---\n\n"),
])
def test_header_uses_first_title_and_creator_unescaped(title, authors, expected):
    assert book_of(title=title, authors=authors).to_markdown() == expected


def test_entries_without_document_or_text_add_no_separator():
    book = book_of(
        ("cover", b"<html><body><img src='cover.jpg'/></body></html>"),
        ("c1", b"<body><h1>One</h1></body>"),
        ("pic", b"<p>image bytes</p>", 1),
        ("nav", b"<p>nav</p>", 4),
        ("c2", b"<body><p>Two</p></body>"),
        spine=["cover", "pic", "c1", "nowhere", "nav", ("c1", False), "c2"])
    assert book.to_markdown() == HEADER + "# One\n\n---\n\n# One\n\n---\n\nTwo"


def test_later_document_with_same_id_is_converted():
    book = book_of(("c", b"<p>old</p>"), ("c", b"<p>new</p>"), spine=["c"])
    assert book.to_markdown() == HEADER + "new"


def test_invalid_utf8_becomes_replacement_characters():
    assert book_of(("c", b"<p>caf\xe9 \xf0\x9f\x98</p>")).to_markdown() == HEADER + "caf\ufffd \ufffd"


@pytest.mark.parametrize("xhtml, expected", [
    # Bare ampersands stay literal; only a name ended by ";" is a reference.
    ("AT&T is here", "AT&T is here"),
    ("AT&T is here today", "AT&T is here today"),
    ("Tom & <b>Jerry</b>", "Tom & **Jerry**"),
    ("&copy", "&copy"),
    ("&copy; &amp;lt; &;", "&copy; &lt; &;"),
    # The XHTML form of empty elements.
    ("a<br/>b<hr/>c", "a\nb\n---\n\nc"),
    # "]" only closes a link.
    ('<a id="p5">text</a> and <a href="n.xhtml#5">note</a>', "text and [note](n.xhtml#5)"),
    ("<a href='x'>y</a>", "[y](x)"),
    # An empty anchor element closes its link at once.
    ('<a href="a">A</a><a href="a"/> <a href="b">B</a>', "[A](a)[](a) [B](b)"),
    # Kept on purpose.
    ('<a href="x">[1]</a>', "[[1](x)]"),
    ("<p>a</p>\n\n\n\n<p>b</p>", "a\n\nb"),
    ("<h2 id='x'>Title</h2><p>Text</p>", "## Title\n\nText"),
    ("&#xA0;x&#160;y", "x y"),
])
def test_converter_through_the_book(xhtml, expected):
    assert convert(xhtml) == expected


EMPTY_TAGS = [f"h{level}" for level in range(1, 7)] + ["li", "blockquote"]
EMPTY_FORMS = [("<{}/>", "<{}></{}>"), ("<{} />", "<{} ></{}>"),
               ('<{} id="a"/>', '<{} id="a"></{}>'), ("<{} class='c' id=\"a\" />", "<{} class='c' id=\"a\" ></{}>"),
               ("<{}\n  id='a'\n/>", "<{}\n  id='a'\n></{}>")]
# Later blocks that an element left open would change: a paragraph, a line
# break, a heading and a list item; once at the top, once inside an item.
AFTER_EMPTY = "\n<p>Para</p>\n<p>L1<br/>L2</p>\n<h3>Next</h3>\n<ul><li>Item</li></ul>"


@pytest.mark.parametrize("tag", EMPTY_TAGS)
@pytest.mark.parametrize("empty, with_end_tag", EMPTY_FORMS, ids=[empty.format("x") for empty, _ in EMPTY_FORMS])
@pytest.mark.parametrize("before", ["", "<p>Before</p>", "<li>"])
def test_empty_element_converts_as_its_end_tag_form(tag, empty, with_end_tag, before):
    got = convert(before + empty.format(tag) + AFTER_EMPTY)
    assert got == convert(before + with_end_tag.format(tag, tag) + AFTER_EMPTY)
    assert got.endswith("\n\nPara\n\nL1\nL2\n\n### Next\n\n- Item"), got


def _documents(epub_path):
    with zipfile.ZipFile(epub_path) as archive:
        for name in archive.namelist():
            if name.lower().endswith((".xhtml", ".html", ".htm")):
                yield name, archive.read(name)


@pytest.mark.parametrize("epub", CORPUS_BOOKS, ids=lambda p: p.stem)
def test_corpus_documents_match_the_python_control(epub):
    docs = list(_documents(epub))
    book = _vellory.EpubBook()
    for i, (_, data) in enumerate(docs):
        book.add_item_raw(f"d{i}", f"d{i}.xhtml", "application/xhtml+xml", data, DOC)
    book._set_spine_from_entries([(f"d{i}", True) for i in range(len(docs))])
    expected = reference.book_to_markdown(
        "Untitled", "Unknown", [data.decode("utf-8", "replace") for _, data in docs])
    got = book.to_markdown()
    if got != expected:
        for name, data in docs:  # name the first document that differs
            one = _vellory.EpubBook()
            one.add_item_raw("d", "d.xhtml", "application/xhtml+xml", data, DOC)
            one._set_spine_from_entries([("d", True)])
            want = reference.xhtml_to_markdown(data.decode("utf-8", "replace"))
            assert one.to_markdown()[len(HEADER):] == want, name
    assert got == expected


def reference_of(book):
    """The Markdown of a book by the Python control, from the book's own model."""
    def first(name, default):
        values = book.get_metadata("DC", name)
        return values[0][0] if values else default
    documents = {item.get_id(): item for item in book.get_items() if item.get_type() == DOC}
    chapters = [documents[idref].get_content().decode("utf-8", "replace")
                for idref, _ in book.get_spine() if idref in documents]
    return reference.book_to_markdown(first("title", "Untitled"), first("creator", "Unknown"), chapters)


@pytest.mark.parametrize("epub", CORPUS_BOOKS, ids=lambda p: p.stem)
def test_corpus_books_convert_cleanly(epub):
    book = _vellory._read_epub(str(epub))
    md = book.to_markdown()
    assert "\0" not in md
    assert md.count("![") == md.count("\\!["), "a link reads as an image"
    assert md == reference_of(book)
    lazy = _vellory._read_epub(str(epub), lazy=True)
    assert lazy.to_markdown() == md


TOKENS = ["<a href='x'>", '<a href="y">', "</a>", "<a name='n'>", '<a href="z"/>', "<a/>", "&amp;", "&",
          "&#x41;", "&#0;", "&#+65;", "&lt;", "&copy;", "&;", "&nbsp;", "AT&T", "<br/>", "<br>", "</br>",
          "<hr/>", "<p>", "</p>", "<p/>", "<div>", "<h2>", "</h2>", "<li>", "</li>", "<blockquote>",
          "<b>", "</B>", "<em>", "<body class='c'>", "</body>", "<", ">", "[", "]", "\0", "HREF:", " ",
          "  ", "\t", "\n", "\n\n\n", "\u00a0", "\u3000", "\u0085", "\u200b", "\u00e9", "\u0130", "x",
          "word", ";", "#", "abcdefghijk", "\r\n", "!", "<h1>", "</h1>", "</blockquote>", "<ul>", "</div>",
          "&#10;", "<p class='c'>", "<h3/>", "<li />", "<blockquote id='q'/>", "\\", "&#92;"]


def test_random_documents_match_the_python_control():
    import random
    rng = random.Random(20261215)
    for _ in range(400):
        text = "".join(rng.choice(TOKENS) for _ in range(rng.randint(0, 40)))
        assert convert(text) == reference.xhtml_to_markdown(text), repr(text)
