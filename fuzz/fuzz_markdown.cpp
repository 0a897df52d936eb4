// Fuzz target: the XHTML-to-Markdown converter and the tag stripper.
//
// Both take any text; the converter requires valid UTF-8, so the bytes are
// decoded with replacement first, as every caller in the library does. The
// converter's appending form is also run twice over one scratch, as a book
// conversion does, to check that kept working texts do not leak into the
// next document. The lossy decoder's own promises are checked on the way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "markdown/xhtml_to_markdown.hpp"
#include "model/item_text.hpp"
#include "unicode/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)vellory::strip_markup(bytes);
    std::string text = vellory::unicode::decode_utf8_lossy(bytes);
    // Lossy decoding gives valid UTF-8 and leaves valid input as it was.
    if (!vellory::unicode::is_valid_utf8(text)) std::abort();
    if (vellory::unicode::is_valid_utf8(bytes) && text != bytes) std::abort();
    std::string md = vellory::markdown::xhtml_to_markdown(text);
    if (!vellory::unicode::is_valid_utf8(md)) std::abort();  // valid in, valid out
    vellory::markdown::MarkdownScratch scratch;
    std::string out = "x";
    size_t first = vellory::markdown::append_xhtml_markdown(text, out, scratch);
    size_t second = vellory::markdown::append_xhtml_markdown(text, out, scratch);
    if (first != md.size() || second != md.size() || out.size() != 1 + 2 * md.size()) std::abort();
    if (std::string_view(out).substr(1, md.size()) != md) std::abort();
    return 0;
}
