"""Reading a publication: the pipeline's errors, its silent fallbacks, the
mimetype warning, where items are found, and lazy loading."""
import gc
import struct
import zipfile

import pytest

import _vellory
from test_read_builder import archive, epub, item, package

CHAPTER = b"<html xmlns='http://www.w3.org/1999/xhtml'><body><p>One</p></body></html>"


def simple_opf(manifest=None, spine='<itemref idref="c1"/>'):
    return package(metadata='<dc:title>T</dc:title>',
                   manifest=manifest if manifest is not None else item("c1", "ch1.xhtml"),
                   spine=spine)


SIMPLE = epub(simple_opf(), [("OEBPS/ch1.xhtml", CHAPTER)])


def read_four_ways(data, tmp_path, **kw):
    """The same archive read from bytes and from a file, eagerly and lazily."""
    path = tmp_path / "book.epub"
    path.write_bytes(data)
    return {
        "bytes": _vellory._read_epub_bytes(data, **kw),
        "bytes-lazy": _vellory._read_epub_bytes(data, lazy=True, **kw),
        "path": _vellory._read_epub(str(path), **kw),
        "path-lazy": _vellory._read_epub(str(path), lazy=True, **kw),
    }


def errors_four_ways(data, tmp_path):
    path = tmp_path / "bad.epub"
    path.write_bytes(data)
    messages = set()
    for call in (lambda: _vellory._read_epub_bytes(data), lambda: _vellory._read_epub_bytes(data, lazy=True),
                 lambda: _vellory._read_epub(str(path)), lambda: _vellory._read_epub(str(path), lazy=True)):
        with pytest.raises(ValueError) as exc:
            call()
        assert exc.value.args == (str(exc.value),)
        messages.add(str(exc.value))
    assert len(messages) == 1, messages
    return messages.pop()


def corrupt_stored_entry(data, name):
    """Flips the first data byte of a stored entry so its CRC-32 no longer matches."""
    with zipfile.ZipFile(__import__("io").BytesIO(data)) as z:
        info = z.getinfo(name)
    raw = bytearray(data)
    off = info.header_offset
    name_len, extra_len = struct.unpack_from("<HH", raw, off + 26)
    raw[off + 30 + name_len + extra_len] ^= 0xFF
    return bytes(raw)


def declare_size(data, name, size):
    """Rewrites the declared uncompressed size of `name` in the central directory."""
    raw = bytearray(data)
    encoded = name.encode()
    pos = 0
    while True:
        pos = raw.index(b"PK\x01\x02", pos)
        name_len = struct.unpack_from("<H", raw, pos + 28)[0]
        if raw[pos + 46:pos + 46 + name_len] == encoded:
            struct.pack_into("<I", raw, pos + 24, size)
            return bytes(raw)
        pos += 4


# --- errors ---------------------------------------------------------------

def stored_container_epub():
    entries = [("mimetype", "application/epub+zip"),
               ("META-INF/container.xml", '<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
                '<rootfiles><rootfile full-path="OEBPS/content.opf"/></rootfiles></container>'),
               ("OEBPS/content.opf", simple_opf())]
    return archive(entries, zipfile.ZIP_STORED)


@pytest.mark.parametrize("data, message", [
    (b"", "ZIP error: invalid Zip archive: Could not find EOCD"),
    (b"this is not a zip archive at all" * 10, "ZIP error: invalid Zip archive: Could not find EOCD"),
    (epub(simple_opf(), container=False), "Missing META-INF/container.xml"),
    (corrupt_stored_entry(stored_container_epub(), "META-INF/container.xml"), "Missing META-INF/container.xml"),
    (declare_size(epub(simple_opf()), "META-INF/container.xml", 104_857_601), "Missing META-INF/container.xml"),
    (epub(simple_opf(), container='<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
          '<rootfiles><rootfile/></rootfiles></container>'), "No rootfile found in container.xml"),
    (epub(simple_opf(), container="<container><rootfiles><rootfile full-path='OEBPS/content.opf'/>"
          "</rootfiles></container>"), "No rootfile found in container.xml"),
    (epub(None, [("OEBPS/Content.opf", simple_opf())]), "OPF file not found in archive: OEBPS/content.opf"),
    (corrupt_stored_entry(stored_container_epub(), "OEBPS/content.opf"),
     "OPF file not found in archive: OEBPS/content.opf"),
])
def test_unusable_archive_container_or_package_ends_the_read(data, message, tmp_path):
    assert errors_four_ways(data, tmp_path) == message


