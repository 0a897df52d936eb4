"""Writing books: the checks and their order, the archive's entries and their
ZIP fields, the generated package document, navigation document and NCX, and
the entry names items get. Written archives are read back with Python's
zipfile and with our own reader."""
import io
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

import pytest

import _vellory
from _vellory import EpubBook, TocEntry
from test_read_builder import epub, item, package

XHTML = "application/xhtml+xml"
NCX = "application/x-dtbncx+xml"
MODIFIED = re.compile(r'    <meta property="dcterms:modified">\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ</meta>')


def ready(book=None, spine=("c1",)):
    """`book` (a new one by default) with identifier, title, language and a spine
    (spine=None keeps the book's own)."""
    book = book or EpubBook()
    book.set_identifier("urn:x:1")
    book.set_title("T")
    book.set_language("en")
    if spine is not None:
        book._set_spine_from_entries([(idref, True) for idref in spine])
    return book


def archive_of(book):
    return zipfile.ZipFile(io.BytesIO(_vellory._write_epub_bytes(book)))


def opf_lines(book):
    return archive_of(book).read("EPUB/content.opf").decode().split("\n")


def metadata_lines(book):
    """The lines between the metadata tags, without the generated modification time."""
    lines = opf_lines(book)
    start, end = lines.index(next(l for l in lines if l.startswith("  <metadata"))), lines.index("  </metadata>")
    return [l for l in lines[start + 1:end] if not MODIFIED.fullmatch(l)]


def read_book(metadata="", manifest="", spine="", version="3.0", files=()):
    """A book read from a package document made of the given sections."""
    return _vellory._read_epub_bytes(epub(package(metadata, manifest, spine, version), files))


def epub2_book():
    """A book read from an EPUB 2 package document, ready to write."""
    return ready(read_book(version="2.0"))


# ---------------------------------------------------------------- checks

@pytest.mark.parametrize("setup, message", [
    (lambda b: None, "Book must have an identifier set"),
    (lambda b: b.set_identifier("i"), "Book must have a title set"),
    (lambda b: (b.set_identifier("i"), b.set_title("")), "Book must have a language set"),
    (lambda b: (b.set_identifier(""), b.set_title(""), b.set_language("")),
     "Book must have at least one spine entry"),
    (lambda b: (b.set_language("en"), b._set_spine_from_entries([("x", True)])),
     "Book must have an identifier set"),
])
def test_checks_come_in_order_and_leave_an_existing_file_untouched(tmp_path, setup, message):
    book = EpubBook()
    setup(book)
    with pytest.raises(ValueError, match=f"^{message}$"):
        _vellory._write_epub_bytes(book)
    target = tmp_path / "book.epub"
    target.write_bytes(b"old")
    with pytest.raises(ValueError, match=f"^{message}$"):
        _vellory._write_epub(str(target), book)
    assert target.read_bytes() == b"old"
    assert os.listdir(tmp_path) == ["book.epub"]


def test_empty_values_pass_the_checks_and_spine_idrefs_are_not_looked_at():
    book = EpubBook()
    book.set_identifier("")
    book.set_title("")
    book.set_language("")
    book._set_spine_from_entries([("no-such-item", True)])
    assert archive_of(book).testzip() is None


def test_argument_conversions_and_io_errors(tmp_path):
    book = ready()
    with pytest.raises(TypeError, match="argument 'path'"):
        _vellory._write_epub(tmp_path / "x.epub", book)
    with pytest.raises(TypeError, match="argument 'book'"):
        _vellory._write_epub(str(tmp_path / "x.epub"), "not a book")
    with pytest.raises(TypeError, match="argument 'book'"):
        _vellory._write_epub_bytes(None)
    with pytest.raises(ValueError, match=r"^IO error: .*\(os error 2\)$"):
        _vellory._write_epub(str(tmp_path / "missing" / "x.epub"), book)
    with pytest.raises(ValueError, match=r"^IO error: Is a directory \(os error 21\)$"):
        _vellory._write_epub(str(tmp_path), book)
    with pytest.raises(ValueError, match="^IO error: file name contained an unexpected NUL byte$"):
        _vellory._write_epub(str(tmp_path / "a\0b"), book)

    class Sub(EpubBook):
        pass
    assert zipfile.ZipFile(io.BytesIO(_vellory._write_epub_bytes(ready(Sub())))).testzip() is None


