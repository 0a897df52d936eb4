"""Batch reading speed: _read_epubs with 1, 2, 4 and all available workers
(and the process-wide pool) beside a loop of _read_epub over the same paths,
on generated books and on the sample corpus.

Run from the repository root after installing the module:
    python bench/batch_bench.py [--books 240] [--repeat 5]
"""
import argparse
import os
import pathlib
import random
import resource
import sys
import tempfile
import time
import zipfile

from _vellory import _read_epub, _read_epubs

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))
import sample_corpus  # noqa: E402
WORDS = ("river lantern quiet harbour engine paper orchard signal winter copper meadow "
         "thread window ember valley crown mirror garden").split()


def write_book(path, number, rng):
    chapters = 20 + number % 20
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("mimetype", "application/epub+zip", compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml",
                   '<?xml version="1.0"?><container version="1.0" '
                   'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                   '<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
                   '</rootfiles></container>')
        manifest = ['<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>',
                    '<item id="cover" href="cover.png" media-type="image/png" properties="cover-image"/>']
        spine, nav = [], []
        for c in range(chapters):
            manifest.append(f'<item id="c{c}" href="text/c{c}.xhtml" media-type="application/xhtml+xml"/>')
            spine.append(f'<itemref idref="c{c}"/>')
            nav.append(f'<li><a href="text/c{c}.xhtml">Chapter {c}</a></li>')
            paragraphs = "".join(
                "<p>" + " ".join(rng.choice(WORDS) for _ in range(60)) + "</p>" for _ in range(12))
            z.writestr(f"OEBPS/text/c{c}.xhtml",
                       f'<html xmlns="http://www.w3.org/1999/xhtml"><head><title>{c}</title></head>'
                       f'<body><h1>Chapter {c}</h1>{paragraphs}</body></html>')
        z.writestr("OEBPS/cover.png", rng.randbytes(40_000), compress_type=zipfile.ZIP_STORED)
        z.writestr("OEBPS/nav.xhtml",
                   '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">'
                   f'<body><nav epub:type="toc"><ol>{"".join(nav)}</ol></nav></body></html>')
        z.writestr("OEBPS/content.opf",
                   '<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" '
                   'unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
                   f'<dc:identifier id="id">urn:bench:{number}</dc:identifier>'
                   f'<dc:title>Generated {number}</dc:title><dc:language>en</dc:language></metadata>'
                   f'<manifest>{"".join(manifest)}</manifest><spine>{"".join(spine)}</spine></package>')


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def best_of(repeat, run):
    """Shortest wall time of `repeat` runs, and the process CPU time of that run."""
    best = (float("inf"), 0.0)
    for _ in range(repeat):
        cpu = cpu_seconds()
        start = time.perf_counter()
        books = run()
        best = min(best, (time.perf_counter() - start, cpu_seconds() - cpu))
        del books
    return best


def measure(label, paths, worker_counts, repeat):
    loop, loop_cpu = best_of(repeat, lambda: [_read_epub(p) for p in paths])
    rows = [("_read_epub loop", loop, loop_cpu, None)]
    one = None
    for workers in worker_counts:
        seconds, cpu = best_of(repeat, lambda: _read_epubs(paths, workers))
        if workers == 1:
            one = seconds
        rows.append((f"_read_epubs workers={workers}", seconds, cpu, workers))
    _read_epubs(paths)  # builds the process-wide pool outside the timing
    rows.append(("_read_epubs process pool", *best_of(repeat, lambda: _read_epubs(paths)), None))
    size = sum(os.path.getsize(p) for p in paths) / 1e6
    print(f"\n{label}: {len(paths)} files, {size:.1f} MB, best of {repeat}")
    print(f"{'call':28} {'seconds':>8} {'cpu s':>7} {'books/s':>8} {'vs loop':>8} {'vs 1 worker':>12} "
          f"{'per worker':>11}")
    for name, seconds, cpu, workers in rows:
        per_worker = f"{one / seconds / workers:11.2f}" if workers else " " * 11
        print(f"{name:28} {seconds:8.4f} {cpu:7.3f} {len(paths) / seconds:8.0f} {loop / seconds:8.2f} "
              f"{one / seconds:12.2f} {per_worker}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--books", type=int, default=240)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    worker_counts = sorted({1, 2, 4, cores})
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    print(f"cores available: {cores}; load average before the run: {load}")
    with tempfile.TemporaryDirectory() as folder:
        rng = random.Random(7)
        generated = []
        for n in range(args.books):
            path = os.path.join(folder, f"book{n:04}.epub")
            write_book(path, n, rng)
            generated.append(path)
        measure("generated books", generated, worker_counts, args.repeat)
    corpus = [str(p) for p in sample_corpus.corpus_books()]
    if corpus:
        measure("sample corpus", corpus, worker_counts, args.repeat)
    else:
        print(sample_corpus.ABSENT)


if __name__ == "__main__":
    main()