def test_parse_failures_name_their_document(tmp_path):
    bad_container = epub(simple_opf(), container='<container x="&nbsp;"/>')
    assert errors_four_ways(bad_container, tmp_path).startswith("XML parsing error: unknown entity reference 'nbsp' at ")
    bad_opf = epub('<package><metadata>&nbsp;</metadata></package>')
    assert errors_four_ways(bad_opf, tmp_path).startswith("Invalid OPF: unknown entity reference 'nbsp' at ")
    unclosed = epub('<package><metadata>')
    assert errors_four_ways(unclosed, tmp_path).startswith("Invalid OPF: ")


def test_package_path_is_used_exactly_as_written(tmp_path):
    # Surrounding spaces stay in the name; a leading "/" is not removed.
    for full_path in (" OEBPS/content.opf", "/OEBPS/content.opf"):
        data = epub(simple_opf(), container='<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
                    f'<rootfile full-path="{full_path}"/></container>')
        assert errors_four_ways(data, tmp_path) == "OPF file not found in archive: " + full_path


@pytest.mark.parametrize("lazy", [False, True])
def test_missing_file_and_nul_in_path_are_io_errors(lazy, tmp_path):
    with pytest.raises(ValueError) as exc:
        _vellory._read_epub(str(tmp_path / "absent.epub"), lazy=lazy)
    assert str(exc.value).startswith("IO error: ") and str(exc.value).endswith(" (os error 2)")
    with pytest.raises(ValueError) as exc:
        _vellory._read_epub(str(tmp_path) + "/a\0b.epub", lazy=lazy)
    assert str(exc.value) == "IO error: file name contained an unexpected NUL byte"
    with pytest.raises(ValueError) as exc:
        _vellory._read_epub(str(tmp_path), lazy=lazy)  # a directory
    assert str(exc.value).startswith(("IO error: ", "ZIP error: "))


def test_data_must_be_bytes_or_a_subclass():
    class Raw(bytes):
        pass
    assert len(_vellory._read_epub_bytes(Raw(SIMPLE)).get_items()) == 1
    for wrong in (bytearray(SIMPLE), memoryview(SIMPLE), "text"):
        with pytest.raises(TypeError, match="data"):
            _vellory._read_epub_bytes(wrong)
    with pytest.raises(TypeError):
        _vellory._read_epub(b"/tmp/x.epub")
    with pytest.raises(TypeError):
        _vellory._read_epub_bytes(SIMPLE, lazy=1)


# --- mimetype ---------------------------------------------------------------

def warning_line(text):
    return f"Warning: mimetype file contains '{text}', expected 'application/epub+zip'\n"


@pytest.mark.parametrize("mimetype, warning", [
    ("application/epub+zip", ""),
    ("application/epub+zip\n", ""),
    ("  application/epub+zip\t", ""),
    ("\u3000application/epub+zip\u00a0", ""),  # any White_Space is trimmed
    ("application/epub+zip; charset=utf-8", warning_line("application/epub+zip; charset=utf-8")),
    ("APPLICATION/EPUB+ZIP", warning_line("APPLICATION/EPUB+ZIP")),
    (" text/plain\nx \n", warning_line("text/plain\nx")),
    ("", warning_line("")),
    (None, ""),                                   # no entry
    (b"application/\xffepub+zip", ""),           # not UTF-8: silent
])
def test_mimetype_warns_only_for_readable_wrong_text(mimetype, warning, capfd):
    book = _vellory._read_epub_bytes(epub(simple_opf(), [("OEBPS/ch1.xhtml", CHAPTER)], mimetype=mimetype))
    assert len(book.get_items()) == 1
    assert capfd.readouterr().err == warning


