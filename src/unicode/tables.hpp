// Layout of the generated Unicode tables (tables.cpp, written by
// tools/gen_unicode_tables.py). Only properties.cpp reads them; everything
// else goes through the lookups of properties.hpp.
//
// Invariants the generator keeps: every range list is sorted by `first`, its
// ranges are disjoint and not adjacent; lower-case runs are sorted by `first`
// and never overlap; `kLowerMulti` is sorted by code point, and none of its
// code points appears in a run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellory::unicode::tables {

struct CodePointRange {
    char32_t first;
    char32_t last;  // inclusive
};

// `count` code points first, first + stride, ...; each lower-cases to cp + delta.
struct LowerRun {
    char32_t first;
    uint16_t count;
    uint8_t stride;
    int32_t delta;
};

// A full lower-case mapping of two or three code points.
struct LowerMulti {
    char32_t cp;
    uint8_t length;
    char32_t lower[3];
};

extern const CodePointRange kWhiteSpace[];
extern const size_t kWhiteSpace_size;
extern const CodePointRange kAlphabetic[];
extern const size_t kAlphabetic_size;
extern const CodePointRange kDecimalNumber[];
extern const size_t kDecimalNumber_size;
extern const CodePointRange kLetterNumber[];
extern const size_t kLetterNumber_size;
extern const CodePointRange kOtherNumber[];
extern const size_t kOtherNumber_size;
extern const CodePointRange kCompatibilityDecomposition[];
extern const size_t kCompatibilityDecomposition_size;
extern const LowerRun kLowerRuns[];
extern const size_t kLowerRuns_size;
extern const LowerMulti kLowerMulti[];
extern const size_t kLowerMulti_size;

}  // namespace vellory::unicode::tables
