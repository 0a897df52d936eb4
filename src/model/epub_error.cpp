/*
 * Builds the message text of an EpubError. Kinds that carry a payload get a fixed prefix followed
 * by the payload. Kinds without one return a fixed sentence and ignore any payload.
 */
#include "model/epub_error.hpp"

namespace vellory {

std::string EpubError::display() const {
    const char* prefix = "";
    switch (kind_) {
        case Kind::Zip: prefix = "ZIP error: "; break;
        case Kind::Xml: prefix = "XML parsing error: "; break;
        case Kind::MissingContainer: return "Missing META-INF/container.xml";
        case Kind::NoRootfile: return "No rootfile found in container.xml";
        // For example, payload "OEBPS/content.opf" gives "OPF file not found in archive:
        // OEBPS/content.opf".
        case Kind::OpfNotFound: prefix = "OPF file not found in archive: "; break;
        case Kind::InvalidOpf: prefix = "Invalid OPF: "; break;
        case Kind::Io: prefix = "IO error: "; break;
        case Kind::Write: prefix = "Write error: "; break;
        case Kind::MissingIdentifier: return "Book must have an identifier set";
        case Kind::MissingTitle: return "Book must have a title set";
        case Kind::MissingLanguage: return "Book must have a language set";
        case Kind::EmptySpine: return "Book must have at least one spine entry";
    }
    return prefix + payload_;
}

}  // namespace vellory
