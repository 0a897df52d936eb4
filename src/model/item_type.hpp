// ItemType: one unsigned byte saying what kind of resource a manifest item is.
// The reader derives it from the media type and properties; items added from
// Python carry the caller's code (see editing.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vellory {

enum class ItemType : uint8_t {
    Other = 0,
    Image = 1,
    StyleSheet = 2,
    Script = 3,
    Navigation = 4,  // NCX or XHTML navigation document
    Svg = 5,
    Font = 6,
    Video = 7,
    Audio = 8,
    Document = 9,    // XHTML or HTML content document
    CoverImage = 10,
    MediaOverlay = 11,
};

// Classification of a manifest item; pure, never fails. Comparisons are exact
// on the media type as stored (no trimming, case folding or parameter removal).
ItemType classify_item_type(std::string_view media_type, std::optional<std::string_view> properties) noexcept;

}  // namespace vellory
