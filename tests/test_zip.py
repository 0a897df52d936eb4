"""The ZIP reader against zipfile and hand-made archives, through zip_dump.

zip_dump opens an archive (from a file by positioned reads, or from memory),
lists its entries and reads them with read_archive_entry; these tests check
names, bytes and every error text a damaged or unsupported archive gives.
"""
import io
import struct
import subprocess
import zipfile
import zlib

import pytest

from conftest import CORPUS_BOOKS, needs_corpus

MAX_ENTRY_SIZE = 104_857_600
MODES = ["file", "memory"]


# ---------------------------------------------------------------- running


def parse_records(out):
    records, i = [], 0
    while i < len(out):
        nl = out.index(b"\n", i)
        tag, n = out[i:nl].split(b" ")
        n = int(n)
        records.append((tag.decode(), out[nl + 1:nl + 1 + n]))
        assert out[nl + 1 + n:nl + 2 + n] == b"\n"
        i = nl + 2 + n
    return records


class Dump:
    """What zip_dump saw: open error, or entries and read results."""

    def __init__(self, records):
        self.open_error = None
        self.names, self.infos, self.reads = [], [], {}
        current = None
        for tag, payload in records:
            if tag == "open-error":
                self.open_error = payload.decode()
            elif tag == "entry":
                self.names.append(payload.decode())
            elif tag == "info":
                self.infos.append([int(x) for x in payload.split()])
            elif tag == "read":
                current = payload.decode()
            elif tag == "data":
                self.reads[current] = bytes(payload)
            elif tag == "error":
                self.reads[current] = payload.decode()


@pytest.fixture(scope="module")
def dump(native_tool, tmp_path_factory):
    tool = native_tool("zip_dump")
    folder = tmp_path_factory.mktemp("zip")
    counter = [0]

    def run(data, mode="memory", names=()):
        counter[0] += 1
        path = folder / f"a{counter[0]}.zip"
        path.write_bytes(data)
        out = subprocess.run([str(tool), mode, str(path), *names], capture_output=True, check=True).stdout
        return Dump(parse_records(out))
    return run


# ---------------------------------------------------------------- builders