# ---------------------------------------------------------------- archive layout

def first_case_book():
    book = ready()
    book.add_item_raw("c1", "text/c1.xhtml", XHTML, b"<html/>", 9)
    book.add_item_raw("css", "style.css", "text/css", b"body {}", 2)
    return book


def parse_archive(data):
    """(local headers, central records, end record) parsed from the raw bytes."""
    end_at = data.rindex(b"PK\x05\x06")
    _, _, _, count, _, dir_size, dir_offset, comment_len = struct.unpack_from("<IHHHHIIH", data, end_at)
    central, at = [], dir_offset
    for _ in range(count):
        fields = struct.unpack_from("<IHHHHHHIIIHHHHHII", data, at)
        name_len, extra_len, comment = fields[10], fields[11], fields[12]
        name = data[at + 46:at + 46 + name_len].decode()
        central.append(dict(zip(
            ["sig", "made_by", "needed", "flags", "method", "time", "date", "crc", "csize", "usize",
             "name_len", "extra_len", "comment_len", "disk", "internal", "external", "offset"], fields), name=name))
        at += 46 + name_len + extra_len + comment
    local = []
    for record in central:
        fields = struct.unpack_from("<IHHHHHIIIHH", data, record["offset"])
        local.append(dict(zip(["sig", "needed", "flags", "method", "time", "date", "crc", "csize", "usize",
                               "name_len", "extra_len"], fields)))
    return local, central, dict(count=count, comment_len=comment_len, dir_offset=dir_offset, dir_size=dir_size,
                                end=end_at, size=len(data))


def test_entries_their_order_and_every_zip_field():
    data = _vellory._write_epub_bytes(first_case_book())
    z = zipfile.ZipFile(io.BytesIO(data))
    assert z.namelist() == ["mimetype", "META-INF/container.xml", "EPUB/content.opf",
                            "EPUB/text/c1.xhtml", "EPUB/style.css", "EPUB/nav.xhtml"]
    assert z.testzip() is None
    assert data[:4] == b"PK\x03\x04" and data[38:58] == b"application/epub+zip"
    local, central, end = parse_archive(data)
    assert end["comment_len"] == 0 and end["end"] + 22 == end["size"]
    assert end["dir_offset"] + end["dir_size"] == end["end"]
    for i, (l, c) in enumerate(zip(local, central)):
        stored = i == 0
        assert (c["method"], l["method"]) == ((0, 0) if stored else (8, 8))
        assert (c["needed"], l["needed"]) == ((10, 10) if stored else (20, 20))
        assert c["made_by"] == (0x030A if stored else 0x0314)
        assert c["flags"] == l["flags"] == 0
        assert c["time"] == l["time"] == 0 and c["date"] == l["date"] == 0x0021
        assert (l["crc"], l["csize"], l["usize"]) == (c["crc"], c["csize"], c["usize"])
        assert c["external"] == 0x81A40000 and c["internal"] == 0
        assert c["extra_len"] == l["extra_len"] == c["comment_len"] == 0
    for info in z.infolist():
        assert info.date_time == (1980, 1, 1, 0, 0, 0)
        assert info.external_attr >> 16 == 0o100644
        assert info.create_system == 3 and info.extra == b"" and info.comment == b""
        assert info.flag_bits & 0x08 == 0  # no data descriptor
    assert z.read("mimetype") == b"application/epub+zip"
    assert z.read("EPUB/style.css") == b"body {}"
    container = z.read("META-INF/container.xml")
    assert len(container) == 250 and container.endswith(b"</container>")


def test_a_non_ascii_name_sets_the_utf8_flag():
    book = ready()
    book.add_item_raw("c1", "text/ch\u00e9.xhtml", XHTML, b"x", 9)
    _, central, _ = parse_archive(_vellory._write_epub_bytes(book))
    assert {c["name"]: c["flags"] for c in central}["EPUB/text/ch\u00e9.xhtml"] == 0x0800
    assert {c["name"]: c["flags"] for c in central}["EPUB/content.opf"] == 0


HAS_UNZIP = shutil.which("unzip") is not None


