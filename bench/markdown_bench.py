"""Throughput of EpubBook.to_markdown against a pure-Python converter.

Usage: python bench/markdown_bench.py [--sizes 1,10,100] [--python-max-mb N]
                                      [--corpus N] [--repeat N]

Measures MB/s of XHTML input (the bytes of the spine's documents) for the
largest books of the sample corpus and for generated books of 1, 10 and
100 MB, and the same conversion by the straightforward pure-Python
implementation of the four passes in markdown_reference.py. Prints, per
book, both throughputs and their ratio, then the growth of the native time
from the smallest to the largest generated book against the growth of the
input. The corpus books are built from their archives' XHTML entries with
zipfile, so the figure is that of the conversion alone, not of reading.
"""
import argparse
import pathlib
import random
import sys
import time
import zipfile

import _vellory

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import markdown_reference as reference  # noqa: E402

CORPUS = HERE.parent.parent / "shared" / "corpus" / "epub3-samples"
MB = 1_000_000
CHAPTER = 1 * MB

WORDS = ("the whale ship captain sea voyage harpoon deck mast sailor ocean wind "
         "storm island crew tale night morning letter river mountain").split()
CJK = "吾輩は猫である名前はまだ無いどこで生れたかとんと見当がつかぬ"


def paragraph(rng):
    parts = []
    for _ in range(rng.randint(30, 90)):
        r = rng.random()
        w = rng.choice(WORDS)
        if r < 0.04:
            parts.append(f"<em>{w}</em>")
        elif r < 0.07:
            parts.append(f"<strong>{w}</strong>")
        elif r < 0.09:
            parts.append(f'<a href="chapter{rng.randint(1, 99)}.xhtml#n{rng.randint(1, 999)}">{w}</a>')
        elif r < 0.11:
            parts.append(rng.choice(("&amp;", "&mdash;", "&#8217;", "&nbsp;", "AT&T", "&#x201C;")))
        elif r < 0.12:
            parts.append(CJK[: rng.randint(3, len(CJK))])
        else:
            parts.append(w)
    return "    <p class=\"body\">" + " ".join(parts) + "</p>\n"


def chapter(rng, size, number):
    head = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
            "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
            f"<head><title>Chapter {number}</title><link rel=\"stylesheet\" href=\"style.css\"/></head>\n"
            f"<body>\n  <section epub:type=\"chapter\" id=\"c{number}\">\n    <h1>Chapter {number}</h1>\n")
    tail = "  </section>\n</body>\n</html>\n"
    pieces = [head]
    length = len(head) + len(tail)
    while length < size:
        r = rng.random()
        if r < 0.03:
            piece = f"    <h2 id=\"s{length}\">Section {length}</h2>\n"
        elif r < 0.05:
            piece = "    <ul>" + "".join(f"<li>{rng.choice(WORDS)} item</li>" for _ in range(5)) + "</ul>\n"
        elif r < 0.06:
            piece = "    <blockquote><p>" + " ".join(rng.choices(WORDS, k=20)) + "</p></blockquote>\n"
        elif r < 0.08:
            piece = "    <p>line one<br/>line two<br />line three</p><hr/>\n"
        else:
            piece = paragraph(rng)
        pieces.append(piece)
        length += len(piece.encode("utf-8"))
    pieces.append(tail)
    return "".join(pieces).encode("utf-8")


def generated(total):
    rng = random.Random(total)
    docs = []
    left = total
    while left > 0:
        size = min(CHAPTER, left)
        docs.append(chapter(rng, size, len(docs) + 1))
        left -= size
    return docs


def corpus_books(count):
    books = []
    for path in CORPUS.glob("*.epub"):
        with zipfile.ZipFile(path) as archive:
            docs = [archive.read(n) for n in archive.namelist()
                    if n.lower().endswith((".xhtml", ".html", ".htm"))]
        books.append((sum(map(len, docs)), path.stem, docs))
    books.sort(reverse=True)
    return [(name, docs) for _, name, docs in books[:count]]


def make_book(docs):
    book = _vellory.EpubBook()
    book.set_title("Benchmark")
    book.add_author("Bench")
    for i, data in enumerate(docs):
        book.add_item_raw(f"c{i}", f"c{i}.xhtml", "application/xhtml+xml", data, 9)
    book._set_spine_from_entries([(f"c{i}", True) for i in range(len(docs))])
    return book


def best_of(fn, repeat):
    best = float("inf")
    result = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - t0)
    return best, result


def measure(name, docs, repeat, with_python):
    size = sum(map(len, docs))
    book = make_book(docs)
    native_s, native_md = best_of(book.to_markdown, repeat)
    line = f"{name:<34} {size / MB:8.2f} MB  native {size / MB / native_s:9.1f} MB/s ({native_s * 1e3:8.1f} ms)"
    if with_python:
        texts = [d.decode("utf-8", "replace") for d in docs]
        py_s, py_md = best_of(lambda: reference.book_to_markdown("Benchmark", "Bench", texts), 1)
        same = "same" if py_md == native_md else "DIFFERENT OUTPUT"
        line += f"  python {size / MB / py_s:7.2f} MB/s  ratio {py_s / native_s:6.1f}x  {same}"
    print(line, flush=True)
    return native_s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="1,10,100")
    ap.add_argument("--python-max-mb", type=float, default=100)
    ap.add_argument("--corpus", type=int, default=4)
    ap.add_argument("--repeat", type=int, default=5)
    args = ap.parse_args()

    print("corpus (largest books by XHTML bytes)")
    for name, docs in corpus_books(args.corpus):
        measure(name, docs, args.repeat, True)

    print("generated books")
    times = {}
    for mb in (int(s) for s in args.sizes.split(",")):
        docs = generated(mb * MB)
        times[mb] = measure(f"generated {mb} MB", docs, max(1, args.repeat if mb < 100 else 3),
                            mb <= args.python_max_mb)
    sizes = sorted(times)
    if len(sizes) > 1:
        lo, hi = sizes[0], sizes[-1]
        print(f"growth {lo} MB -> {hi} MB: input x{hi / lo:.0f}, native time x{times[hi] / times[lo]:.1f}")


if __name__ == "__main__":
    main()
