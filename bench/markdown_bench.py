"""Throughput of EpubBook.to_markdown against a pure-Python converter.

Usage: python bench/markdown_bench.py [--sizes 1,10,100] [--python-max-mb N]
                                      [--corpus N] [--repeat N]

Measures MB/s of XHTML input (the bytes of the spine's documents) for the
largest books of the sample corpus and for generated books of 1, 10 and
100 MB, and the same conversion by the straightforward pure-Python
implementation of the four passes in markdown_reference.py. Prints, per
book, both throughputs and their ratio, then the growth of the native time
from the smallest to the largest generated book against the growth of the
input. Corpus books are read once beforehand, so the figures are those of
the conversion alone (including the Python str of the result), not of
reading. Generated books hold chapters of 1 MB each.
"""
import argparse
import pathlib
import random
import sys
import time

import _vellory

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import markdown_reference as reference  # noqa: E402

sys.path.insert(0, str(HERE.parent / "tests"))
import sample_corpus  # noqa: E402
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
    fragments = [head]
    length = len(head) + len(tail)
    while length < size:
        r = rng.random()
        if r < 0.03:
            fragment = f"    <h2 id=\"s{length}\">Section {length}</h2>\n"
        elif r < 0.05:
            fragment = "    <ul>" + "".join(f"<li>{rng.choice(WORDS)} item</li>" for _ in range(5)) + "</ul>\n"
        elif r < 0.06:
            fragment = "    <blockquote><p>" + " ".join(rng.choices(WORDS, k=20)) + "</p></blockquote>\n"
        elif r < 0.08:
            fragment = "    <p>line one<br/>line two<br />line three</p><hr/>\n"
        else:
            fragment = paragraph(rng)
        fragments.append(fragment)
        length += len(fragment.encode("utf-8"))
    fragments.append(tail)
    return "".join(fragments).encode("utf-8")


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
    """The `count` largest corpus books by XHTML bytes, as (name, book, chapters, size)."""
    found = []
    for path in sample_corpus.corpus_books():
        book = _vellory._read_epub(str(path))
        documents = {item.get_id(): item for item in book.get_items() if item.get_type() == 9}
        size = sum(len(item.get_content()) for item in documents.values())
        found.append((size, path.stem, book))
    found.sort(key=lambda entry: -entry[0])
    result = []
    for size, name, book in found[:count]:
        documents = {item.get_id(): item for item in book.get_items() if item.get_type() == 9}
        chapters = [documents[idref].get_content() for idref, _ in book.get_spine() if idref in documents]
        result.append((name, book, chapters, size))
    return result


def first_dc(book, name, default):
    values = book.get_metadata("DC", name)
    return values[0][0] if values else default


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


def measure(name, book, chapters, size, repeat, with_python):
    native_s, native_md = best_of(book.to_markdown, repeat)
    line = f"{name:<34} {size / MB:8.2f} MB  native {size / MB / native_s:9.1f} MB/s ({native_s * 1e3:8.1f} ms)"
    if with_python:
        texts = [d.decode("utf-8", "replace") for d in chapters]
        title, author = first_dc(book, "title", "Untitled"), first_dc(book, "creator", "Unknown")
        py_s, py_md = best_of(lambda: reference.book_to_markdown(title, author, texts), 1)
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

    print("corpus (largest books by XHTML bytes of their document items, read with _read_epub)")
    for name, book, chapters, size in corpus_books(args.corpus):
        measure(name, book, chapters, size, args.repeat, True)

    print("generated books")
    times = {}
    for mb in (int(s) for s in args.sizes.split(",")):
        docs = generated(mb * MB)
        times[mb] = measure(f"generated {mb} MB", make_book(docs), docs, sum(map(len, docs)),
                            max(1, args.repeat if mb < 100 else 3), mb <= args.python_max_mb)
    sizes = sorted(times)
    if len(sizes) > 1:
        lo, hi = sizes[0], sizes[-1]
        print(f"growth {lo} MB -> {hi} MB: input x{hi / lo:.0f}, native time x{times[hi] / times[lo]:.1f}")


if __name__ == "__main__":
    main()
