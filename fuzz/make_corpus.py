#!/usr/bin/env python3
"""Builds the seed corpus of the fuzz targets into build/fuzz/corpus/<target>/.

Sources: the sample publications (the folder named by VELLORY_CORPUS, by
default ../shared/corpus/epub3-samples beside the checkout; see
tests/sample_corpus.py) and a few small hand-made cases.
Seeds are kept small so that the fuzzer stays fast:
  epub_parts, write
              the non-empty entries of those archives as "@@name" sections
  zip, epub   each publication rewritten with its container, package,
              navigation and NCX documents and its first few other text
              entries kept (those up to 64 KiB) and every other entry emptied,
              stored and deflated;
              the first byte of an epub seed holds the read options
  xml         the XML entries (package, navigation, NCX, content, container)
  markdown    the XHTML entries
  container   the container documents
Every other target (each fuzz/fuzz_*.cpp without seeds of its own above)
gets the epub seeds.
"""
import hashlib
import io
import pathlib
import shutil
import sys
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "build" / "fuzz" / "corpus"
sys.path.insert(0, str(ROOT / "tests"))
import sample_corpus  # noqa: E402

TEXT_SUFFIXES = (".xml", ".opf", ".ncx", ".xhtml", ".html", ".htm", ".css", ".smil", ".svg")
MAX_TEXT = 64 * 1024
MAX_XML_SEED = 32 * 1024
KEPT_OTHERS = 3

CONTAINER = (
    '<?xml version="1.0"?>\n<container version="1.0" '
    'xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
    '<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
    "</rootfiles></container>"
)
OPF = """<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:identifier id="id">urn:x</dc:identifier><dc:title id="t">T &amp; t</dc:title>
<dc:creator id="c">A</dc:creator><meta refines="#c" property="role">aut</meta>
<meta name="cover" content="img"/><dc:language>en</dc:language></metadata>
<manifest>
<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>
<item id="c1" href="text/c1.xhtml" media-type="application/xhtml+xml"/>
<item id="img" href="img.png" media-type="image/png" properties="cover-image"/>
</manifest>
<spine toc="ncx"><itemref idref="c1"/><itemref idref="nav" linear="no"/></spine>
</package>"""
NAV = """<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body>
<nav epub:type="toc"><ol><li><a href="text/c1.xhtml">One</a><ol><li><a href="text/c1.xhtml#a">A</a></li></ol></li>
<li><span>Two</span></li></ol></nav></body></html>"""
NCX = """<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1"><navMap>
<navPoint id="p1"><navLabel><text>One</text></navLabel><content src="text/c1.xhtml"/>
<navPoint id="p2"><navLabel><text>A</text></navLabel><content src="text/c1.xhtml#a"/></navPoint></navPoint>
</navMap></ncx>"""
CHAPTER = """<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>c</title></head>
<body><h1>Title</h1><p>Some <em>text</em> &amp; <a href="#a">a link</a>.</p><ul><li>x</li></ul>
<pre>code</pre><blockquote>q</blockquote><img src="../img.png" alt="i"/><br/></body></html>"""

seen = set()


def put(target, data):
    digest = hashlib.sha1(data).hexdigest()
    if (target, digest) in seen:
        return
    seen.add((target, digest))
    folder = OUT / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / digest).write_bytes(data)


def pack(entries, method):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if name == "mimetype" else method
            z.writestr(info, data)
    return buf.getvalue()


def add_publication(entries):
    parts = b"".join(b"@@" + name.encode() + b"\n" + data + b"\n" for name, data in entries if data)
    for options in (0, 1, 6):
        put("epub_parts", bytes([options]) + parts)
        put("write", bytes([options]) + parts)
    for method in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
        archive = pack(entries, method)
        put("zip", archive)
        for options in (0, 1, 6):
            put("epub", bytes([options]) + archive)


def structural(name):
    lower = name.lower()
    return name in ("mimetype", "META-INF/container.xml") or lower.endswith((".opf", ".ncx")) or (
        "nav" in lower or "toc" in lower
    )


