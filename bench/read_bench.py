"""Reading speed and memory of _read_epub, beside a raw bound and a plain
Python reader, over the corpus and a generated set of large books.

    python bench/read_bench.py [--rounds R] [--books DIR]

Figures, per set of books (each the sum over the set of the best of R rounds
per book):
  raw bound     decoding every entry with libdeflate from memory (read_raw_bound)
  eager         _read_epub(path)
  lazy+content  _read_epub(path, lazy=True), then get_content() of every item
  lazy open     _read_epub(path, lazy=True), no content touched
  plain         zipfile + ElementTree: container, package, manifest, every content
  plain meta    the same without contents (archive index, container, package, manifest)
  file read     pathlib.Path.read_bytes() of the file: what holding the archive whole costs,
                which a lazy read from a path must do so that its book does not depend on the
                file afterwards
the parts of a lazy open measured natively (read_open_parts: holding the archive
whole, indexing it, the rest of the pipeline), and the peak memory of one eager read of the largest generated book, measured
in a fresh process against its uncompressed content.
"""
import argparse
import os
import pathlib
import random
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench"
OPF = "{http://www.idpf.org/2007/opf}"
CONTAINER = "{urn:oasis:names:tc:opendocument:xmlns:container}"

import _vellory  # noqa: E402
sys.path.insert(0, str(ROOT / "tests"))
import sample_corpus  # noqa: E402


# --- the plain Python reader ---------------------------------------------------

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


def plain_read(path, contents=True):
    with zipfile.ZipFile(path) as z:
        container = ET.fromstring(z.read("META-INF/container.xml"))
        opf_path = container.find(f".//{CONTAINER}rootfile").get("full-path")
        base = opf_path.rpartition("/")[0] + "/" if "/" in opf_path else ""
        root = ET.fromstring(z.read(opf_path))
        manifest = {}
        section = root.find(f"{OPF}manifest")
        for el in section if section is not None else ():
            if el.get("id") is not None and el.get("href") is not None:
                manifest.pop(el.get("id"), None)
                manifest[el.get("id")] = (el.get("href"), el.get("media-type", ""))
        if not contents:
            return manifest
        names = set(z.namelist())
        data = {}
        for item_id, (href, _) in manifest.items():
            name = resolve(base, href)
            data[item_id] = z.read(name) if name in names else b""
        return manifest, data


# --- generated books ---------------------------------------------------------------

