"""Differential test: random archives written by zipfile, read by zipfile and
by our reader (zip_dump), must give the same names in the same order and the
same bytes for every name."""
import io
import random
import subprocess
import zipfile

import pytest

from test_zip import parse_records, Dump

ARCHIVES = 300
WORDS = ["the", "chapter", "über", "nuit", "книга", "本", "and", "of", "page", "\n", "<p>", "</p>", "😀"]
NAME_PARTS = ["OEBPS", "Text", "images", "a", "b c", "ü", "日本", "x.y", "-", "_", "%20", "#", "Ω", "z"]


def random_name(rng):
    depth = rng.randint(1, 4)
    parts = ["".join(rng.choice(NAME_PARTS) for _ in range(rng.randint(1, 3))) for _ in range(depth)]
    name = "/".join(parts)
    return name + "/" if rng.random() < 0.05 else name


def random_content(rng):
    kind = rng.random()
    size = rng.choice([0, 1, 7, 100, 1000, 5000, 30_000, 120_000])
    if kind < 0.4:
        return rng.randbytes(size)
    if kind < 0.8:
        text = " ".join(rng.choice(WORDS) for _ in range(size // 4 + 1))
        return text.encode()[:size]
    return bytes([rng.randrange(4)]) * size


def random_archive(seed):
    rng = random.Random(seed)
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for _ in range(rng.randint(0, 25)):
            name = random_name(rng)
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
            info.compress_type = rng.choice([zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED])
            if rng.random() < 0.2:
                info.comment = rng.randbytes(rng.randint(1, 40))
            data = b"" if name.endswith("/") else random_content(rng)
            if rng.random() < 0.3:
                with z.open(info, "w", force_zip64=True) as f:
                    f.write(data)
            else:
                z.writestr(info, data, compresslevel=rng.choice([None, 1, 9]))
        if rng.random() < 0.3:
            z.comment = rng.randbytes(rng.randint(1, 200))
    return buf.getvalue()


@pytest.mark.filterwarnings("ignore:Duplicate name")
def test_random_zipfile_archives_read_alike(native_tool, tmp_path):
    tool = str(native_tool("zip_dump"))
    mismatches = []
    for seed in range(ARCHIVES):
        data = random_archive(seed)
        path = tmp_path / f"{seed}.zip"
        path.write_bytes(data)
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            names = z.namelist()
            contents = {n: z.read(n) for n in names}
        mode = "file" if seed % 2 else "memory"
        out = subprocess.run([tool, mode, str(path)], capture_output=True, check=True).stdout
        d = Dump(parse_records(out))
        if d.open_error is not None or d.names != names or d.reads != contents:
            mismatches.append(seed)
        path.unlink()
    assert mismatches == []


def mutations(rng, data):
    """Damaged copies of `data`: flipped bytes, cut tails, overwritten fields."""
    for _ in range(40):
        d = bytearray(data)
        kind = rng.random()
        if kind < 0.4:
            for _ in range(rng.randint(1, 8)):
                d[rng.randrange(len(d))] = rng.randrange(256)
        elif kind < 0.6:
            d = d[:rng.randrange(len(d))]
        elif kind < 0.8:
            # Hit the records near the end, where the directory and end records live.
            at = len(d) - rng.randint(1, min(len(d), 200))
            d[at:at + 4] = rng.choice([b"\xff\xff\xff\xff", b"\0\0\0\0", rng.randbytes(4)])
        else:
            at = rng.randrange(len(d))
            d[at:at] = rng.randbytes(rng.randint(1, 64))
        yield bytes(d)


@pytest.mark.filterwarnings("ignore:Duplicate name")
def test_damaged_archives_give_errors_never_crashes(native_tool, tmp_path):
    tool = str(native_tool("zip_dump"))
    rng = random.Random(1)
    crashes = []
    for seed in range(25):
        base = random_archive(1000 + seed)
        for i, data in enumerate(mutations(rng, base)):
            path = tmp_path / "m.zip"
            path.write_bytes(data)
            for mode in ("file", "memory"):
                r = subprocess.run([tool, mode, str(path)], capture_output=True)
                if r.returncode != 0:
                    crashes.append((seed, i, mode, r.returncode))
                else:
                    parse_records(r.stdout)
    assert crashes == []
