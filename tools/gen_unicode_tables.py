#!/usr/bin/env python3
"""Writes src/unicode/tables.cpp from the Unicode Character Database.

Usage: tools/gen_unicode_tables.py UCD_DIR [OUTPUT]

Reads PropList.txt (White_Space), DerivedCoreProperties.txt (Alphabetic),
DerivedGeneralCategory.txt (Nd, Nl, No), UnicodeData.txt (simple lower-case
mappings, and the code points whose decomposition carries a compatibility
formatting tag such as <compat> or <super>) and SpecialCasing.txt (unconditional full lower-case mappings, which
override the simple ones). Properties become sorted, merged, disjoint ranges
of code points; the lower-case mapping becomes runs of code points that share
a delta and a stride (1 for contiguous blocks, 2 for the alternating
upper/lower layout of many scripts), plus a short list of mappings to more
than one code point. The output is deterministic: running the script twice on
the same data gives the same file.
"""
import pathlib
import sys


def parse_ranges(path, wanted):
    """Code point ranges whose second field equals `wanted`."""
    ranges = []
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = [f.strip() for f in line.split(";")]
        if fields[1] != wanted:
            continue
        first, _, last = fields[0].partition("..")
        ranges.append((int(first, 16), int(last or first, 16)))
    return merge(ranges)


def merge(ranges):
    out = []
    for first, last in sorted(ranges):
        if out and first <= out[-1][1] + 1:
            out[-1] = (out[-1][0], max(out[-1][1], last))
        else:
            out.append((first, last))
    return out


def compatibility_decompositions(ucd):
    """Ranges of code points whose decomposition mapping begins with a formatting tag."""
    ranges = []
    for line in (ucd / "UnicodeData.txt").read_text(encoding="utf-8").splitlines():
        fields = line.split(";")
        if len(fields) > 5 and fields[5].startswith("<"):
            cp = int(fields[0], 16)
            ranges.append((cp, cp))
    return merge(ranges)


def lower_mapping(ucd):
    """Full lower-case mapping: code point -> tuple of code points (only where it differs)."""
    mapping = {}
    for line in (ucd / "UnicodeData.txt").read_text(encoding="utf-8").splitlines():
        fields = line.split(";")
        if len(fields) > 13 and fields[13]:
            mapping[int(fields[0], 16)] = (int(fields[13], 16),)
    for line in (ucd / "SpecialCasing.txt").read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = [f.strip() for f in line.split(";")]
        # code; lower; title; upper; [conditions;] -- a fifth non-empty field
        # is a condition list, and conditional mappings are not applied.
        if len(fields) > 4 and fields[4]:
            continue
        cp = int(fields[0], 16)
        lower = tuple(int(x, 16) for x in fields[1].split())
        if lower == (cp,):
            mapping.pop(cp, None)
        else:
            mapping[cp] = lower
    return mapping


def lower_runs(single):
    """Groups single code point mappings into (first, count, stride, delta) runs."""
    runs = []
    items = sorted(single.items())
    i = 0
    while i < len(items):
        cp, target = items[i]
        delta = target - cp
        best = (1, 1)  # (count, stride)
        for stride in (1, 2):
            count = 1
            j = i + 1
            while (j < len(items) and items[j][0] == cp + count * stride
                   and items[j][1] - items[j][0] == delta and count < 0xFFFF):
                count += 1
                j += 1
            if count > best[0]:
                best = (count, stride)
        count, stride = best
        runs.append((cp, count, stride if count > 1 else 1, delta))
        i += count
    return runs


def emit_ranges(out, name, ranges):
    out.append(f"extern const CodePointRange {name}[] = {{")
    for first, last in ranges:
        out.append(f"    {{0x{first:04X}, 0x{last:04X}}},")
    out.append("};")
    out.append(f"extern const size_t {name}_size = {len(ranges)};")
    out.append("")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    ucd = pathlib.Path(sys.argv[1])
    target = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else (
        pathlib.Path(__file__).resolve().parent.parent / "src" / "unicode" / "tables.cpp")
    version = "unknown"
    readme = ucd / "ReadMe.txt"
    if readme.exists():
        for word in readme.read_text(encoding="utf-8").split():
            if word[:1].isdigit() and word.count(".") == 2:
                version = word.rstrip(".")
                break

    properties = [
        ("kWhiteSpace", parse_ranges(ucd / "PropList.txt", "White_Space")),
        ("kAlphabetic", parse_ranges(ucd / "DerivedCoreProperties.txt", "Alphabetic")),
        ("kDecimalNumber", parse_ranges(ucd / "DerivedGeneralCategory.txt", "Nd")),
        ("kLetterNumber", parse_ranges(ucd / "DerivedGeneralCategory.txt", "Nl")),
        ("kOtherNumber", parse_ranges(ucd / "DerivedGeneralCategory.txt", "No")),
        ("kCompatibilityDecomposition", compatibility_decompositions(ucd)),
    ]
    mapping = lower_mapping(ucd)
    single = {cp: t[0] for cp, t in mapping.items() if len(t) == 1}
    multi = sorted((cp, t) for cp, t in mapping.items() if len(t) > 1)
    runs = lower_runs(single)

    out = [
        f"// Generated by tools/gen_unicode_tables.py from the Unicode Character",
        f"// Database {version}; do not edit by hand, run the script instead.",
        "//",
        "// Each property is a sorted list of disjoint, non-adjacent inclusive ranges.",
        "// The lower-case mapping is a sorted list of runs: `count` code points from",
        "// `first`, `stride` apart, each mapping to itself plus `delta`; code points",
        "// whose full mapping has more than one code point are listed separately.",
        '#include "unicode/tables.hpp"',
        "",
        "namespace vellory::unicode::tables {",
        "",
    ]
    for name, ranges in properties:
        emit_ranges(out, name, ranges)
    out.append("extern const LowerRun kLowerRuns[] = {")
    for first, count, stride, delta in runs:
        out.append(f"    {{0x{first:04X}, {count}, {stride}, {delta}}},")
    out.append("};")
    out.append(f"extern const size_t kLowerRuns_size = {len(runs)};")
    out.append("")
    out.append("extern const LowerMulti kLowerMulti[] = {")
    for cp, t in multi:
        padded = list(t) + [0] * (3 - len(t))
        cps = ", ".join(f"0x{c:04X}" for c in padded)
        out.append(f"    {{0x{cp:04X}, {len(t)}, {{{cps}}}}},")
    out.append("};")
    out.append(f"extern const size_t kLowerMulti_size = {len(multi)};")
    out.append("")
    out.append("}  // namespace vellory::unicode::tables")
    target.write_text("\n".join(out) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
