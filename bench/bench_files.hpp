// File reading shared by the native benchmark programs: a whole file into
// memory, before any timing starts; a file that cannot be read ends the
// program with status 2.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

inline std::vector<uint8_t> slurp(const char* path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::perror(path);
        std::exit(2);
    }
    std::fseek(f, 0, SEEK_END);
    out.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(out.data(), 1, out.size(), f) != out.size()) std::exit(2);
    std::fclose(f);
    return out;
}

}  // namespace bench
