"""Generates a large text-like archive with zipfile and runs zip_bench on it.

    python bench/zip_bench.py [--entries N] [--rounds R] [--archive PATH]

The archive (about 200 MB uncompressed over a few thousand deflated entries
of XHTML-like text) is kept at PATH and reused when it already exists.
"""
import argparse
import os
import pathlib
import random
import subprocess
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench"


def make_archive(path, entries, seed=7):
    rng = random.Random(seed)
    vocabulary = [
        "".join(rng.choice("abcdefghijklmnopqrstuvwxyzéèàüö") for _ in range(rng.randint(1, 11)))
        for _ in range(6000)
    ]
    # Word frequencies fall off as in natural text (rank r has weight 1/r).
    weights = [1 / (r + 1) for r in range(len(vocabulary))]
    lines = []
    for _ in range(20000):
        words = " ".join(rng.choices(vocabulary, weights=weights, k=rng.randint(6, 24)))
        lines.append(f'<p class="c{rng.randint(1, 9)}">{words.capitalize()}.</p>\n')
    target = 200_000_000 // entries
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        for i in range(entries):
            size = int(target * rng.uniform(0.3, 1.7))
            parts, n = [], 0
            while n < size:
                line = rng.choice(lines)
                parts.append(line)
                n += len(line)
            z.writestr(f"OEBPS/Text/chapter{i:05d}.xhtml", "".join(parts))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--entries", type=int, default=4000)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--archive", default="/tmp/zip_bench.zip")
    args = ap.parse_args()
    if not os.path.exists(args.archive):
        make_archive(args.archive, args.entries)
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja", "-DVELLORY_MODULE=OFF",
                    "-DVELLORY_BENCH=ON", "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(BUILD), "--target", "zip_bench"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([str(BUILD / "zip_bench"), args.archive, str(args.rounds)], check=True)


if __name__ == "__main__":
    main()