def make_book(path, chapters, images, seed):
    rng = random.Random(seed)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10)))
             for _ in range(5000)]
    manifest, spine, nav = [], [], []
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        z.writestr("META-INF/container.xml",
                   '<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                   '<rootfile full-path="OEBPS/content.opf"/></rootfiles></container>')
        for c in range(chapters):
            paras = "".join(f"<p>{' '.join(rng.choices(words, k=rng.randint(20, 80)))}.</p>\n"
                            for _ in range(rng.randint(40, 120)))
            z.writestr(f"OEBPS/text/ch{c:04d}.xhtml",
                       f'<html xmlns="http://www.w3.org/1999/xhtml"><head><title>{c}</title></head>'
                       f"<body><h1>Chapter {c}</h1>{paras}</body></html>")
            manifest.append(f'<item id="ch{c}" href="text/ch{c:04d}.xhtml" media-type="application/xhtml+xml"/>')
            spine.append(f'<itemref idref="ch{c}"/>')
            nav.append(f'<li><a href="text/ch{c:04d}.xhtml">Chapter {c}</a></li>')
        for i in range(images):
            z.writestr(f"OEBPS/images/img{i:04d}.jpg", rng.randbytes(rng.randint(100_000, 400_000)))
            manifest.append(f'<item id="img{i}" href="images/img{i:04d}.jpg" media-type="image/jpeg"/>')
        z.writestr("OEBPS/nav.xhtml",
                   '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body>'
                   f'<nav epub:type="toc"><ol>{"".join(nav)}</ol></nav></body></html>')
        manifest.append('<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>')
        z.writestr("OEBPS/content.opf",
                   '<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata '
                   'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Generated</dc:title>'
                   '<dc:identifier id="id">urn:x</dc:identifier><dc:language>en</dc:language></metadata>'
                   f'<manifest>{"".join(manifest)}</manifest><spine>{"".join(spine)}</spine></package>')


def generated_books(directory):
    directory.mkdir(parents=True, exist_ok=True)
    plans = [("small-300", 300, 30), ("mid-600", 600, 120), ("large-900", 900, 250)]
    paths = []
    for k, (name, chapters, images) in enumerate(plans):
        path = directory / f"{name}.epub"
        if not path.exists():
            make_book(path, chapters, images, seed=k)
        paths.append(path)
    return paths


# --- measuring -------------------------------------------------------------------

def best_of(rounds, fn):
    best = float("inf")
    for _ in range(rounds):
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def build(target):
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja", "-DVELLORY_MODULE=OFF",
                    "-DVELLORY_BENCH=ON", "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(BUILD), "--target", target], check=True, stdout=subprocess.DEVNULL)
    return BUILD / target


def open_parts(paths, rounds):
    out = subprocess.run([str(build("read_open_parts")), str(rounds)] + [str(p) for p in paths], check=True,
                         capture_output=True, text=True).stdout
    copy, index, pipeline = map(float, out.split())
    print(f"  lazy open, natively: hold the archive {copy:.2f} ms, index it {index:.2f} ms, "
          f"rest of the pipeline {pipeline:.2f} ms")
    return pipeline + index


def raw_bound(paths, rounds):
    build("read_raw_bound")
    with tempfile.NamedTemporaryFile("w", suffix=".tsv", delete=False) as listing:
        for path in paths:
            listing.write(f"book\t{path}\n")
            raw = path.read_bytes()
            with zipfile.ZipFile(path) as z:
                for info in z.infolist():
                    name_len, extra_len = struct.unpack_from("<HH", raw, info.header_offset + 26)
                    offset = info.header_offset + 30 + name_len + extra_len
                    listing.write(f"entry\t{offset}\t{info.compress_size}\t{info.file_size}\t{info.compress_type}\n")
    out = subprocess.run([str(BUILD / "read_raw_bound"), listing.name, str(rounds)], check=True,
                         capture_output=True, text=True).stdout
    os.unlink(listing.name)
    return {line.split("\t")[0]: float(line.split("\t")[1]) for line in out.splitlines()}


def measure(paths, rounds):
    bound = raw_bound(paths, rounds)
    totals = dict.fromkeys(["raw bound", "eager", "lazy+content", "lazy open", "plain", "plain meta", "file read"],
                           0.0)
    content_bytes = 0
    for path in paths:
        p = str(path)
        book = _vellory._read_epub(p)
        content_bytes += sum(len(i.get_content()) for i in book.get_items())
        del book

        def lazy_all():
            for i in _vellory._read_epub(p, lazy=True).get_items():
                i.get_content()

        totals["raw bound"] += bound[p]
        totals["eager"] += best_of(rounds, lambda: _vellory._read_epub(p))
        totals["lazy+content"] += best_of(rounds, lazy_all)
        totals["lazy open"] += best_of(rounds, lambda: _vellory._read_epub(p, lazy=True))
        totals["plain"] += best_of(rounds, lambda: plain_read(p))
        totals["plain meta"] += best_of(rounds, lambda: plain_read(p, contents=False))
        totals["file read"] += best_of(rounds, path.read_bytes)
    return totals, content_bytes


def report(title, paths, rounds):
    totals, content = measure(paths, rounds)
    print(f"\n{title}: {len(paths)} books, {content / 1e6:.1f} MB of content")
    for name, seconds in totals.items():
        print(f"  {name:13} {seconds * 1e3:9.2f} ms  {content / seconds / 1e6:8.1f} MB/s")
    print(f"  eager / raw bound          {totals['raw bound'] / totals['eager']:.2f}  (target >= 0.8)")
    print(f"  eager vs plain             {totals['plain'] / totals['eager']:.2f}x faster")
    print(f"  raw bound vs plain         {totals['plain'] / totals['raw bound']:.2f}x faster")
    print(f"  lazy open vs plain meta    {totals['plain meta'] / totals['lazy open']:.1f}x faster  (target >= 10)")
    print(f"  file read / lazy open      {totals['file read'] / totals['lazy open']:.2f}"
          "  (a lazy read from a path holds the whole file)")
    rest = open_parts(paths, rounds) / 1e3
    print(f"  lazy open without holding the file: {totals['plain meta'] / rest:.1f}x faster than plain meta")
    return totals


# The child's own high-water mark (VmHWM; ru_maxrss would carry the parent's over exec).
PEAK_SCRIPT = """
import sys, _vellory
def hwm():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
before = hwm()
book = _vellory._read_epub(sys.argv[1])
after = hwm()
content = sum(len(i.get_content()) for i in book.get_items())
print(before, after, content)
"""


def peak_memory(path):
    out = subprocess.run([sys.executable, "-c", PEAK_SCRIPT, str(path)], check=True, capture_output=True,
                         text=True).stdout.split()
    before, after, content = map(int, out)
    grown = after - before
    limit = 1.25 * content + 16 * 2**20
    print(f"\npeak memory of one eager read of {path.name}: +{grown / 2**20:.1f} MiB for "
          f"{content / 2**20:.1f} MiB of content; limit 1.25 x content + 16 MiB = {limit / 2**20:.1f} MiB "
          f"({'within' if grown <= limit else 'OVER'})")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--books", default=str(pathlib.Path(tempfile.gettempdir()) / "vellory-read-bench"))
    args = ap.parse_args()
    corpus = sample_corpus.corpus_books()
    if corpus:
        report("corpus", corpus, args.rounds)
    else:
        print(sample_corpus.ABSENT)
    large = generated_books(pathlib.Path(args.books))
    report("generated", large, args.rounds)
    for path in large:
        lazy = best_of(args.rounds, lambda: _vellory._read_epub(str(path), lazy=True))
        print(f"  lazy open of {path.name:16} {path.stat().st_size / 1e6:7.1f} MB file: {lazy * 1e3:7.2f} ms")
    peak_memory(large[-1])


if __name__ == "__main__":
    main()
