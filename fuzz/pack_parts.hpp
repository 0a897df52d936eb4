// Shared by the fuzz targets that pack their own archive: the input is a
// list of entries, each introduced by a line "@@<name>" and running to the
// next such line,
//
//   <options byte>@@META-INF/container.xml\n<bytes>\n@@OEBPS/content.opf\n...
//
// and they are stored (no compression) with correct checksums, so every
// mutation of a document reaches the parser of that document.
#pragma once

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzzing {

struct Part {
    std::string_view name;
    std::string_view data;
};

inline std::vector<Part> split_parts(std::string_view in) {
    std::vector<Part> parts;
    size_t at = in.find("@@");
    while (at != std::string_view::npos && parts.size() < 4096) {
        size_t name_begin = at + 2;
        size_t name_end = in.find('\n', name_begin);
        if (name_end == std::string_view::npos) break;
        size_t next = in.find("\n@@", name_end + 1);
        size_t data_end = next == std::string_view::npos ? in.size() : next;
        parts.push_back({in.substr(name_begin, name_end - name_begin), in.substr(name_end + 1, data_end - name_end - 1)});
        at = next == std::string_view::npos ? next : next + 1;
    }
    return parts;
}

namespace detail {

inline void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
inline void put_bytes(std::vector<uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

}  // namespace detail

// A stored ZIP archive of the parts, in order.
inline std::vector<uint8_t> pack(const std::vector<Part>& parts) {
    using detail::put16, detail::put32, detail::put_bytes;
    std::vector<uint8_t> out, directory;
    for (const Part& p : parts) {
        uint32_t crc = libdeflate_crc32(0, p.data.data(), p.data.size());
        auto offset = static_cast<uint32_t>(out.size());
        auto size = static_cast<uint32_t>(p.data.size());
        auto name_size = static_cast<uint32_t>(p.name.size());
        put32(out, 0x04034B50);
        put16(out, 20), put16(out, 0x0800), put16(out, 0), put16(out, 0), put16(out, 0);
        put32(out, crc), put32(out, size), put32(out, size);
        put16(out, name_size), put16(out, 0);
        put_bytes(out, p.name);
        put_bytes(out, p.data);
        put32(directory, 0x02014B50);
        put16(directory, 20), put16(directory, 20), put16(directory, 0x0800), put16(directory, 0);
        put16(directory, 0), put16(directory, 0);
        put32(directory, crc), put32(directory, size), put32(directory, size);
        put16(directory, name_size), put16(directory, 0), put16(directory, 0), put16(directory, 0);
        put16(directory, 0), put32(directory, 0), put32(directory, offset);
        put_bytes(directory, p.name);
    }
    auto dir_offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, 0x06054B50);
    put16(out, 0), put16(out, 0);
    put16(out, static_cast<uint32_t>(parts.size())), put16(out, static_cast<uint32_t>(parts.size()));
    put32(out, static_cast<uint32_t>(directory.size())), put32(out, dir_offset), put16(out, 0);
    return out;
}

// The archive an input (after its options byte) stands for.
inline std::vector<uint8_t> pack_input(const uint8_t* data, size_t size) {
    return pack(split_parts({reinterpret_cast<const char*>(data), size}));
}

}  // namespace fuzzing