def test_mimetype_position_and_compression_are_not_examined(capfd):
    entries = [("META-INF/container.xml", '<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
                '<rootfile full-path="content.opf"/></container>'),
               ("content.opf", simple_opf()), ("mimetype", "application/epub+zip")]
    _vellory._read_epub_bytes(archive(entries, zipfile.ZIP_DEFLATED))
    damaged = corrupt_stored_entry(epub(simple_opf()), "mimetype")
    _vellory._read_epub_bytes(damaged)
    assert capfd.readouterr().err == ""


# --- items ------------------------------------------------------------------

def items_of(book):
    return [(i.get_id(), i.get_name(), i.get_media_type(), i.get_type(), i.get_content()) for i in book.get_items()]


def test_items_follow_manifest_order_and_a_repeated_id_keeps_its_last_place(tmp_path):
    manifest = (item("b", "b.xhtml") + item("a", "a.xhtml") + item("c", "first-c.css", "text/css")
                + item("d", "d.xhtml") + item("c", "c.png", "image/png") + "<item href='no-id.xhtml'/>"
                + "<item id='no-href'/>" + '<item id="e" href="e.bin"/>')
    files = [(f"OEBPS/{n}", n.encode()) for n in ("a.xhtml", "b.xhtml", "c.png", "d.xhtml", "e.bin", "first-c.css")]
    for way, book in read_four_ways(epub(simple_opf(manifest), files), tmp_path).items():
        assert items_of(book) == [
            ("b", "b.xhtml", "application/xhtml+xml", 9, b"b.xhtml"),
            ("a", "a.xhtml", "application/xhtml+xml", 9, b"a.xhtml"),
            ("d", "d.xhtml", "application/xhtml+xml", 9, b"d.xhtml"),
            ("c", "c.png", "image/png", 1, b"c.png"),
            ("e", "e.bin", "", 0, b"e.bin"),
        ], way


def test_unreadable_items_are_empty_and_silent(tmp_path, capfd):
    manifest = (item("missing", "missing.xhtml") + item("pct", "My%2FFile.xhtml")
                + item("case", "CH1.xhtml") + item("ok", "ch1.xhtml") + item("bad", "bad.txt", "text/plain"))
    data = epub(simple_opf(manifest), [("OEBPS/My/File.xhtml", b"x"), ("OEBPS/ch1.xhtml", CHAPTER),
                                       ("OEBPS/bad.txt", b"damaged")], compression=zipfile.ZIP_STORED)
    data = corrupt_stored_entry(data, "OEBPS/bad.txt")  # CRC-32 mismatch
    for way, book in read_four_ways(data, tmp_path).items():
        contents = {i.get_id(): i.get_content() for i in book.get_items()}
        assert contents == {"missing": b"", "pct": b"", "case": b"", "ok": CHAPTER, "bad": b""}, way
        assert {i.get_id(): i.get_content() for i in book.get_items()} == contents  # a second ask is the same
    assert capfd.readouterr().err == ""


def test_package_directory_resolves_hrefs(tmp_path):
    manifest = item("c1", "Text/ch1.xhtml") + item("img", "../Images/a.png", "image/png") + item("s", "/s.css", "text/css")
    top = epub(simple_opf(manifest), [("Text/ch1.xhtml", b"top"), ("Images/a.png", b"png"), ("s.css", b"css")],
               opf_path="content.opf")
    deep = epub(simple_opf(manifest), [("a/b/Text/ch1.xhtml", b"top"), ("a/Images/a.png", b"png"),
                                       ("a/b/s.css", b"css")], opf_path="a/b/content.opf")
    for data in (top, deep):
        for way, book in read_four_ways(data, tmp_path).items():
            assert [i.get_content() for i in book.get_items()] == [b"top", b"png", b"css"], way
            assert book.get_item_with_href("Text/ch1.xhtml").get_id() == "c1"


