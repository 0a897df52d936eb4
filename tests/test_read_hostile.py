"""Hostile publications whose archives are small but claim huge contents: an
eager read must keep its memory bounded by what the archive really holds."""
import subprocess
import sys
import textwrap

import pytest

from test_read_builder import epub, item, package


@pytest.mark.address_space_limit
def test_a_manifest_repeating_one_large_entry_holds_its_bytes_once(tmp_path):
    # 2,000 items naming one 64 MiB entry (64 KiB compressed): reading each
    # separately would need 128 GiB; shared, the read needs one copy. The
    # hrefs spell the entry 256 ways (escaping any of its characters, from the
    # package directory or from the root), so one copy per spelling would not
    # fit either.
    n = 2000

    def spelling(k):
        name = "".join(f"%{ord(c):02X}" if k >> bit & 1 else c for bit, c in enumerate("big.bin"))
        return ("/OEBPS/" if k & 128 else "") + name
    manifest = "".join(item(f"i{k}", spelling(k % 256), "application/octet-stream") for k in range(n))
    data = epub(package(manifest=manifest), files=[("OEBPS/big.bin", bytes(64 << 20))])
    path = tmp_path / "bomb.epub"
    path.write_bytes(data)
    code = textwrap.dedent(f"""
        import resource, _vellory
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        for read in (lambda: _vellory._read_epub({str(path)!r}),
                     lambda: _vellory._read_epub_bytes(open({str(path)!r}, 'rb').read())):
            book = read()
            items = book.get_items()
            print(len(items), len(items[0].get_content()), len(items[-1].get_content()))
    """)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [str(n), str(64 << 20), str(64 << 20)] * 2
