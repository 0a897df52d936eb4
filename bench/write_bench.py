"""Writing speed and memory of _write_epub_bytes and _write_epub, beside a raw
bound measured in the same run, over the corpus and a few large generated books.

    python bench/write_bench.py [--rounds R] [--sizes 8,64,256] [--out DIR]

Inputs: every book of the corpus (VELLORY_CORPUS when set, else
../shared/corpus/epub3-samples beside the repository), each read eagerly
once, untimed; and one generated book per size in --sizes (MiB of item
content: XHTML chapters of text with natural word frequencies, about a tenth
random image-like bytes), built in memory through add_item_raw.

Figures, per set (the corpus as one set, each generated book as its own), in
MB/s of content (the uncompressed bytes of every entry of the written archive,
the generated package and navigation documents included; 10^6 bytes per MB),
each book's best of R rounds, summed over the set:
  bound, 1 thread   write_raw_bound: every entry's content compressed with
                    libdeflate level 6 as one buffer, plus its CRC-32, on one
                    thread, from contents decoded before timing; no archive
                    framing (built here with -DVELLORY_BENCH=ON)
  _write_epub_bytes the archive as a bytes object (kept until the clock stops)
  _write_epub       the archive written to a file under DIR (default
                    /dev/shm, a tmpfs, so no disk is timed); the target is
                    removed before each timed call
  bound, N threads  the same bound shared over N threads (generated books
                    only), to show what parallel compression could reach; N
                    is VELLORY_NUM_THREADS when that is a count of 1 or more
                    (the size the process-wide pool takes), else the number
                    of processors available
The rounds interleave bound and writers so that drift hits all alike; the
load average is printed before and after, since other work on the machine
lowers every figure and the parallel ones most. Then:
the output of _write_epub_bytes is compared with the file _write_epub wrote,
and across VELLORY_NUM_THREADS 1, 2 and 0 (fresh processes, the 64 MiB book
or the smallest size given); and the peak memory of one _write_epub_bytes
call on the largest generated book is measured in a fresh process: the
growth of the resident set during the call beyond the book already held, and
what of it the returned archive accounts for.
"""
import argparse
import hashlib
import os
import pathlib
import random
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench"
MiB = 2**20
MODIFIED = "2024-01-01T00:00:00Z"  # fixed, so two writes of a generated book are byte-identical

import _vellory  # noqa: E402
sys.path.insert(0, str(ROOT / "tests"))
import sample_corpus  # noqa: E402


# --- generated books -----------------------------------------------------------------

def paragraph_pool(rng):
    vocabulary = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyzéèàüö") for _ in range(rng.randint(1, 11)))
                  for _ in range(6000)]
    weights = [1 / (r + 1) for r in range(len(vocabulary))]  # rank r has weight 1/r, as in natural text
    lines = []
    for _ in range(20000):
        words = " ".join(rng.choices(vocabulary, weights=weights, k=rng.randint(6, 40)))
        lines.append(f'<p class="c{rng.randint(1, 9)}">{words.capitalize()}.</p>\n')
    return lines


def make_book(mib, seed=1):
    """A book of about `mib` MiB of item content: 90% XHTML chapters, 10% random bytes."""
    rng = random.Random(seed)
    lines = paragraph_pool(rng)
    mean_line = sum(map(len, lines)) / len(lines)
    book = _vellory.EpubBook()
    book.set_identifier(f"urn:uuid:00000000-0000-4000-8000-{mib:012d}")
    book.set_title(f"Generated book of {mib} MiB")
    book.set_language("en")
    book.add_author("A. Writer", role="aut")
    book.add_metadata("OPF", "dcterms:modified", MODIFIED)
    css = b"body { margin: 0 5%; line-height: 1.4 }\n" + b"".join(
        b".c%d { text-indent: %dem }\n" % (i, i) for i in range(1, 10))
    book.add_item_raw("css", "styles/book.css", "text/css", css, 2)
    target = mib * MiB
    text_target, size = int(target * 0.9), len(css)
    spine, toc, c = [], [], 0
    while size < text_target:
        count = max(1, int(min(rng.uniform(30_000, 300_000), text_target - size) / mean_line))
        body = "".join(rng.choices(lines, k=count))
        chapter = ('<?xml version="1.0" encoding="UTF-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml">'
                   f'<head><title>Chapter {c + 1}</title><link rel="stylesheet" href="../styles/book.css"/>'
                   f'</head>\n<body>\n<h1>Chapter {c + 1}</h1>\n{body}</body>\n</html>\n').encode()
        href = f"text/ch{c:04d}.xhtml"
        book.add_item_raw(f"ch{c}", href, "application/xhtml+xml", chapter, 9)
        spine.append((f"ch{c}", True))
        toc.append(_vellory.TocEntry(f"Chapter {c + 1}", href))
        size += len(chapter)
        c += 1
    i = 0
    while size < target:
        n = min(rng.randint(50_000, 500_000), max(1, target - size))
        book.add_item_raw(f"img{i}", f"images/img{i:04d}.jpg", "image/jpeg", rng.randbytes(n), 1)
        size += n
        i += 1
    book._set_spine_from_entries(spine)
    book._set_toc_from_entries(toc)
    return book