# Entry names the manifest writes as URLs: (href, archive entries, content found).
# The package document is OEBPS/content.opf. Each entry's content is its name.
URL_HREF_CASES = [
    ("text/chapter%201.xhtml", ["OEBPS/text/chapter 1.xhtml"], "OEBPS/text/chapter 1.xhtml"),
    ("text/%C3%A91.xhtml", ["OEBPS/text/\u00e91.xhtml"], "OEBPS/text/\u00e91.xhtml"),
    ("%E8%8D%89/%E6%9E%95.xhtml", ["OEBPS/\u8349/\u6795.xhtml"], "OEBPS/\u8349/\u6795.xhtml"),
    ("/media/a.jpg", ["media/a.jpg"], "media/a.jpg"),
    ("/media/b%20c.jpg", ["media/b c.jpg"], "media/b c.jpg"),
    # The exact name wins over every decoy, and decoding before the root.
    ("d%20e.xhtml", ["OEBPS/d e.xhtml", "OEBPS/d%20e.xhtml"], "OEBPS/d%20e.xhtml"),
    ("/f.css", ["f.css", "OEBPS/f.css"], "OEBPS/f.css"),
    ("/g%20h.css", ["g%20h.css", "OEBPS/g h.css"], "OEBPS/g h.css"),
    ("/i%20j.css", ["i j.css", "i%20j.css"], "i%20j.css"),
    # Decoding never splits, climbs or hides a NUL; without "/" no root.
    ("a%2Fb.xhtml", ["OEBPS/a/b.xhtml"], None),
    ("%2E%2E/up.xhtml", ["up.xhtml"], None),
    ("media/a.jpg", ["media/a.jpg"], None),
    ("%2Fmedia/a.jpg", ["media/a.jpg"], None),
]


def test_an_href_written_as_a_url_finds_its_entry_and_stays_as_written(tmp_path, capfd):
    manifest = "".join(item(f"i{k}", href, "image/jpeg") for k, (href, _, _) in enumerate(URL_HREF_CASES))
    for k, (href, entries, found) in enumerate(URL_HREF_CASES):
        data = epub(simple_opf(manifest), [(name, name) for name in entries])
        for way, book in read_four_ways(data, tmp_path).items():
            got = book.get_item_with_id(f"i{k}")
            assert got.get_name() == href
            assert got.get_content() == (found or "").encode(), (href, way)
            assert book.get_item_with_href(href).get_id() == f"i{k}"
    assert capfd.readouterr().err == ""


def test_two_items_with_one_href_are_both_kept(tmp_path):
    manifest = item("x", "ch1.xhtml") + item("y", "ch1.xhtml", "text/html")
    book = _vellory._read_epub_bytes(epub(simple_opf(manifest), [("OEBPS/ch1.xhtml", CHAPTER)]))
    assert [(i.get_id(), i.get_content()) for i in book.get_items()] == [("x", CHAPTER), ("y", CHAPTER)]
    assert book.get_item_with_href("ch1.xhtml").get_id() == "y"


def test_no_manifest_or_spine_gives_an_empty_book():
    for opf in (package(manifest=None, spine=None), package(manifest="", spine=""),
                package(metadata=f"<manifest>{item('c1', 'ch1.xhtml')}</manifest>", manifest=None)):
        book = _vellory._read_epub_bytes(epub(opf, [("OEBPS/ch1.xhtml", CHAPTER)]))
        assert book.get_items() == [] and book.get_spine() == [] and book.toc == []


# --- lazy -------------------------------------------------------------------