def slim(path):
    entries = []
    others = 0
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            name = info.filename
            lower = name.lower()
            text = lower.endswith(TEXT_SUFFIXES) and info.file_size <= MAX_TEXT
            data = z.read(name) if text or name == "mimetype" else b""
            if text and len(data) <= MAX_XML_SEED and lower.endswith(TEXT_SUFFIXES[:7]):
                put("xml", data)
                if lower.endswith((".xhtml", ".html", ".htm")):
                    put("markdown", data)
                if lower == "meta-inf/container.xml":
                    put("container", data)
            keep = structural(name) or (text and others < KEPT_OTHERS)
            if keep and not structural(name):
                others += 1
            entries.append((name, data if keep else b""))
    return entries


def hand_made():
    base = [
        ("mimetype", b"application/epub+zip"),
        ("META-INF/container.xml", CONTAINER.encode()),
        ("OEBPS/content.opf", OPF.encode()),
        ("OEBPS/nav.xhtml", NAV.encode()),
        ("OEBPS/toc.ncx", NCX.encode()),
        ("OEBPS/text/c1.xhtml", CHAPTER.encode()),
        ("OEBPS/img.png", b"\x89PNG\r\n\x1a\n"),
    ]
    add_publication(base)
    add_publication([e for e in base if e[0] != "OEBPS/nav.xhtml"])
    add_publication(base[:3])
    # Hrefs that the writer gives no entry (a remote resource without
    # content), writes like any other (URL-like hrefs whose entries the
    # archive holds) or refuses (an empty entry name, a file where another
    # entry needs a folder).
    for extra, files in (
            ('<item id="r" href="https://example.org/a.mp3" media-type="audio/mpeg"/>'
             '<item id="k" href="a/b:c.xhtml" media-type="application/xhtml+xml"/>', []),
            ('<item id="p" href="part:2.xhtml" media-type="application/xhtml+xml"/>'
             '<item id="u" href="https://example.org/b.mp3" media-type="audio/mpeg"/>',
             [("OEBPS/part:2.xhtml", CHAPTER.encode()), ("OEBPS/https:/example.org/b.mp3", b"ID3")]),
            ('<item id="e" href="../.." media-type="text/plain"/>', []),
            ('<item id="f" href="text/c1.xhtml/x.png" media-type="image/png"/>', [])):
        opf = OPF.replace("</manifest>", extra + "</manifest>")
        add_publication([base[0], base[1], ("OEBPS/content.opf", opf.encode())] + base[3:] + files)
    for text in (CONTAINER, OPF, NAV, NCX, CHAPTER):
        put("xml", text.encode())
    put("markdown", CHAPTER.encode())
    put("markdown", b"<body><p>a<b>b</b><a href='x'>l</a><a href='y'/>&#x41;&nbsp;</p></body>")
    put("container", CONTAINER.encode())
    put("xml", b'<!DOCTYPE a [<!ENTITY x "y"><!ELEMENT a ANY>]><a xmlns:p="u" p:b="&lt;&#65;"><![CDATA[c]]><?pi d?><!--e--></a>')
    put("zip", b"PK\x05\x06" + bytes(18))


def main():
    if OUT.exists():
        shutil.rmtree(OUT)
    hand_made()
    try:
        samples = sample_corpus.corpus_books()
    except sample_corpus.CorpusMissing as e:
        raise SystemExit(f"make_corpus.py: {e}")
    if not samples:
        print(f"{sample_corpus.ABSENT}; hand-made seeds only")
    for path in samples:
        add_publication(slim(path))
    targets = {t for t, _ in seen}
    for source in sorted((ROOT / "fuzz").glob("fuzz_*.cpp")):
        target = source.stem.removeprefix("fuzz_")
        if target not in targets:
            shutil.copytree(OUT / "epub", OUT / target)
            print(f"{target}: the epub seeds")
    for target in sorted(targets):
        files = list((OUT / target).iterdir())
        print(f"{target}: {len(files)} seeds, {sum(f.stat().st_size for f in files)} bytes")


if __name__ == "__main__":
    main()