def unzip_extracts(data, tmp_path):
    """With `unzip` installed: it tests the archive without error and extracts
    every entry to a file of the entry's own bytes (a name that is empty or
    the folder of another entry would make it overwrite an entry or stop)."""
    if not HAS_UNZIP:
        return
    path, out = tmp_path / "unzip-me.epub", tmp_path / "unzipped"
    path.write_bytes(data)
    result = subprocess.run(["unzip", "-t", str(path)], capture_output=True, text=True)
    assert result.returncode == 0 and "No errors detected" in result.stdout, result.stdout + result.stderr
    result = subprocess.run(["unzip", "-q", str(path), "-d", str(out)], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    z = zipfile.ZipFile(io.BytesIO(data))
    for name in z.namelist():
        assert (out / name).read_bytes() == z.read(name), name
    path.unlink()
    shutil.rmtree(out)


@pytest.mark.skipif(not HAS_UNZIP, reason="unzip is not installed")
def test_unzip_tests_and_extracts_the_archive(tmp_path):
    path = tmp_path / "b.epub"
    _vellory._write_epub(str(path), first_case_book())
    unzip_extracts(path.read_bytes(), tmp_path)


@pytest.mark.parametrize("version, nav", [("3.0", True), ("", True), ("3.1", True), ("1.0", True),
                                          ("2.0", False), ("2.1", False), ("20", False)])
def test_the_version_decides_the_added_navigation_document(version, nav):
    book = ready(read_book(version=version))
    names = archive_of(book).namelist()
    assert ("EPUB/nav.xhtml" in names) == nav
    assert opf_lines(book)[1].split('version="')[1].startswith("3.0" if nav else "2.0")


@pytest.mark.parametrize("hrefs, error", [
    (["content.opf"], "Duplicate filename: EPUB/content.opf"),
    (["a.xhtml", "./a.xhtml"], "Duplicate filename: EPUB/a.xhtml"),
    (["../mimetype"], "Duplicate filename: mimetype"),
    (["../META-INF/container.xml"], "Duplicate filename: META-INF/container.xml"),
    (["nav.xhtml"], "Duplicate filename: EPUB/nav.xhtml"),  # meets the added navigation document
    (["a b.xhtml", "a%20b.xhtml"], "Duplicate filename: EPUB/a b.xhtml"),  # names compare decoded
    (["x/../a.xhtml", "a.xhtml#frag", "a.xhtml"], "Duplicate filename: EPUB/a.xhtml"),
    # Names that are empty, or a file where another entry needs a folder:
    # extraction tools would overwrite an earlier entry or stop.
    ([".."], "Empty file name for href: .."),
    (["a/../.."], "Empty file name for href: a/../.."),
    (["ok.xhtml", "../EPUB/.."], "Empty file name for href: ../EPUB/.."),
    ([""], "File name used as a folder: EPUB (by EPUB/content.opf)"),
    (["."], "File name used as a folder: EPUB (by EPUB/content.opf)"),
    (["../META-INF"], "File name used as a folder: META-INF (by META-INF/container.xml)"),
    (["s.xhtml", "s.xhtml/b.png"], "File name used as a folder: EPUB/s.xhtml (by EPUB/s.xhtml/b.png)"),
    (["s.xhtml/b.png", "s.xhtml-2", "s.xhtml"], "File name used as a folder: EPUB/s.xhtml (by EPUB/s.xhtml/b.png)"),
    (["a/b/c", "a/b", "a"], "File name used as a folder: EPUB/a/b (by EPUB/a/b/c)"),  # first folder in entry order
    (["nav.xhtml/x.png"], "File name used as a folder: EPUB/nav.xhtml (by EPUB/nav.xhtml/x.png)"),
])
def test_refused_entry_names_fail_the_write_before_anything_is_written(tmp_path, hrefs, error):
    book = ready()
    for i, href in enumerate(hrefs):
        book.add_item_raw(f"i{i}", href, "text/plain", b"x", 0)
    message = f"^ZIP error: invalid Zip archive: {re.escape(error)}$"
    with pytest.raises(ValueError, match=message):
        _vellory._write_epub_bytes(book)
    target = tmp_path / "b.epub"
    target.write_bytes(b"old")
    with pytest.raises(ValueError, match=message):
        _vellory._write_epub(str(target), book)
    assert target.read_bytes() == b"old" and os.listdir(tmp_path) == ["b.epub"]


@pytest.mark.parametrize("href, name", [
    ("text/ch1.xhtml", "EPUB/text/ch1.xhtml"),
    ("../style.css", "style.css"),
    ("../../../up.css", "up.css"),
    ("/img/a.png", "EPUB/img/a.png"),
    ("a/b:c.xhtml", "EPUB/a/b:c.xhtml"),      # a colon after a "/" is no scheme
    ("1http:x.xhtml", "EPUB/1http:x.xhtml"),  # nor one after a leading digit
    ("a.xhtml#frag", "EPUB/a.xhtml#frag"),
    ("My%20File.xhtml", "EPUB/My File.xhtml"),
    ("text/%C3%A91.xhtml", "EPUB/text/\u00e91.xhtml"),
    ("a%2Fb.xhtml", "EPUB/a%2Fb.xhtml"),      # decoding would split the piece
    ("%2E%2E/x.xhtml", "EPUB/%2E%2E/x.xhtml"),  # ... or climb
    ("a%00.xhtml", "EPUB/a%00.xhtml"),
    ("a%FF.xhtml", "EPUB/a%FF.xhtml"),        # not UTF-8
    ("a\x01b.xhtml", "EPUB/a\ufffdb.xhtml"),  # as the package document carries it
    # An item holding content is written whatever its href looks like, URLs included.
    ("part:2.xhtml", "EPUB/part:2.xhtml"),
    ("img:3.png", "EPUB/img:3.png"),
    ("http://example.org/a.mp3", "EPUB/http:/example.org/a.mp3"),
    ("HTTPS://example.org/v.mp4?x=1#t", "EPUB/HTTPS:/example.org/v.mp4?x=1#t"),
    ("x-my.scheme+1:thing/y", "EPUB/x-my.scheme+1:thing/y"),
])
def test_item_entry_names_and_the_reader_finds_them_again(tmp_path, href, name):
    book = ready()
    book.add_item_raw("i", href, "text/plain", b"content", 0)
    data = _vellory._write_epub_bytes(book)
    assert name in zipfile.ZipFile(io.BytesIO(data)).namelist()
    unzip_extracts(data, tmp_path)
    again = _vellory._read_epub_bytes(data)
    assert again.get_item_with_id("i").get_content() == b"content"
    assert again.get_item_with_id("i").get_name() == href.replace("\x01", "\ufffd")


def test_items_read_with_a_colon_in_their_href_keep_their_content(tmp_path):
    metadata = ('<dc:identifier id="u">urn:x:1</dc:identifier><dc:title>T</dc:title>'
                '<dc:language>en</dc:language>')
    manifest = item("p2", "part:2.xhtml") + item("i3", "img:3.png", "image/png") + item("c1", "c1.xhtml")
    files = [("OEBPS/part:2.xhtml", "<html>2</html>"), ("OEBPS/img:3.png", b"\x89PNG"),
             ("OEBPS/c1.xhtml", "<html>1</html>")]
    opf = package(metadata, manifest, '<itemref idref="c1"/><itemref idref="p2"/>',
                  root_attrs='unique-identifier="u"')
    book = _vellory._read_epub_bytes(epub(opf, files))
    contents = [(i.get_name(), i.get_content()) for i in book.get_items()]
    assert contents == [("part:2.xhtml", b"<html>2</html>"), ("img:3.png", b"\x89PNG"), ("c1.xhtml", b"<html>1</html>")]
    data = _vellory._write_epub_bytes(book)
    again = [(i.get_name(), i.get_content()) for i in _vellory._read_epub_bytes(data).get_items()]
    assert again[:3] == contents
    unzip_extracts(data, tmp_path)


def test_remote_resources_stay_in_the_manifest_without_an_entry(tmp_path):
    book = ready()
    remote = {"a": "http://example.org/a.mp3", "v": "https://example.org/v.mp4?x=1#t",
              "f": "HTTPS://fonts.example.org/f.woff2", "s": "x-my.scheme+1:thing/y"}
    for id, href in remote.items():
        book.add_item_raw(id, href, "audio/mpeg", b"", 8)
    book.add_item_raw("c1", "c1.xhtml", XHTML, b"<html/>", 9)
    data = _vellory._write_epub_bytes(book)
    assert zipfile.ZipFile(io.BytesIO(data)).namelist() == [
        "mimetype", "META-INF/container.xml", "EPUB/content.opf", "EPUB/c1.xhtml", "EPUB/nav.xhtml"]
    lines = zipfile.ZipFile(io.BytesIO(data)).read("EPUB/content.opf").decode().split("\n")
    for id, href in remote.items():
        assert f'    <item id="{id}" href="{href}" media-type="audio/mpeg"/>' in lines
    again = _vellory._read_epub_bytes(data)
    assert [(i.get_name(), i.get_content()) for i in again.get_items()][:4] == [(h, b"") for h in remote.values()]
    unzip_extracts(data, tmp_path)


# ---------------------------------------------------------------- generated content

def test_empty_ncx_and_navigation_items_get_generated_documents_built_once():
    book = ready()
    book._set_toc_from_entries([TocEntry("One", "c1.xhtml")])
    book.add_item_raw("ncx1", "toc.ncx", NCX, b"", 0)
    book.add_item_raw("ncx2", "other.ncx", NCX, b"", 4)
    book.add_item_raw("nav", "toc.xhtml", XHTML, b"", 4)
    book.add_item_raw("doc", "empty.xhtml", XHTML, b"", 9)
    book.add_item_raw("kept", "kept.ncx", NCX, b"<ncx>own</ncx>", 4)
    z = archive_of(book)
    assert z.read("EPUB/toc.ncx") == z.read("EPUB/other.ncx")
    assert b'<content src="c1.xhtml"/>' in z.read("EPUB/toc.ncx")
    assert b'<li><a href="c1.xhtml">One</a></li>' in z.read("EPUB/toc.xhtml")
    assert z.read("EPUB/empty.xhtml") == b""
    assert z.read("EPUB/kept.ncx") == b"<ncx>own</ncx>"
    assert "EPUB/nav.xhtml" not in z.namelist()   # the book has a navigation document item
    assert '  <spine toc="ncx1">' in opf_lines(book)
    # The items themselves stay empty.
    assert book.get_item_with_id("ncx1").get_content() == b""


def test_navigation_items_with_content_keep_it_even_after_the_toc_changes():
    book = read_book(
        manifest=item("nav", "nav.xhtml", properties="nav") + item("c1", "c1.xhtml"),
        spine='<itemref idref="c1"/>',
        files=[("OEBPS/nav.xhtml", '<html xmlns="http://www.w3.org/1999/xhtml"><body><nav>'
                '<ol><li><a href="c1.xhtml">Old</a></li></ol></nav></body></html>'),
               ("OEBPS/c1.xhtml", "<html/>")])
    ready(book)
    book._set_toc_from_entries([TocEntry("New", "c1.xhtml")])
    z = archive_of(book)
    assert b">Old<" in z.read("EPUB/nav.xhtml")
    assert z.namelist().count("EPUB/nav.xhtml") == 1


def test_a_lazily_read_book_is_loaded_on_the_way():
    data = epub(package("", item("c1", "c1.xhtml") + item("gone", "missing.png", "image/png"),
                        '<itemref idref="c1"/>'),
                files=[("OEBPS/c1.xhtml", "<html>chapter</html>")])
    book = ready(_vellory._read_epub_bytes(data, lazy=True))
    z = archive_of(book)
    assert z.read("EPUB/c1.xhtml") == b"<html>chapter</html>"
    assert z.read("EPUB/missing.png") == b""
    assert book.get_item_with_id("c1").get_content() == b"<html>chapter</html>"


def test_writing_twice_gives_the_same_bytes_apart_from_the_modification_time():
    book = first_case_book()
    book.add_author("A", role="aut")
    book.add_metadata("DC", "subject", "S", {"xml:lang": "en"})
    book.add_metadata("OPF", "rendition:layout", "reflowable")
    one, two = _vellory._write_epub_bytes(book), _vellory._write_epub_bytes(book)
    strip = lambda d: MODIFIED.sub("", zipfile.ZipFile(io.BytesIO(d)).read("EPUB/content.opf").decode())
    assert strip(one) == strip(two)
    z1, z2 = zipfile.ZipFile(io.BytesIO(one)), zipfile.ZipFile(io.BytesIO(two))
    for name in z1.namelist():
        if name != "EPUB/content.opf":
            assert z1.read(name) == z2.read(name)
    book.add_metadata("OPF", "dcterms:modified", "2020-01-01T00:00:00Z")
    assert _vellory._write_epub_bytes(book) == _vellory._write_epub_bytes(book)


# ---------------------------------------------------------------- _write_epub and its file

def test_write_to_a_path_gives_the_same_archive_and_a_new_file_follows_the_umask(tmp_path):
    book = first_case_book()
    book.add_metadata("OPF", "dcterms:modified", "2020-01-01T00:00:00Z")
    old = os.umask(0o027)
    try:
        _vellory._write_epub(str(tmp_path / "b.epub"), book)
    finally:
        os.umask(old)
    assert (tmp_path / "b.epub").read_bytes() == _vellory._write_epub_bytes(book)
    assert (tmp_path / "b.epub").stat().st_mode & 0o777 == 0o640
    assert os.listdir(tmp_path) == ["b.epub"]


def test_replacing_a_file_keeps_its_mode_and_follows_symbolic_links(tmp_path):
    book = first_case_book()
    target = tmp_path / "real.epub"
    target.write_bytes(b"old")
    target.chmod(0o600)
    link = tmp_path / "link.epub"
    link.symlink_to(target)
    _vellory._write_epub(str(link), book)
    assert link.is_symlink()
    assert zipfile.ZipFile(target).testzip() is None
    assert target.stat().st_mode & 0o777 == 0o600
    assert sorted(os.listdir(tmp_path)) == ["link.epub", "real.epub"]


def test_a_fifo_is_written_in_place(tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    reader = subprocess.Popen(["cat", str(fifo)], stdout=subprocess.PIPE)
    _vellory._write_epub(str(fifo), first_case_book())
    out, _ = reader.communicate(timeout=30)
    assert zipfile.ZipFile(io.BytesIO(out)).testzip() is None
    assert os.listdir(tmp_path) == ["pipe"]


def duplicate_book():
    """A book whose write is refused (two items name one entry)."""
    book = first_case_book()
    book.add_item_raw("dup", "style.css", "text/css", b"x", 2)
    return book


def test_targets_with_the_longest_names_are_replaced_whole_or_not_at_all(tmp_path):
    for length in range(240, 256):
        target = tmp_path / ("b" * (length - 5) + ".epub")
        target.write_bytes(b"old")
        with pytest.raises(ValueError, match="Duplicate filename"):
            _vellory._write_epub(str(target), duplicate_book())
        assert target.read_bytes() == b"old" and os.listdir(tmp_path) == [target.name]
        _vellory._write_epub(str(target), first_case_book())
        assert zipfile.ZipFile(target).testzip() is None and os.listdir(tmp_path) == [target.name]
        target.unlink()


AS_NOBODY = r"""
import os, sys, _vellory
book = _vellory.EpubBook()
book.set_identifier("i"); book.set_title("t"); book.set_language("en")
book.add_item_raw("a", "a.xhtml", "application/xhtml+xml", b"<html/>", 9)
if sys.argv[2] == "refused":
    book.add_item_raw("b", "./a.xhtml", "application/xhtml+xml", b"<html/>", 9)
book._set_spine_from_entries([("a", True)])
os.setgid(65534); os.setuid(65534)
try:
    _vellory._write_epub(sys.argv[1], book)
    print("written")
except ValueError as e:
    print(e)
"""


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root, to run the write as an unprivileged user")
def test_a_file_written_in_place_keeps_its_content_when_the_write_is_refused():
    # The unprivileged user may write the file but not its directory, so no new
    # file can be made beside it and it is written in place; a refusal must
    # come before the file is opened.
    folder = pathlib.Path(tempfile.mkdtemp())
    try:
        folder.chmod(0o755)
        target = folder / "b.epub"
        def write(mode):
            result = subprocess.run([sys.executable, "-c", AS_NOBODY, str(target), mode], capture_output=True,
                                    text=True, timeout=60)
            return result.stdout.strip() or result.stderr
        target.write_bytes(b"old")
        target.chmod(0o666)
        assert write("refused") == "ZIP error: invalid Zip archive: Duplicate filename: EPUB/a.xhtml"
        assert target.read_bytes() == b"old" and os.listdir(folder) == ["b.epub"]
        assert write("good") == "written"  # the file was reachable, and is written in place
        assert zipfile.ZipFile(target).testzip() is None and os.listdir(folder) == ["b.epub"]
    finally:
        shutil.rmtree(folder)


@pytest.mark.skipif(os.geteuid() == 0, reason="root may write read-only files")
def test_a_read_only_file_is_not_replaced(tmp_path):
    target = tmp_path / "b.epub"
    target.write_bytes(b"old")
    target.chmod(0o444)
    with pytest.raises(ValueError, match=r"^IO error: Permission denied \(os error 13\)$"):
        _vellory._write_epub(str(target), first_case_book())
    assert target.read_bytes() == b"old"


LARGE_BOOK = r"""
import hashlib, random, sys, _vellory
book = _vellory.EpubBook()
book.set_identifier("urn:x:1"); book.set_title("T"); book.set_language("en")
book.add_metadata("OPF", "dcterms:modified", "2020-01-01T00:00:00Z")
rng = random.Random(7)
words = ["".join(rng.choice("abcdefghij") for _ in range(rng.randint(1, 8))) for _ in range(3000)]
for i in range(40):
    size = rng.choice([1000, 50000, 300000, 900000])
    book.add_item_raw(f"c{i}", f"c{i}.xhtml", "application/xhtml+xml",
                      " ".join(rng.choice(words) for _ in range(size // 5)).encode(), 9)
book.add_item_raw("ncx", "toc.ncx", "application/x-dtbncx+xml", b"", 0)
book.add_item_raw("empty", "empty.xhtml", "application/xhtml+xml", b"", 9)
book._set_spine_from_entries([("c0", True)])
if sys.argv[1] == "duplicate":
    book.add_item_raw("dup", "c3.xhtml", "text/plain", b"x", 0)
    try:
        _vellory._write_epub_bytes(book)
    except ValueError as e:
        print(e)
else:
    print(hashlib.sha256(_vellory._write_epub_bytes(book)).hexdigest())
"""


def test_large_books_give_the_same_bytes_for_any_number_of_threads():
    def run(threads, mode="hash"):
        env = dict(os.environ, VELLORY_NUM_THREADS=str(threads))
        result = subprocess.run([sys.executable, "-c", LARGE_BOOK, mode], env=env, capture_output=True, text=True,
                                timeout=300)
        assert result.returncode == 0, result.stderr
        return result.stdout.strip()
    digests = {threads: run(threads) for threads in (1, 2, 5)}
    assert len(set(digests.values())) == 1, digests
    assert run(3, "duplicate") == "ZIP error: invalid Zip archive: Duplicate filename: EPUB/c3.xhtml"


FULL_DISK = r"""
import os, resource, signal, sys, _vellory
book = _vellory.EpubBook()
book.set_identifier("i"); book.set_title("t"); book.set_language("en")
book.add_item_raw("big", "big.bin", "application/octet-stream", os.urandom(200000), 0)
book._set_spine_from_entries([("big", True)])
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (50000, 50000))
try:
    _vellory._write_epub(sys.argv[1], book)
except ValueError as e:
    print(e)
"""


def test_a_write_that_runs_out_of_room_leaves_the_old_file_and_no_partial_one(tmp_path):
    target = tmp_path / "b.epub"
    target.write_bytes(b"old")
    result = subprocess.run([sys.executable, "-c", FULL_DISK, str(target)], capture_output=True, text=True,
                            timeout=60)
    assert result.stdout.strip() == "IO error: File too large (os error 27)", result.stderr
    assert target.read_bytes() == b"old"
    assert os.listdir(tmp_path) == ["b.epub"]


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full")
def test_a_device_is_written_in_place_and_its_failure_reported():
    with pytest.raises(ValueError, match=r"^ZIP error: i/o error: No space left on device \(os error 28\)$"):
        _vellory._write_epub("/dev/full", first_case_book())


def test_the_added_navigation_item_takes_a_free_id_so_no_item_is_lost():
    book = ready(spine=("nav",))
    book.add_item_raw("nav", "chapter.xhtml", XHTML, b"<html>chapter</html>", 9)
    book.add_item_raw("nav-1", "other.xhtml", XHTML, b"<html>other</html>", 9)
    assert '    <item id="nav-2" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>' in \
        opf_lines(book)
    again = _vellory._read_epub_bytes(_vellory._write_epub_bytes(book))
    assert [(i.get_id(), i.get_name()) for i in again.get_items()] == [
        ("nav", "chapter.xhtml"), ("nav-1", "other.xhtml"), ("nav-2", "nav.xhtml")]
    assert again.get_item_with_id("nav").get_content() == b"<html>chapter</html>"