def test_lazy_book_outlives_its_bytes_and_file(tmp_path):
    data = bytes(SIMPLE)
    book = _vellory._read_epub_bytes(data, lazy=True)
    path = tmp_path / "book.epub"
    path.write_bytes(SIMPLE)
    from_file = _vellory._read_epub(str(path), lazy=True)
    eager_file = _vellory._read_epub(str(path))
    overwritten = tmp_path / "overwritten.epub"
    overwritten.write_bytes(SIMPLE)
    from_overwritten = _vellory._read_epub(str(overwritten), lazy=True)
    overwritten.write_bytes(b"\0" * len(SIMPLE))  # the file changes in place after the read
    assert from_overwritten.get_items()[0].get_content() == CHAPTER
    path.unlink()
    del data
    gc.collect()
    for b in (book, from_file, eager_file):
        assert b.get_items()[0].get_content() == CHAPTER
    item_obj = from_file.get_items()[0]
    unloaded = _vellory._read_epub_bytes(SIMPLE, lazy=True).get_items()[0]  # the book is gone at once
    del from_file
    gc.collect()
    assert item_obj.get_content() == CHAPTER
    assert unloaded.get_content() == CHAPTER


def test_oversized_lazy_item_warns_once_and_stays_empty(tmp_path, capfd):
    manifest = item("c1", "ch1.xhtml") + item("big", "video/big.mp4", "video/mp4")
    data = declare_size(epub(simple_opf(manifest), [("OEBPS/ch1.xhtml", CHAPTER), ("OEBPS/video/big.mp4", b"v" * 50)]),
                        "OEBPS/video/big.mp4", 104_857_601)
    eager = _vellory._read_epub_bytes(data)
    assert eager.get_item_with_id("big").get_content() == b""
    assert capfd.readouterr().err == ""
    lazy = _vellory._read_epub_bytes(data, lazy=True)
    assert capfd.readouterr().err == ""  # nothing is loaded during the read
    big = lazy.get_item_with_id("big")
    assert big.get_content() == b""
    assert capfd.readouterr().err == "Warning: skipping oversized item 'OEBPS/video/big.mp4' (104857601 bytes)\n"
    assert big.get_content() == b"" and lazy.get_item_with_id("big").get_content() == b""
    assert lazy.get_item_with_id("c1").get_content() == CHAPTER
    assert capfd.readouterr().err == ""


def test_lazy_item_decoding_past_the_limit_warns_with_the_bytes_produced(capfd):
    # Declares 10 bytes but inflates to more than 100 MiB.
    manifest = item("c1", "ch1.xhtml") + item("bomb", "bomb.bin", "application/octet-stream")
    data = epub(simple_opf(manifest), [("OEBPS/ch1.xhtml", CHAPTER), ("OEBPS/bomb.bin", bytes(104_857_700))])
    data = declare_size(data, "OEBPS/bomb.bin", 10)
    assert _vellory._read_epub_bytes(data).get_item_with_id("bomb").get_content() == b""
    lazy = _vellory._read_epub_bytes(data, lazy=True)
    assert lazy.get_item_with_id("bomb").get_content() == b""
    assert lazy.get_item_with_id("c1").get_content() == CHAPTER
    assert capfd.readouterr().err == "Warning: skipping oversized item 'OEBPS/bomb.bin' (104857601 bytes)\n"


def test_many_lazy_items_load_in_any_order(tmp_path):
    n = 400
    manifest = "".join(item(f"i{k}", f"t/{k}.txt", "text/plain") for k in range(n))
    files = [(f"OEBPS/t/{k}.txt", f"content {k} ".encode() * (k % 7)) for k in range(n)]
    data = epub(simple_opf(manifest), files)
    lazy = _vellory._read_epub_bytes(data, lazy=True)
    items = lazy.get_items()
    for k in list(range(0, n, 2)) + list(range(n - 1, 0, -2)):
        assert items[k].get_content() == files[k][1]
