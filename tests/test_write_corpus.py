"""Every corpus book, read, written and read again, keeps its items and
contents, spine, table of contents and metadata, apart from what writing
changes on purpose; every written archive passes zipfile's and unzip's checks
and extracts to its entries;
writing a book twice gives the same bytes apart from the modification time."""
import io
import re
import xml.etree.ElementTree as ET
import zipfile

import pytest

import _vellory
from conftest import corpus_params
from test_read_builder import toc_tree
from test_write import unzip_extracts

DC = "{http://purl.org/dc/elements/1.1/}"
MODIFIED = re.compile(rb'<meta property="dcterms:modified">[^<]*</meta>')

# What writing changes on purpose in the metadata of an EPUB 3 book:
# - Dublin Core elements keep only the attributes "id", "dir" and "xml:lang" and
#   the refinements the reader folds into attributes ("opf:role", "opf:file-as",
#   "opf:display-seq", "opf:group-position") and the EPUB 2 style "opf:event"
#   and "opf:scheme"; every other attribute is dropped;
# - an element that carries such a refinement but had no id gets a generated
#   "dc-id-N" one;
# - the first identifier's id becomes the package's unique identifier: its own
#   id when that is a usable name, else "BookId";
# - a generated "dcterms:modified" appears when the book had none;
# - meta entries lose attributes whose keys cannot be written as names (foreign
#   namespaces, read as "ns:..." keys).
KEPT_DC_KEYS = {"id", "dir", "xml:lang", "opf:role", "opf:file-as", "opf:display-seq", "opf:group-position",
                "opf:event", "opf:scheme"}


def expected_dc(name, entries):
    out = []
    for i, (value, attributes) in enumerate(entries):
        kept = {k: v for k, v in attributes.items() if k in KEPT_DC_KEYS}
        if name == "identifier" and i == 0:
            own = attributes.get("id")
            kept["id"] = own if own and re.fullmatch(r"[\w\-.:]+", own) else "BookId"
        out.append((value, kept))
    return out


def without_generated_ids(entries, before):
    """`entries` with the "dc-id-N" ids removed from entries that had no id before."""
    out = []
    for (value, attributes), (_, old) in zip(entries, before):
        if "id" not in old and attributes.get("id", "").startswith("dc-id-"):
            attributes = {k: v for k, v in attributes.items() if k != "id"}
        out.append((value, attributes))
    return out + entries[len(before):]


def metadata_names(opf_bytes):
    names = set()
    root = ET.fromstring(opf_bytes)
    for el in root.iter():
        if el.tag.startswith(DC):
            names.add(("DC", el.tag[len(DC):]))
        elif el.tag.endswith("}meta"):
            name = el.get("property", el.get("name"))
            if name is not None:
                names.add(("OPF", name))
    return names


def package_path(z):
    container = ET.fromstring(z.read("META-INF/container.xml"))
    return next(el.get("full-path") for el in container.iter() if el.tag.endswith("rootfile"))


def fingerprint(data):
    """Every entry's name and CRC-32, and the package document without its modification time."""
    z = zipfile.ZipFile(io.BytesIO(data))
    return ([(i.filename, i.CRC, i.compress_size) for i in z.infolist() if i.filename != "EPUB/content.opf"],
            MODIFIED.sub(b"", z.read("EPUB/content.opf")))


def items(book):
    return [(i.get_id(), i.get_name(), i.get_media_type(), i.get_content()) for i in book.get_items()]


@pytest.mark.parametrize("path", corpus_params())
def test_a_written_book_reads_back_the_same(path, tmp_path):
    book = _vellory._read_epub(str(path))
    data = _vellory._write_epub_bytes(book)
    z = zipfile.ZipFile(io.BytesIO(data))
    assert z.testzip() is None
    again = _vellory._read_epub_bytes(data)

    before, after = items(book), items(again)
    if not any(i.get_type() == 4 and i.get_media_type() == "application/xhtml+xml" for i in book.get_items()):
        assert after[-1][:3] == ("nav", "nav.xhtml", "application/xhtml+xml")
        after = after[:-1]
    assert after == before
    assert again.get_spine() == book.get_spine()
    assert toc_tree(again.toc) == toc_tree(book.toc)

    original = zipfile.ZipFile(path)
    names = metadata_names(original.read(package_path(original))) | metadata_names(z.read("EPUB/content.opf"))
    for ns, name in sorted(names):
        old, new = book.get_metadata(ns, name), again.get_metadata(ns, name)
        if ns == "DC":
            assert without_generated_ids(new, old) == expected_dc(name, old), name
        elif name == "dcterms:modified" and not old:
            assert len(new) == 1
        else:
            assert new == [(v, {k: a for k, a in attrs.items() if not k.startswith("ns:")}) for v, attrs in old], name

    # The same archive from a path, and the same bytes again apart from the modification time.
    _vellory._write_epub(str(tmp_path / "b.epub"), book)
    written = (tmp_path / "b.epub").read_bytes()
    assert fingerprint(written) == fingerprint(data) == fingerprint(_vellory._write_epub_bytes(book))
    unzip_extracts(written, tmp_path)
