/*
 * Builds the items that Python adds to a book. append_raw_item turns a caller's type code and
 * properties into an ItemType, while set_cover takes its media type from the file's extension.
 * Both make a filled item with new_item_data and hand it to push_item, which appends it and points
 * the id and href indexes at it. set_cover also records the cover in the "OPF" metadata.
 */
#include "model/editing.hpp"

#include "unicode/properties.hpp"

namespace vellory {

void append_raw_item(Book& book, std::string id, std::string href, std::string media_type, ByteBuffer content,
                     uint8_t item_type, std::optional<std::string> properties) {
    // The range test comes before the cast, so no enum value outside the declared ones is stored.
    ItemType type = item_type >= 1 && item_type <= 11 ? static_cast<ItemType>(item_type) : ItemType::Other;
    // Properties override the code. For example, "cover-image nav" gives Navigation here, while
    // the reader's classifier gives CoverImage.
    if (properties) {
        // "nav" is tested before "cover-image" here, unlike the reader's classifier.
        if (properties->find("nav") != std::string::npos)
            type = ItemType::Navigation;
        else if (properties->find("cover-image") != std::string::npos)
            type = ItemType::CoverImage;
    }
    auto item = new_item_data(std::move(id), std::move(href), std::move(media_type), type, std::move(content));
    // Properties are set while the record is still mutable; once pushed it is held as a SharedItem
    // of const data.
    item->properties = std::move(properties);
    push_item(book, std::move(item));
}

std::string_view cover_media_type(std::string_view file_name) {
    size_t dot = file_name.rfind('.');
    // "photo.JPG" gives "JPG", then "jpg", then image/jpeg, and a dotless "png" is looked up
    // whole.
    std::string_view ext = dot == std::string_view::npos ? file_name : file_name.substr(dot + 1);
    std::string lower = unicode::to_lower(ext);
    struct Entry {
        std::string_view ext, media_type;
    };
    static constexpr Entry table[] = {
        {"htm", "application/xhtml+xml"}, {"html", "application/xhtml+xml"}, {"xhtml", "application/xhtml+xml"},
        {"css", "text/css"},              {"js", "application/javascript"},  {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},           {"png", "image/png"},              {"gif", "image/gif"},
        {"svg", "image/svg+xml"},         {"webp", "image/webp"},            {"otf", "font/otf"},
        {"ttf", "font/ttf"},              {"woff", "font/woff"},             {"woff2", "font/woff2"},
        {"mp3", "audio/mpeg"},            {"mp4", "video/mp4"},              {"smil", "application/smil+xml"},
        {"ncx", "application/x-dtbncx+xml"},
    };
    for (const auto& e : table)
        if (lower == e.ext) return e.media_type;
    // Unlisted extensions, and names ending in a full stop, get this type.
    return "application/octet-stream";
}

void set_cover(Book& book, std::string file_name, ByteBuffer content) {
    std::string media_type(cover_media_type(file_name));
    // The id is always "cover-image", so a second call adds another item with the same id, and
    // id_index then points at the newer one.
    push_item(book, new_item_data("cover-image", std::move(file_name), std::move(media_type), ItemType::CoverImage,
                                  std::move(content)));
    // Appended, not replaced, so repeated calls leave several "cover" entries.
    append_metadata_entry(book.metadata, "OPF", "cover", "cover-image", {});
}

}  // namespace vellory
