"""epubcheck as the outside judge of written books.

Books are built in memory the way the README shows (identifier, title,
language, an author, XHTML chapters, spine, table of contents), with a style
sheet, a cover and a nested table of contents besides, and written as EPUB 3
(a new book) and as EPUB 2 (a book read from a bare EPUB 2 package document,
the only way a Python caller gets version "2.0"). The chapters are valid for
their version, so every error epubcheck reports is one of the generated
package document, navigation document, NCX or archive.

The README's own example book is run as the README gives it (its first
code block) and must pass with no error and no warning at all.

epubcheck takes seconds to start, so all books are checked by one fixture
that runs the checks side by side, one run per book.
"""
import contextlib
import io
import json
import os
import pathlib
import shutil
import struct
import subprocess
import zlib

import pytest

import _vellory
from test_read_builder import epub, package

JAVA_OPTIONS = ("-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC")  # short runs: a third of the processor time

CHAPTER_3 = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html>
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="en" lang="en">
<head><title>{title}</title><link rel="stylesheet" type="text/css" href="../style.css"/></head>
<body><h1 id="top">{title}</h1><p>Salt &amp; pepper.</p></body>
</html>
"""
CHAPTER_2 = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="en">
<head><title>{title}</title><link rel="stylesheet" type="text/css" href="../style.css"/></head>
<body><h1 id="top">{title}</h1><p>Salt &amp; pepper.</p></body>
</html>
"""


def epubcheck_jar():
    try:
        listing = subprocess.run(["dpkg", "-L", "epubcheck"], capture_output=True, text=True).stdout
    except OSError:
        return None
    return next((line for line in listing.splitlines() if line.endswith("/epubcheck.jar")), None)


def png_image():
    """A 4x4 red PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"\xff\x00\x00" * 4 for _ in range(4))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def fill(book, chapter, cover):
    """The README's steps, with two chapters in a folder, a style sheet, an
    optional cover and a table of contents that nests and has a heading
    without a link."""
    book.set_identifier("urn:uuid:0b7cf1f6-5e1a-4c8e-9d2b-3f4a5b6c7d8e")
    book.set_title("Salt & Pepper")
    book.set_language("en")
    book.add_author("Jane Doe", file_as="Doe, Jane", role="aut")
    book.add_metadata("DC", "subject", "Cooking")
    for n in (1, 2):
        book.add_item_raw(f"ch{n}", f"text/ch{n}.xhtml", "application/xhtml+xml",
                          chapter.format(title=f"Chapter {n}").encode(), 9)
    book.add_item_raw("css", "style.css", "text/css", b"h1 { color: #333; }\n", 2)
    if cover:
        book.set_cover("images/cover.png", png_image())
    book._set_spine_from_entries([("ch1", True), ("ch2", True)])
    book._set_toc_from_entries([
        _vellory.TocEntry("Part One", "text/ch1.xhtml", [_vellory.TocEntry("Chapter 1", "text/ch1.xhtml#top")]),
        _vellory.TocEntry("Appendix", "", [_vellory.TocEntry("Chapter 2 <last>", "text/ch2.xhtml")]),
    ])
    return book


def epub2_book(cover):
    book = _vellory._read_epub_bytes(epub(package(version="2.0")))
    fill(book, CHAPTER_2, cover)
    # Empty content: the writer generates the NCX from the table of contents.
    book.add_item_raw("ncx", "toc.ncx", "application/x-dtbncx+xml", b"", 4)
    return book


def epub3_book_with_own_nav():
    book = fill(_vellory.EpubBook(), CHAPTER_3, cover=False)
    # Empty navigation document and NCX items: both are generated.
    book.add_item_raw("toc", "toc.xhtml", "application/xhtml+xml", b"", 4, properties="nav")
    book.add_item_raw("ncx", "toc.ncx", "application/x-dtbncx+xml", b"", 4)
    return book


README = pathlib.Path(__file__).resolve().parent.parent / "README.md"


def write_readme_book(folder):
    """Runs the README's first Python block in `folder`; returns the book it wrote."""
    text = README.read_text(encoding="utf-8")
    code = text.split("```python\n", 1)[1].split("```", 1)[0]
    before = os.getcwd()
    os.chdir(folder)
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            exec(compile(code, str(README), "exec"), {})
    finally:
        os.chdir(before)
    written = [p for p in folder.iterdir() if p.suffix == ".epub"]
    assert len(written) == 1, written
    return written[0]


@pytest.fixture(scope="module")
def reports(tmp_path_factory):
    """epubcheck's JSON report of each written book, by name."""
    jar = epubcheck_jar()
    if shutil.which("java") is None or jar is None:
        pytest.skip("epubcheck needs java and Debian's epubcheck package (apt-get install epubcheck)")
    work = tmp_path_factory.mktemp("epubcheck")

    _vellory._write_epub(str(work / "epub3.epub"), fill(_vellory.EpubBook(), CHAPTER_3, cover=True))
    (work / "epub3-own-nav.epub").write_bytes(_vellory._write_epub_bytes(epub3_book_with_own_nav()))
    (work / "epub2.epub").write_bytes(_vellory._write_epub_bytes(epub2_book(cover=False)))
    (work / "epub2-cover.epub").write_bytes(_vellory._write_epub_bytes(epub2_book(cover=True)))

    write_readme_book(tmp_path_factory.mktemp("readme")).rename(work / "readme.epub")

    names = ["epub3", "epub3-own-nav", "epub2", "epub2-cover", "readme"]
    runs = {name: subprocess.Popen(
        ["java", *JAVA_OPTIONS, "-jar", jar, str(work / f"{name}.epub"), "--json", str(work / f"{name}.json"), "-q"],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for name in names}
    result = {}
    for name, run in runs.items():
        _, stderr = run.communicate(timeout=300)
        report = work / f"{name}.json"
        assert report.exists(), f"epubcheck wrote no report for {name}: {stderr.decode(errors='replace')[-500:]}"
        result[name] = json.loads(report.read_text(encoding="utf-8"))
    return result


def errors_of(report):
    return [f'{m["ID"]} {loc["path"]}:{loc["line"]}: {m["message"]}'
            for m in report["messages"] if m["severity"] in ("FATAL", "ERROR")
            for loc in (m["locations"] or [{"path": "-", "line": "-"}])]


@pytest.mark.parametrize("name, version", [("epub3", "3"), ("epub3-own-nav", "3"), ("epub2", "2")])
def test_epubcheck_finds_no_error(reports, name, version):
    report = reports[name]
    assert report["publication"]["ePubVersion"].startswith(version)
    assert errors_of(report) == []
    assert report["checker"]["nFatal"] == 0 and report["checker"]["nError"] == 0


@pytest.mark.xfail(strict=True, reason='the EPUB 2 package document marks the cover item with '
                   'properties="cover-image", an attribute OPF 2.0 does not have')
def test_epubcheck_finds_no_error_in_epub2_cover(reports):
    report = reports["epub2-cover"]
    assert report["publication"]["ePubVersion"].startswith("2")
    assert errors_of(report) == []


def test_the_readme_book_passes_with_no_error_and_no_warning(reports):
    report = reports["readme"]
    assert report["publication"]["ePubVersion"].startswith("3")
    assert [f'{m["severity"]} {m["ID"]}: {m["message"]}' for m in report["messages"]
            if m["severity"] in ("FATAL", "ERROR", "WARNING")] == []