# --- the bound ------------------------------------------------------------------------

def build(target):
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja", "-DVELLORY_MODULE=OFF",
                    "-DVELLORY_BENCH=ON", "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(BUILD), "--target", target], check=True, stdout=subprocess.DEVNULL)
    return BUILD / target


class Bound:
    """write_raw_bound over the archives at `paths`, one round per call."""

    def __init__(self, program, paths):
        self.proc = subprocess.Popen([str(program)] + [str(p) for p in paths], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.content = [int(x) for x in self.proc.stdout.readline().split()]

    def round(self, threads=1):
        self.proc.stdin.write(f"{threads}\n")
        self.proc.stdin.flush()
        return [float(x) for x in self.proc.stdout.readline().split()]

    def close(self):
        self.proc.stdin.close()
        if self.proc.wait() != 0:
            raise SystemExit("write_raw_bound failed")


# --- measuring ------------------------------------------------------------------------

def timed(fn):
    t = time.perf_counter()
    result = fn()
    seconds = time.perf_counter() - t
    del result
    return seconds


def measure(program, books, directory, rounds, threads):
    """Best seconds per book for each figure, and each book's content in bytes."""
    paths = []
    for name, book in books:
        path = directory / f"{name}.bound.epub"
        path.write_bytes(_vellory._write_epub_bytes(book))
        paths.append(path)
    bound = Bound(program, paths)
    figures = ["bound, 1 thread", "_write_epub_bytes", "_write_epub"]
    if threads > 1:
        figures.append(f"bound, {threads} threads")
    best = {f: [float("inf")] * len(books) for f in figures}

    def keep(figure, seconds):
        best[figure] = [min(a, b) for a, b in zip(best[figure], seconds)]

    for _ in range(rounds):
        keep("bound, 1 thread", bound.round(1))
        keep("_write_epub_bytes", [timed(lambda: _vellory._write_epub_bytes(b)) for _, b in books])
        seconds = []
        for name, book in books:
            target = directory / f"{name}.epub"
            target.unlink(missing_ok=True)
            target = str(target)
            seconds.append(timed(lambda: _vellory._write_epub(target, book)))
        keep("_write_epub", seconds)
        if threads > 1:
            keep(f"bound, {threads} threads", bound.round(threads))
    bound.close()
    for path in paths:
        path.unlink()
    return best, bound.content


def report(title, books, program, directory, rounds, threads):
    best, content = measure(program, books, directory, rounds, threads)
    total = sum(content)
    seconds = {f: sum(s) for f, s in best.items()}
    one = seconds["bound, 1 thread"]
    print(f"\n{title}: {len(books)} book{'s' if len(books) > 1 else ''}, {total / 1e6:.1f} MB of content")
    print(f"  {'':20} {'ms':>9} {'MB/s':>8}  {'/ 1-thread bound':>16}")
    for figure, s in seconds.items():
        print(f"  {figure:20} {s * 1e3:9.1f} {total / s / 1e6:8.1f}  {one / s:16.2f}")
    ratio = one / seconds["_write_epub_bytes"]
    print(f"  _write_epub_bytes / 1-thread bound  {ratio:.2f}  (target >= 0.85"
          + (", stretch >= 2.5 on 4 or more processors)" if total >= 8 * MiB else ")"))
    print(f"  _write_epub / 1-thread bound        {one / seconds['_write_epub']:.2f}")
    if len(books) > 1:
        ratios = sorted((best["bound, 1 thread"][k] / best["_write_epub_bytes"][k], content[k], books[k][0])
                        for k in range(len(books)))
        worst = ", ".join(f"{name} {ratio:.2f} ({size / 1e3:.0f} kB)" for ratio, size, name in ratios[:3])
        print(f"  lowest _write_epub_bytes / bound: {worst}")
    return seconds, total


# --- checks in fresh processes ------------------------------------------------------------

def digest(mib):
    print(hashlib.sha256(_vellory._write_epub_bytes(make_book(mib))).hexdigest())


def thread_identity(mib):
    digests = {}
    for setting in ("1", "2", "0"):
        env = dict(os.environ, VELLORY_NUM_THREADS=setting)
        out = subprocess.run([sys.executable, __file__, "--digest", str(mib)], env=env, check=True,
                             capture_output=True, text=True).stdout.strip()
        digests[setting] = out
    same = len(set(digests.values())) == 1
    print(f"\n{mib} MiB book, _write_epub_bytes with VELLORY_NUM_THREADS 1, 2, 0: "
          f"{'byte-identical' if same else 'DIFFERENT: ' + repr(digests)}")


def status(field):
    for line in open("/proc/self/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1]) * 1024
    raise KeyError(field)


def peak(mib):
    import gc
    book = make_book(mib)
    content = sum(len(i.get_content()) for i in book.get_items())
    gc.collect()
    # Start the high-water mark afresh from here, so building the book does not count.
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before = status("VmRSS")
    data = _vellory._write_epub_bytes(book)
    hwm, after = status("VmHWM"), status("VmRSS")
    print(content, before, hwm, after, len(data))


def peak_memory(mib):
    out = subprocess.run([sys.executable, __file__, "--peak", str(mib)], check=True, capture_output=True,
                         text=True).stdout.split()
    content, before, hwm, after, archive = map(int, out)
    grown = hwm - before
    print(f"\npeak memory of one _write_epub_bytes of the {mib} MiB book ({content / MiB:.1f} MiB of content, "
          f"{archive / MiB:.1f} MiB archive):")
    print(f"  resident set with the book held {before / MiB:8.1f} MiB")
    print(f"  peak growth during the call     {grown / MiB:8.1f} MiB  = {grown / archive:.2f} x the archive, "
          f"{grown / content:.2f} x the content")
    print(f"  growth left after the call      {(after - before) / MiB:8.1f} MiB  (the returned bytes)")
    print(f"  peak beyond the returned bytes  {(grown - archive) / MiB:8.1f} MiB")


def load_average(processors):
    """Other work on the machine slows every figure, the parallel ones most: say how much there was."""
    one = os.getloadavg()[0]
    note = "  (busy machine: figures are noisy, parallel ones low)" if one > processors / 2 else ""
    print(f"load average over the last minute: {one:.1f}{note}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--sizes", default="8,64,256", help="MiB of content of each generated book")
    ap.add_argument("--out", default="/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir(),
                    help="directory for the files _write_epub writes (default a tmpfs)")
    ap.add_argument("--digest", type=int, help=argparse.SUPPRESS)
    ap.add_argument("--peak", type=int, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.digest:
        return digest(args.digest)
    if args.peak:
        return peak(args.peak)

    sizes = [int(s) for s in args.sizes.split(",") if s]
    threads = len(os.sched_getaffinity(0))
    setting = os.environ.get("VELLORY_NUM_THREADS", "")
    if setting.isdigit() and int(setting) > 0:
        threads = int(setting)  # the size the writer's pool would take
    program = build("write_raw_bound")
    directory = pathlib.Path(tempfile.mkdtemp(prefix="vellory-write-bench-", dir=args.out))
    parallel = f", parallel bound on {threads} threads" if threads > 1 else ""
    print(f"{len(os.sched_getaffinity(0))} processors available{parallel}; "
          f"_write_epub writes under {directory}; best of {args.rounds} rounds")
    load_average(threads)
    try:
        corpus = sample_corpus.corpus_books()
        if corpus:
            books = [(p.stem, _vellory._read_epub(str(p))) for p in corpus]
            report("corpus", books, program, directory, args.rounds, 1)
            del books
        else:
            print(f"\n{sample_corpus.ABSENT}: skipped")
        for mib in sizes:
            book = make_book(mib)
            report(f"generated {mib} MiB", [(f"generated-{mib}", book)], program, directory, args.rounds, threads)
            target = directory / "check.epub"
            _vellory._write_epub(str(target), book)
            same = target.read_bytes() == _vellory._write_epub_bytes(book)
            target.unlink()
            print(f"  _write_epub file and _write_epub_bytes: {'identical' if same else 'DIFFERENT'}")
            del book
    finally:
        for leftover in directory.iterdir():
            leftover.unlink()
        directory.rmdir()
    load_average(threads)
    if sizes:
        thread_identity(64 if 64 in sizes else min(sizes))
        peak_memory(max(sizes))


if __name__ == "__main__":
    main()
