"""epubcheck on every corpus book before and after a round trip through
_read_epub and _write_epub_bytes, side by side.

    python bench/epubcheck_corpus.py [--books DIR] [--jobs N] [--details]

The books are those of DIR, else of $VELLORY_CORPUS, else of
../shared/corpus/epub3-samples beside the repository. Each book is checked as
it is, then read eagerly, written to a temporary file and checked again; up to
N epubcheck processes run at once (4 at most, the default).

One line per book: its errors and warnings as epubcheck counts them (fatal
errors counted with the errors and marked "!"), before and after, and the
error message ids that the written book has at more places than the
original, with the number of extra places ("RSC-007 x3"; epubcheck counts one
message for all places of one error, so these may exceed the error count),
and in brackets those it has at fewer places. --details adds, per book, every error message of the written
book that the original does not have (its package directory read as "EPUB/"),
with the places epubcheck gives, so each new error can be traced to what the
writer did.

epubcheck is found through dpkg (package epubcheck) or $EPUBCHECK_JAR and run
with java; it takes a few seconds per book, so the whole corpus takes minutes.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import _vellory

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))
import sample_corpus  # noqa: E402
ERROR_SEVERITIES = ("FATAL", "ERROR")
# A check is a short run: the quick compiler alone and the serial collector
# need about a third of the processor time of the defaults, a little more
# wall time only on the largest books.
JAVA_OPTIONS = ("-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC")


def find_epubcheck_jar():
    if os.environ.get("EPUBCHECK_JAR"):
        return os.environ["EPUBCHECK_JAR"]
    try:
        listing = subprocess.run(["dpkg", "-L", "epubcheck"], capture_output=True, text=True).stdout
    except OSError:
        listing = ""
    for line in listing.splitlines():
        if line.endswith("/epubcheck.jar"):
            return line
    return None


def run_epubcheck(jar, path, report_dir):
    """epubcheck's JSON report of one file: its counts and its messages."""
    report = pathlib.Path(report_dir) / (pathlib.Path(path).name + ".json")
    proc = subprocess.run(["java", *JAVA_OPTIONS, "-jar", jar, str(path), "--json", str(report), "-q"],
                          capture_output=True, text=True)
    if not report.exists():
        raise RuntimeError(f"epubcheck left no report for {path} (exit {proc.returncode}): {proc.stderr[-500:]}")
    data = json.loads(report.read_text(encoding="utf-8"))
    report.unlink()
    return data


def error_counts(report):
    """Occurrences of each error (or fatal) id: one per location epubcheck lists."""
    counts = collections.Counter()
    for m in report["messages"]:
        if m["severity"] in ERROR_SEVERITIES:
            counts[m["ID"]] += max(1, len(m.get("locations") or ()))
    return counts


def package_directory(book_path):
    """The directory of the package document inside the archive, with a final "/"."""
    with zipfile.ZipFile(book_path) as z:
        container = z.read("META-INF/container.xml").decode("utf-8", "replace")
    match = re.search(r'full-path\s*=\s*["\']([^"\']*)', container)
    path = match.group(1) if match else ""
    return path.rsplit("/", 1)[0] + "/" if "/" in path else ""


def error_texts(report, prefix=""):
    """(id, message) of every error; `prefix` (the original's package directory)
    is written as "EPUB/" in the messages, where the written book has it."""
    return {(m["ID"], moved(m["message"], prefix)) for m in report["messages"] if m["severity"] in ERROR_SEVERITIES}


def moved(message, prefix):
    return message.replace(prefix, "EPUB/") if prefix and prefix != "EPUB/" else message


def locations(report, wanted):
    out = []
    for m in report["messages"]:
        if (m["ID"], m["message"]) in wanted:
            places = [f'{loc.get("path")}:{loc.get("line")}' for loc in m.get("locations") or ()]
            for where in places[:8]:
                out.append((m["ID"], m["message"], where))
            if len(places) > 8:
                out.append((m["ID"], m["message"], f"and {len(places) - 8} more places"))
            if not m.get("locations"):
                out.append((m["ID"], m["message"], "-"))
    return out


