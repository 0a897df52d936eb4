// classify_item_type: the first matching test wins.
//   1. properties present (even empty): "cover-image" anywhere -> 10, else "nav" anywhere -> 4
//      (plain substring tests, not token tests);
//   2. exact media types of style sheets, documents, SVG, scripts and the NCX;
//   3. prefixes image/, font/ (and the legacy font types), video/, audio/;
//   4. application/smil+xml -> 11; otherwise 0.
#include "model/item_type.hpp"

namespace vellory {

ItemType classify_item_type(std::string_view media_type, std::optional<std::string_view> properties) noexcept {
    if (properties) {
        if (properties->find("cover-image") != std::string_view::npos) return ItemType::CoverImage;
        if (properties->find("nav") != std::string_view::npos) return ItemType::Navigation;
    }
    struct Exact {
        std::string_view media_type;
        ItemType type;
    };
    static constexpr Exact exact[] = {
        {"text/css", ItemType::StyleSheet},
        {"text/html", ItemType::Document},
        {"image/svg+xml", ItemType::Svg},
        {"text/javascript", ItemType::Script},
        {"application/xhtml+xml", ItemType::Document},
        {"application/javascript", ItemType::Script},
        {"application/ecmascript", ItemType::Script},
        {"application/x-dtbncx+xml", ItemType::Navigation},
    };
    for (const auto& e : exact)
        if (media_type == e.media_type) return e.type;
    if (media_type.starts_with("image/")) return ItemType::Image;
    if (media_type.starts_with("font/") || media_type.starts_with("application/font-") ||
        media_type == "application/x-font-ttf" || media_type == "application/x-font-opentype" ||
        media_type == "application/vnd.ms-opentype")
        return ItemType::Font;
    if (media_type.starts_with("video/")) return ItemType::Video;
    if (media_type.starts_with("audio/")) return ItemType::Audio;
    if (media_type == "application/smil+xml") return ItemType::MediaOverlay;
    return ItemType::Other;
}

}  // namespace vellory