def deflate(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def zip_with(*entries, comment=b""):
    """An archive written by zipfile: entries are (name, bytes, method)."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data, method in entries:
            z.writestr(zipfile.ZipInfo(name), data, compress_type=method)
        z.comment = comment
    return buf.getvalue()


def entry(name, data=b"", method=0, **kw):
    """One entry for raw_zip. `data` is the content; it is deflated for method 8
    unless `payload` gives the stored bytes. Overrides: crc, usize, csize,
    flags, extra (central), local_extra, comment, offset, zip64 (sentinel
    sizes and offset plus a ZIP64 extra field)."""
    if isinstance(name, str):
        name = name.encode()
    payload = kw.pop("payload", None)
    if payload is None:
        payload = deflate(data) if method == 8 else data
    e = dict(name=name, payload=payload, method=method, crc=zlib.crc32(data), usize=len(data),
             csize=len(payload), flags=0, extra=b"", local_extra=b"", comment=b"", zip64=False)
    e.update(kw)
    return e


def raw_zip(entries, comment=b"", prefix=b"", eocd=None, zip64_end=None, locator=None, cd_tail=b"",
            trailing=b""):
    """An archive assembled byte by byte, for what zipfile will not write.

    eocd / zip64_end / locator are dicts of field overrides; passing zip64_end
    (even empty) writes the ZIP64 end records and all-ones end-record fields."""
    body, central = bytearray(), bytearray()
    for e in entries:
        offset = e.get("offset", len(body))
        usize32, csize32, off32 = e["usize"], e["csize"], offset
        extra = e["extra"]
        if e["zip64"]:
            extra = struct.pack("<HHQQQ", 1, 24, e["usize"], e["csize"], offset) + extra
            usize32 = csize32 = off32 = 0xFFFFFFFF
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e["flags"], e["method"], 0, 0x21, e["crc"],
                            min(e["csize"], 0xFFFFFFFF), min(e["usize"], 0xFFFFFFFF), len(e["name"]),
                            len(e["local_extra"]))
        body += e["name"] + e["local_extra"] + e["payload"]
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, e["flags"], e["method"], 0, 0x21,
                               e["crc"], csize32, usize32, len(e["name"]), len(extra), len(e["comment"]), 0, 0,
                               0, off32)
        central += e["name"] + extra + e["comment"]
    central += cd_tail
    cd_offset = len(body)
    out = bytearray(prefix) + body + central
    n = len(entries)
    fields = dict(sig=0x06054B50, disk=0, cd_disk=0, n_disk=n, n_total=n, cd_size=len(central),
                  cd_off=cd_offset, comment_len=len(comment))
    if zip64_end is not None:
        z = dict(sig=0x06064B50, size=44, made=45, needed=45, this_disk=0, cd_disk=0, n_disk=n, n_total=n,
                 cd_size=len(central), cd_off=cd_offset, extensible=b"")
        z.update(zip64_end)
        end64_at = len(out) - len(prefix)
        out += struct.pack("<IQHHIIQQQQ", z["sig"], z["size"], z["made"], z["needed"], z["this_disk"],
                           z["cd_disk"], z["n_disk"], z["n_total"], z["cd_size"], z["cd_off"]) + z["extensible"]
        loc = dict(sig=0x07064B50, disk=0, offset=end64_at, disks=1)
        loc.update(locator or {})
        out += struct.pack("<IIQI", loc["sig"], loc["disk"], loc["offset"], loc["disks"])
        fields.update(n_disk=0xFFFF, n_total=0xFFFF, cd_size=0xFFFFFFFF, cd_off=0xFFFFFFFF)
    fields.update(eocd or {})
    out += struct.pack("<IHHHHIIH", fields["sig"], fields["disk"], fields["cd_disk"], fields["n_disk"],
                       fields["n_total"], fields["cd_size"], fields["cd_off"], fields["comment_len"])
    return bytes(out + comment + trailing)


def zipfile_view(data):
    """Names in directory order and name -> bytes, as zipfile reads them."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return z.namelist(), {n: z.read(n) for n in z.namelist()}


# ---------------------------------------------------------------- archives zipfile writes


@pytest.mark.parametrize("mode", MODES)
def test_zipfile_archives_list_and_read_like_zipfile(dump, mode):
    buf = io.BytesIO()
    text = ("Chapter one. " * 3000).encode()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr("mimetype", "application/epub+zip")
        z.writestr(zipfile.ZipInfo("OEBPS/ch1.xhtml"), text, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo("OEBPS/Bilder/Größe €.png"), bytes(range(256)) * 40)
        info = zipfile.ZipInfo("OEBPS/empty.txt")
        info.comment = b"an entry comment"
        z.writestr(info, b"")
        z.writestr(zipfile.ZipInfo("OEBPS/日本語/章.xhtml"), "本文".encode() * 500,
                   compress_type=zipfile.ZIP_DEFLATED)
        with z.open("forced64.bin", "w", force_zip64=True) as f:
            f.write(b"zip64 local header " * 100)
        z.comment = b"archive comment"
    data = buf.getvalue()
    names, contents = zipfile_view(data)
    d = dump(data, mode)
    assert d.open_error is None
    assert d.names == names
    assert d.reads == contents


@needs_corpus
@pytest.mark.parametrize("mode", MODES)
def test_corpus_publications_list_and_read_like_zipfile(dump, mode):
    differing = []
    for book in CORPUS_BOOKS:
        data = book.read_bytes()
        names, contents = zipfile_view(data)
        d = dump(data, mode)
        if d.names != names or d.reads != contents:
            differing.append(book.name)
    assert differing == []


@pytest.mark.parametrize("mode", MODES)
def test_cp437_names_decode_like_zipfile(dump, mode):
    raw = [b"caf\x82.txt", b"\x80\x9f\xa0\xe1\xfe\xff", b"box\xb3\xc5\xdb"]
    data = raw_zip([entry(n, b"x") for n in raw])
    names, _ = zipfile_view(data)
    assert dump(data, mode).names == names == [n.decode("cp437") for n in raw]


def test_invalid_utf8_name_bytes_become_replacement_characters(dump):
    data = raw_zip([entry(b"a\xffb\xe1\x80.txt", b"x", flags=0x800)])
    d = dump(data)
    assert d.names == ["a\ufffdb\ufffd.txt"]
    assert d.reads["a\ufffdb\ufffd.txt"] == b"x"


@pytest.mark.parametrize("mode", MODES)
def test_many_entries_use_the_zip64_end_records(dump, mode):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for i in range(70_000):
            z.writestr(f"f/{i}", b"")
        z.writestr("last.txt", b"the end")
    data = buf.getvalue()
    d = dump(data, mode, ["last.txt", "f/65536"])
    assert len(d.names) == 70_001 and d.names[-1] == "last.txt" and d.names[65536] == "f/65536"
    assert d.reads == {"last.txt": b"the end", "f/65536": b""}


def test_65535_entries_without_zip64_records_are_read(dump):
    # The count field holds all-ones but no ZIP64 records exist: the count is a hint.
    entries = [entry(f"{i}", b"") for i in range(5)]
    data = raw_zip(entries, eocd=dict(n_disk=0xFFFF, n_total=0xFFFF))
    assert dump(data).names == [str(i) for i in range(5)]


@pytest.mark.parametrize("mode", MODES)
def test_zip64_extra_field_supplies_sizes_and_offset(dump, mode):
    content = b"sixty-four " * 1000
    data = raw_zip([entry("a.txt", b"first", 0), entry("big.txt", content, 8, zip64=True)], zip64_end={})
    d = dump(data, mode)
    assert d.reads == {"a.txt": b"first", "big.txt": content}
    assert d.infos[1][:2] == [len(content), len(deflate(content))]


def test_zip64_field_with_all_values_though_only_one_is_asked_for(dump):
    # Some writers always store every value; the header asks only for the offset.
    e = entry("x", b"abc")
    e["extra"] = struct.pack("<HHQQQ", 1, 24, 3, 3, 0)
    e["offset"] = 0
    data = bytearray(raw_zip([e]))
    cd = data.index(b"PK\x01\x02")
    data[cd + 42:cd + 46] = b"\xff\xff\xff\xff"
    assert dump(bytes(data)).reads == {"x": b"abc"}


def test_prepended_bytes_and_trailing_bytes_are_tolerated(dump):
    data = raw_zip([entry("a", b"alpha", 8), entry("b", b"beta")], prefix=b"#!stub\n" * 50, trailing=b"\0" * 9)
    assert dump(data).reads == {"a": b"alpha", "b": b"beta"}


def test_fake_end_record_in_the_comment_does_not_hide_the_archive(dump):
    fake = b"PK\x05\x06" + b"\x00" * 8 + struct.pack("<II", 999, 5) + b"\x00\x00"
    data = zip_with(("a.txt", b"real", zipfile.ZIP_STORED), comment=b"note " + fake)
    assert dump(data).reads == {"a.txt": b"real"}


def test_duplicate_names_are_listed_and_the_last_is_read(dump):
    data = raw_zip([entry("d", b"first"), entry("d", b"second")])
    d = dump(data)
    assert d.names == ["d", "d"] and d.reads == {"d": b"second"} == zipfile_view(data)[1]


def test_unicode_path_field_with_matching_crc_replaces_the_name(dump):
    raw = b"ch\x82.txt"
    field = b"\x01" + struct.pack("<I", zlib.crc32(raw)) + "chä.txt".encode()
    data = raw_zip([entry(raw, b"content", extra=struct.pack("<HH", 0x7075, len(field)) + field)])
    d = dump(data, names=["chä.txt"])
    assert d.names == ["chä.txt"] and d.reads == {"chä.txt": b"content"}


def test_unicode_path_field_with_wrong_crc_fails_opening(dump):
    field = b"\x01" + struct.pack("<I", 0x1234) + b"other.txt"
    data = raw_zip([entry("name.txt", extra=struct.pack("<HH", 0x7075, len(field)) + field)])
    crc = zlib.crc32(b"name.txt")
    assert dump(data).open_error == ("invalid Zip archive: CRC32 checksum failed on Unicode extra field, "
                                     f"it is '0x001234' and it should be '0x{crc:06X}'")


# ---------------------------------------------------------------- entry reads and their errors


def refused(text):
    return "ZIP error: " + text


ENTRY_ERRORS = [
    ("bad_crc_stored", entry("e", b"stored bytes", crc=1), "IO error: Invalid checksum"),
    ("bad_crc_deflated", entry("e", b"deflated" * 50, 8, crc=1), "IO error: Invalid checksum"),
    ("garbage_deflate", entry("e", b"x" * 10, 8, payload=b"\xff" * 40), "IO error: corrupt deflate stream"),
    ("deflate_without_data", entry("e", b"y" * 5, 8, payload=b""), "IO error: Invalid checksum"),
    ("cut_deflate", entry("e", b"y" * 5000, 8, payload=deflate(bytes(range(256)) * 20)[:100]),
     "IO error: corrupt deflate stream"),
    ("encrypted", entry("e", b"secret", flags=1), refused("unsupported Zip archive: Password required to decrypt file")),
    ("method_12", entry("e", b"bz", 12), refused("unsupported Zip archive: Compression method not supported")),
    ("aes_marker", entry("e", b"x", 99, extra=struct.pack("<HHHBBBH", 0x9901, 7, 2, 65, 69, 3, 8)),
     refused("provided password is incorrect")),
    ("aes_encrypted", entry("e", b"x", 99, flags=1, extra=struct.pack("<HHHBBBH", 0x9901, 7, 2, 65, 69, 3, 8)),
     refused("unsupported Zip archive: Password required to decrypt file")),
    ("bad_local_signature", entry("e", b"x", offset=1), refused("invalid Zip archive: Invalid local file header")),
    ("local_header_cut", entry("e", b"x", offset=0x7FFFFFFF),
     refused("invalid Zip archive: Unexpected end of local file header")),
    ("declared_over_limit", entry("big.bin", b"tiny", usize=MAX_ENTRY_SIZE + 1),
     "Write error: ZIP entry 'big.bin' exceeds maximum size (104857601 bytes > 104857600 bytes)"),
]


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("case,e,expected", ENTRY_ERRORS, ids=[c[0] for c in ENTRY_ERRORS])
def test_entry_read_errors(dump, mode, case, e, expected):
    name = e["name"].decode()
    d = dump(raw_zip([e]), mode)
    assert d.open_error is None
    assert d.reads[name] == expected


@pytest.mark.parametrize("asked", ["oebps/text/ch1.xhtml", "OEBPS/Text/./ch1.xhtml", "OEBPS/Text/ch%31.xhtml",
                                   "/OEBPS/Text/ch1.xhtml", "OEBPS/Text/ch1.xhtml "])
def test_names_match_exactly(dump, asked):
    d = dump(raw_zip([entry("OEBPS/Text/ch1.xhtml", b"x")]), names=[asked])
    assert d.reads[asked] == refused("specified file not found in archive")


def test_entry_of_exactly_the_limit_is_read(dump):
    data = raw_zip([entry("exact.bin", b"\0" * MAX_ENTRY_SIZE, 8)])
    d = dump(data)
    assert d.reads["exact.bin"] == b"\0" * MAX_ENTRY_SIZE


@pytest.mark.parametrize("mode", MODES)
def test_data_inflating_past_the_limit_is_refused_whatever_it_declares(dump, mode):
    e = entry("bomb.bin", b"\0" * (MAX_ENTRY_SIZE + 4096), 8, usize=1000)
    d = dump(raw_zip([e]), mode)
    assert d.reads["bomb.bin"] == ("Write error: ZIP entry 'bomb.bin' exceeds maximum size "
                                   "(104857601 bytes > 104857600 bytes)")


@pytest.mark.parametrize("mode", MODES)
def test_data_longer_or_shorter_than_declared_is_returned_whole(dump, mode):
    long_text = b"more than it says " * 2000
    data = raw_zip([entry("long", long_text, 8, usize=10), entry("short", b"abc" * 10, 8, usize=5000),
                    entry("zero", b"", 8), entry("no_data/", b"", 8, payload=b"")])
    assert dump(data, mode).reads == {"long": long_text, "short": b"abc" * 10, "zero": b"", "no_data/": b""}


def test_data_that_runs_into_the_central_directory_is_refused_as_overlapped(dump):
    data = raw_zip([entry("cut", b"0123456789", csize=5000)])
    assert dump(data).reads["cut"] == "ZIP error: invalid Zip archive: Overlapped entries"


def test_overlapping_entries_are_refused_so_one_stream_cannot_pose_as_many(dump):
    # Entries sharing one local header, or whose data runs into the next
    # local header, are how a small archive claims many large files.
    big = bytes(1 << 20)
    shared = raw_zip([entry("a", big, method=8), entry("b", big, method=8, offset=0),
                      entry("c", big, method=8, offset=0)])
    reads = dump(shared).reads
    assert reads["a"] == big
    assert reads["b"] == reads["c"] == "ZIP error: invalid Zip archive: Overlapped entries"
    into_next = raw_zip([entry("x", b"abc", csize=10), entry("y", b"0123456789")])
    reads = dump(into_next).reads
    assert reads["x"] == "ZIP error: invalid Zip archive: Overlapped entries"
    assert reads["y"] == b"0123456789"


# ---------------------------------------------------------------- opening errors


def cd_entry_with_extra(extra, **kw):
    return raw_zip([entry("e", b"x", extra=extra, **kw)])


def with_comment_length(data, n):
    """The first central-directory header made to claim an `n`-byte comment."""
    data = bytearray(data)
    cd = data.index(b"PK\x01\x02")
    data[cd + 32:cd + 34] = struct.pack("<H", n)
    return bytes(data)


def field(ident, body):
    return struct.pack("<HH", ident, len(body)) + body


def invalid(detail):
    return "invalid Zip archive: " + detail


OPEN_ERRORS = [
    ("empty", b"", invalid("Could not find EOCD")),
    ("not_zip", b"this is plainly not an archive" * 10, invalid("Could not find EOCD")),
    ("half_an_archive", zip_with(("a", b"x" * 100, 0))[:60], invalid("Could not find EOCD")),
    ("comment_past_end", raw_zip([entry("a")], eocd=dict(comment_len=50)),
     invalid("EOCD comment exceeds file boundary")),
    ("comment_too_short_for_trailing_junk", raw_zip([entry("a")], eocd=dict(disk=1), trailing=b"junk"),
     invalid("Invalid EOCD comment length")),
    ("multi_disk", raw_zip([entry("a")], eocd=dict(disk=1)), invalid("Multi-disk ZIP files are not supported")),
    ("cd_offset_past_end", raw_zip([entry("a")], eocd=dict(cd_off=10_000)), invalid("Invalid CDFH offset in EOCD")),
    ("cd_size_past_end", raw_zip([entry("a")], eocd=dict(cd_size=10_000)),
     invalid("Invalid central directory size or offset")),
    ("no_cd_header", raw_zip([entry("a")], eocd=dict(cd_size=0)), invalid("No CDFH found")),
    ("bad_second_header", raw_zip([entry("a")], cd_tail=b"PK\x01\x03" + b"\0" * 50),
     invalid("Invalid Central Directory header")),
    ("header_cut", raw_zip([entry("a")], cd_tail=b"PK\x01\x02" + b"\0" * 10),
     invalid("Unexpected end of central directory entry")),
    ("bad_digital_signature", raw_zip([entry("a")], cd_tail=b"PK\x05\x05\x09\x00abc"),
     invalid("Invalid digital signature header")),
    ("aes_method_without_field", raw_zip([entry("a", b"x", 99)]),
     invalid("AES encryption without AES extra data field")),
    ("comment_past_cd", with_comment_length(raw_zip([entry("a")]), 10), invalid("Archive header is too large")),
    ("comment_past_data", with_comment_length(raw_zip([entry("a")]), 100),
     invalid("Variable-length field extends beyond file boundary")),
    # zip64 end records
    ("locator_missing", raw_zip([entry("a")], eocd=dict(cd_size=0xFFFFFFFF)),
     invalid("Invalid zip64 locator digital signature header")),
    ("locator_before_start", raw_zip([], eocd=dict(cd_size=0xFFFFFFFF)), invalid("EOCD64 Locator does not fit in file")),
    # The locator points 40 bytes into the record (at 78), where cd_size spells the signature.
    ("end64_cut_by_locator", raw_zip([entry("a")], zip64_end=dict(cd_size=0x06064B50), locator=dict(offset=78 + 40)),
     invalid("Unexpected end of ZIP64 end record")),
    ("locator_multi_disk", raw_zip([entry("a")], zip64_end={}, locator=dict(disks=2)),
     "unsupported Zip archive: Support for multi-disk files is not implemented"),
    ("locator_offset_past_itself", raw_zip([entry("a")], zip64_end={}, locator=dict(offset=100_000)),
     invalid("Invalid EOCD64 Locator CD offset")),
    ("end64_missing", raw_zip([entry("a")], zip64_end=dict(sig=0x12345678)), invalid("Could not find EOCD64")),
    ("end64_low_size", raw_zip([entry("a")], zip64_end=dict(size=20)), invalid("Low EOCD64 record size")),
    ("end64_past_locator", raw_zip([entry("a")], zip64_end=dict(size=50)),
     invalid("EOCD64 extends beyond EOCD64 locator")),
    ("end64_past_file", raw_zip([entry("a")], zip64_end=dict(size=10_000)),
     invalid("EOCD64 extensible data sector exceeds file boundary")),
    ("end64_short_of_locator", raw_zip([entry("a")], zip64_end=dict(extensible=b"\0" * 8)),
     invalid("Invalid EOCD64: inconsistent length")),
    ("end64_other_disk", raw_zip([entry("a")], zip64_end=dict(this_disk=3)),
     invalid("Invalid EOCD64: inconsistency with Locator data")),
    ("end64_disk_count", raw_zip([entry("a")], zip64_end=dict(n_disk=5)),
     invalid("ZIP64 footer indicates more files on this disk than in the whole archive")),
    ("end64_count_disagrees", raw_zip([entry("a")], zip64_end=dict(n_total=1), eocd=dict(n_total=7)),
     invalid("Invalid EOCD64: inconsistent number of files")),
    ("end64_cd_disk", raw_zip([entry("a")], zip64_end=dict(cd_disk=1)),
     "unsupported Zip archive: Support for multi-disk files is not implemented"),
    ("oversized_cd", raw_zip([entry("a")], zip64_end=dict(cd_size=1 << 33)),
     "unsupported Zip archive: Oversized central directory"),
    # extra fields
    ("extra_past_block", cd_entry_with_extra(struct.pack("<HH", 0x4444, 9) + b"abc"),
     invalid("Extra field content exceeds declared length")),
    ("extra_header_cut", cd_entry_with_extra(b"\xcd\xab\x01"), invalid("Extra field 0xABCD header truncated")),
    ("extra_stray_byte", cd_entry_with_extra(b"\x07"), invalid("Extra field content truncated")),
    ("zip64_short", cd_entry_with_extra(field(1, b"\0" * 4), usize=0xFFFFFFFF),
     invalid("ZIP64 extra field truncated")),
    ("zip64_wrong_length", cd_entry_with_extra(field(1, b"\0" * 12), usize=0xFFFFFFFF),
     invalid("ZIP64 extra-data field is the wrong length")),
    ("aes_short", cd_entry_with_extra(field(0x9901, b"\x02\x00AE")), invalid("AES extra field truncated")),
    ("aes_long", cd_entry_with_extra(field(0x9901, b"\x02\x00AE\x03\x08\x00\x00")),
     invalid("AES extra data field has an unsupported length")),
    ("aes_version", cd_entry_with_extra(field(0x9901, b"\x03\x00AE\x03\x08\x00")), invalid("Invalid AES vendor version")),
    ("aes_vendor", cd_entry_with_extra(field(0x9901, b"\x02\x00XY\x03\x08\x00")), invalid("Invalid AES vendor")),
    ("aes_strength", cd_entry_with_extra(field(0x9901, b"\x02\x00AE\x04\x08\x00")),
     invalid("Invalid AES encryption strength")),
    ("timestamp_empty", cd_entry_with_extra(field(0x5455, b"")), invalid("Extended timestamp field is empty")),
    ("timestamp_mod_short", cd_entry_with_extra(field(0x5455, b"\x01\x00\x00")),
     invalid("Extended timestamp field too short for mod_time len=3 flags=00000001")),
    ("timestamp_ac_short", cd_entry_with_extra(field(0x5455, b"\x03" + b"\0" * 6)),
     invalid("Extended timestamp field too short for ac_time len=7 flags=00000011")),
    ("timestamp_cr_short", cd_entry_with_extra(field(0x5455, b"\x05" + b"\0" * 6)),
     invalid("Extended timestamp field too short for cr_time len=7 flags=00000101")),
    ("timestamp_mismatch", cd_entry_with_extra(field(0x5455, b"\x01" + b"\0" * 8)),
     invalid("flags and len don't match in extended timestamp field len=9 flags=00000001")),
    ("ntfs_fixed_part", cd_entry_with_extra(field(0x000A, b"\0\0")), "i/o error: failed to fill whole buffer"),
    ("ntfs_tag", cd_entry_with_extra(field(0x000A, b"\0" * 4 + struct.pack("<HH", 2, 24) + b"\0" * 24)),
     invalid("NTFS extra field has an unsupported attribute tag")),
    ("ntfs_size", cd_entry_with_extra(field(0x000A, b"\0" * 4 + struct.pack("<HH", 1, 16) + b"\0" * 16)),
     invalid("NTFS extra field has an unsupported attribute size")),
    ("ntfs_length", cd_entry_with_extra(field(0x000A, b"\0" * 6)),
     invalid("NTFS extra field has an unsupported length")),
    ("ntfs_attribute_cut", cd_entry_with_extra(field(0x000A, b"\0" * 4 + struct.pack("<HH", 1, 24) + b"\0" * 8)),
     invalid("Extra field content truncated")),
    ("unicode_small", cd_entry_with_extra(field(0x7075, b"\x01\0\0")), invalid("Unicode extra field is too small")),
    ("unicode_not_utf8", cd_entry_with_extra(field(0x7075, b"\x01" + struct.pack("<I", zlib.crc32(b"e")) + b"\xff")),
     invalid("Invalid UTF-8")),
    ("unicode_comment_crc", cd_entry_with_extra(field(0x6375, b"\x01" + struct.pack("<I", 0xDEADBEEF) + b"c")),
     invalid("CRC32 checksum failed on Unicode extra field, it is '0xDEADBEEF' and it should be '0x000000'")),
]


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("case,data,expected", OPEN_ERRORS, ids=[c[0] for c in OPEN_ERRORS])
def test_opening_errors(dump, mode, case, data, expected):
    assert dump(data, mode).open_error == expected


def test_well_formed_extra_fields_are_accepted(dump):
    extras = (field(0x5455, b"\x03" + b"\0" * 4)                      # central form: mod time only
              + field(0x5455, b"\x07" + b"\0" * 12)
              + field(0x000A, b"\0" * 4 + struct.pack("<HH", 1, 24) + b"\0" * 24)
              + field(0x6375, b"\x01" + struct.pack("<I", zlib.crc32(b"note")) + "nöte".encode())
              + field(0x7075, b"\x02garbage of an unknown version")
              + field(0xCAFE, b"unknown fields are skipped"))
    data = raw_zip([entry("e", b"fine", extra=extras, comment=b"note")])
    assert dump(data).reads == {"e": b"fine"}


def test_the_last_candidate_end_record_gives_the_error(dump):
    # Two candidates: the real end record (damaged) and, later, one in its comment.
    fake = b"PK\x05\x06" + b"\x00" * 8 + struct.pack("<II", 0, 0) + b"\x40\x00"
    data = raw_zip([entry("a")], eocd=dict(disk=2), comment=fake)
    assert dump(data).open_error == invalid("Multi-disk ZIP files are not supported")


def test_os_errors_while_opening_carry_the_system_text(native_tool, tmp_path):
    out = subprocess.run([str(native_tool("zip_dump")), "file", str(tmp_path)], capture_output=True,
                         check=True).stdout
    assert parse_records(out) == [("open-error", b"i/o error: Is a directory (os error 21)")]