def check_book(jar, book_path, work_dir):
    original = run_epubcheck(jar, book_path, work_dir)
    try:
        data = _vellory._write_epub_bytes(_vellory._read_epub(str(book_path)))
    except ValueError as e:
        return original, f"round trip failed: {e}"
    written_path = pathlib.Path(work_dir) / book_path.name
    written_path.write_bytes(data)
    written = run_epubcheck(jar, written_path, work_dir)
    written_path.unlink()
    return original, written


def id_list(counts):
    return ", ".join(f"{k} x{n}" if n > 1 else k for k, n in counts.items())


def summary(report):
    c = report["checker"]
    fatal = "!" if c["nFatal"] else ""
    return f'{c["nError"] + c["nFatal"]}{fatal}/{c["nWarning"]}'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--books", type=pathlib.Path, default=sample_corpus.corpus_dir())
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--details", action="store_true")
    args = parser.parse_args()

    jar = find_epubcheck_jar()
    if not jar or not shutil.which("java"):
        sys.exit("epubcheck needs java and the epubcheck jar (apt-get install epubcheck, or set EPUBCHECK_JAR)")
    if args.books is None:
        sys.exit(sample_corpus.ABSENT)
    books = sorted(args.books.glob("*.epub"))
    if not books:
        sys.exit(f"no .epub files in {args.books}")
    jobs = max(1, min(args.jobs, 4))

    with tempfile.TemporaryDirectory(prefix="epubcheck-corpus-") as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            # A book's two checks run one after the other; books run side by
            # side, the largest first so that none is left running alone.
            futures = {b: pool.submit(check_book, jar, b, tempfile.mkdtemp(dir=work))
                       for b in sorted(books, key=lambda b: -b.stat().st_size)}
            results = [futures[b].result() for b in books]

    width = max(len(b.stem) for b in books)
    print(f'{"book":<{width}}  {"original E/W":>12}  {"written E/W":>11}  new error ids (gone error ids)')
    totals = collections.Counter()
    with_new = 0
    for book_path, (original, written) in zip(books, results):
        totals["oe"] += original["checker"]["nError"] + original["checker"]["nFatal"]
        totals["ow"] += original["checker"]["nWarning"]
        if isinstance(written, str):
            with_new += 1
            print(f"{book_path.stem:<{width}}  {summary(original):>12}  {'-':>11}  {written}")
            continue
        totals["we"] += written["checker"]["nError"] + written["checker"]["nFatal"]
        totals["ww"] += written["checker"]["nWarning"]
        before, after = error_counts(original), error_counts(written)
        extra = {k: after[k] - before[k] for k in sorted(after) if after[k] > before[k]}
        gone = {k: before[k] - after[k] for k in sorted(before) if before[k] > after[k]}
        with_new += bool(extra)
        ids = (id_list(extra) or "-") + (f" ({id_list(gone)})" if gone else "")
        print(f"{book_path.stem:<{width}}  {summary(original):>12}  {summary(written):>11}  {ids}")
    before_total = f"{totals['oe']}/{totals['ow']}"
    after_total = f"{totals['we']}/{totals['ww']}"
    print(f'{"total":<{width}}  {before_total:>12}  {after_total:>11}  {with_new} of {len(books)} books with new errors')
    print("E/W: errors (fatal ones included, marked !) / warnings, as epubcheck counts its messages; "
          "ids: those that occur at more (fewer) places after the round trip, with the difference")

    if args.details:
        for book_path, (original, written) in zip(books, results):
            if isinstance(written, str):
                continue
            # Every error text the original lacks, also where its id's count
            # did not grow (one error replaced by another of the same id).
            fresh = error_texts(written) - error_texts(original, package_directory(book_path))
            if not fresh:
                continue
            print(f"\n{book_path.stem}:")
            for msg_id, message, where in locations(written, fresh):
                print(f"  {msg_id} {where}: {message}")


if __name__ == "__main__":
    main()
