"""Every corpus book reads the same four ways (bytes or path, eager or lazy),
and agrees with a plain reading through zipfile and ElementTree."""
import posixpath
import urllib.parse
import xml.etree.ElementTree as ET
import zipfile

import pytest

import _vellory
from conftest import CORPUS, corpus_params, needs_corpus
from test_read_builder import toc_tree

OPF = "{http://www.idpf.org/2007/opf}"
DC = "{http://purl.org/dc/elements/1.1/}"
CONTAINER = "{urn:oasis:names:tc:opendocument:xmlns:container}"


def resolve(base, href):
    pieces = [p for p in base.split("/") if p]
    for p in href.split("/"):
        if p in ("", "."):
            continue
        if p == "..":
            if pieces:
                pieces.pop()
        else:
            pieces.append(p)
    return "/".join(pieces)


def decode_pieces(path):
    """Each piece with its %XX escapes decoded, unless that is not UTF-8 or gives "/", NUL, "." or ".."."""
    pieces = []
    for piece in path.split("/"):
        try:
            decoded = urllib.parse.unquote_to_bytes(piece).decode("utf-8")
        except UnicodeDecodeError:
            decoded = piece
        pieces.append(piece if "/" in decoded or "\0" in decoded or decoded in (".", "..") else decoded)
    return "/".join(pieces)


class Control:
    """What zipfile and ElementTree say about one book."""

    def __init__(self, path):
        self.zip = zipfile.ZipFile(path)
        self.names = set(self.zip.namelist())
        container = ET.fromstring(self.zip.read("META-INF/container.xml"))
        self.opf_path = container.find(f".//{CONTAINER}rootfile").get("full-path")
        self.base = self.opf_path.rpartition("/")[0] + "/" if "/" in self.opf_path else ""
        root = ET.fromstring(self.zip.read(self.opf_path))
        entries = {}
        for el in root.find(f"{OPF}manifest"):
            if el.tag.endswith("}item") and el.get("id") is not None and el.get("href") is not None:
                entries.pop(el.get("id"), None)  # a repeated id moves to its last place
                entries[el.get("id")] = el
        self.manifest = list(entries.values())
        spine = root.find(f"{OPF}spine")
        self.spine = [(r.get("idref"), r.get("linear") != "no") for r in spine if r.get("idref") is not None]
        self.toc_id = spine.get("toc")
        self.metadata_names = set()
        for el in root.find(f"{OPF}metadata"):
            if el.tag.startswith(DC):
                self.metadata_names.add(("DC", el.tag[len(DC):]))
            elif el.tag.endswith("meta"):
                name = el.get("property", el.get("name"))
                if name is not None:
                    self.metadata_names.add(("OPF", name))

    def entry_name(self, href):
        """The exact name, else decoded, else from the root for an href starting with "/"."""
        exact = resolve(self.base, href)
        candidates = [exact, decode_pieces(exact)]
        if href.startswith("/"):
            candidates += [resolve("", href), decode_pieces(resolve("", href))]
        return next((name for name in candidates if name in self.names), None)

    def content(self, href):
        name = self.entry_name(href)
        return b"" if name is None else self.zip.read(name)

    def has_toc_source(self):
        nav = [e for e in self.manifest if "nav" in (e.get("properties") or "")]
        ncx = [e for e in self.manifest if e.get("id") == self.toc_id]
        return any(self.entry_name(e.get("href")) is not None for e in nav + ncx)


def snapshot(book):
    items = [(i.get_id(), i.get_name(), i.get_media_type(), i.get_type(), i.get_content()) for i in book.get_items()]
    return items, book.get_spine(), toc_tree(book.toc)


@pytest.mark.parametrize("path", corpus_params())
def test_corpus_book_reads_alike_four_ways_and_matches_zipfile(path):
    data = path.read_bytes()
    books = [_vellory._read_epub(str(path)), _vellory._read_epub(str(path), lazy=True),
             _vellory._read_epub_bytes(data), _vellory._read_epub_bytes(data, lazy=True)]
    control = Control(path)
    first = snapshot(books[0])
    for book in books[1:]:
        assert snapshot(book) == first
    for ns, name in control.metadata_names:
        values = [b.get_metadata(ns, name) for b in books]
        assert all(v == values[0] for v in values), (ns, name)
    if ("DC", "title") in control.metadata_names:
        assert books[0].get_metadata("DC", "title")

    items, spine, toc = first
    assert [(i, h, m) for i, h, m, _, _ in items] == [
        (e.get("id"), e.get("href"), e.get("media-type", "")) for e in control.manifest]
    for (_, href, _, _, content) in items:
        assert content == control.content(href), href
    assert spine == control.spine
    if control.has_toc_source():
        assert toc, "a book with a navigation document or an NCX has a table of contents"


@needs_corpus
def test_corpus_books_with_absent_media_read_with_empty_items():
    path = CORPUS / "cc-shared-culture.epub"
    book = _vellory._read_epub(str(path), lazy=True)
    absent = [i.get_name() for i in book.get_items() if i.get_content() == b""]
    assert absent == ["video/shared-culture.mp4", "video/shared-culture.webm"]
