"""XML parse throughput: our full tree build beside expat's bare tokenising.

Builds bench/xml_bench.cpp (cmake, -DVELLORY_BENCH=ON, into build/bench),
then measures over two inputs, in the same run:
  - corpus: every XML, XHTML, OPF, NCX (and SVG, SMIL) entry of the sample
    books, one parse per document;
  - large: one generated XHTML document of about 20 MB.
Expat parses exactly the same bytes (after the same UTF-8 decoding with
replacement) through xml.parsers.expat with no handlers set, a fresh parser
per document. Rounds of the two alternate, so a change in the machine's load
meets both alike; each figure is the best round.

Usage: python bench/xml_bench.py [ROUNDS]
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import xml.parsers.expat as expat

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))
import sample_corpus  # noqa: E402
from xml_support import corpus_documents  # noqa: E402

BUILD = ROOT / "build" / "bench"


def build():
    BUILD.mkdir(parents=True, exist_ok=True)
    if not (BUILD / "CMakeCache.txt").exists():
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja", "-DVELLORY_MODULE=OFF",
                        "-DVELLORY_BENCH=ON", "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(BUILD), "--target", "xml_bench"], check=True, stdout=subprocess.DEVNULL)
    return BUILD / "xml_bench"


def large_xhtml(target=20_000_000):
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE html>\n'
            '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops" xml:lang="en">\n'
            '<head><title>Large</title><link rel="stylesheet" type="text/css" href="style.css"/></head>\n<body>\n')
    parts = [head]
    size = len(head)
    i = 0
    while size < target:
        block = (f'<section epub:type="chapter" id="c{i}">\n<h2 class="title">Chapter {i}</h2>\n'
                 f'<p class="first">It was the best of times, it was the worst of times, it was the age of '
                 f'wisdom, <em>it was the age of foolishness</em>, it was the epoch of belief &amp; of '
                 f'incredulity.</p>\n<p>Caf\u00e9 \u2014 na\u00efve \u00bbquoted\u00ab, <a href="notes.xhtml#n{i}" '
                 f'epub:type="noteref">{i}</a> and <span lang="ja">\u65e5\u672c\u8a9e</span>.</p>\n'
                 f'<ul><li>one</li><li>two</li><li><img src="i{i}.png" alt="figure {i}"/></li></ul>\n</section>\n')
        parts.append(block)
        size += len(block.encode())
        i += 1
    parts.append("</body>\n</html>\n")
    return "".join(parts).encode()


def expat_seconds(docs):
    t0 = time.perf_counter()
    for d in docs:
        p = expat.ParserCreate(encoding="utf-8")
        p.Parse(d, True)
    return time.perf_counter() - t0


def ours(tool, framed_path, rounds):
    out = subprocess.run([str(tool), framed_path, str(rounds)], check=True, capture_output=True, text=True).stdout
    fields = out.split()
    values = dict(zip(fields[::2], fields[1::2]))
    assert values["failures"] == "0", out
    return int(values["bytes"]), float(values["parse_seconds"]), float(values["decode_parse_seconds"])


def measure(tool, docs, rounds):
    with tempfile.NamedTemporaryFile(delete=False) as f:
        for d in docs:
            f.write(str(len(d)).encode() + b"\n" + d)
    best_parse = best_both = best_expat = float("inf")
    try:
        for _ in range(rounds):
            nbytes, parse_s, both_s = ours(tool, f.name, 2)
            best_parse, best_both = min(best_parse, parse_s), min(best_both, both_s)
            best_expat = min(best_expat, expat_seconds(docs))
    finally:
        os.unlink(f.name)
    return nbytes, best_parse, best_both, best_expat


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    tool = build()
    books = sample_corpus.corpus_books()
    corpus = [d.decode("utf-8", "replace").encode("utf-8") for _, d in corpus_documents(books)]
    sets = {"corpus": corpus, "large": [large_xhtml()]}
    if not corpus:
        print(sample_corpus.ABSENT)
        del sets["corpus"]
    print(f"{'input':8} {'MB':>7} {'ours MB/s':>10} {'+decode':>9} {'expat MB/s':>11} {'ratio':>6}")
    for name, docs in sets.items():
        nbytes, parse_s, both_s, expat_s = measure(tool, docs, rounds)
        mb = nbytes / 1e6
        print(f"{name:8} {mb:7.1f} {mb / parse_s:10.0f} {mb / both_s:9.0f} {mb / expat_s:11.0f} "
              f"{expat_s / parse_s:6.2f}")


if __name__ == "__main__":
    main()
