// Namespace names the reader compares, exactly as their standards fix them
// (a missing trailing slash makes a different namespace).
#pragma once

#include <string_view>

namespace vellory::ns {

inline constexpr std::string_view kOpf = "http://www.idpf.org/2007/opf";
inline constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kOps = "http://www.idpf.org/2007/ops";  // epub:type
inline constexpr std::string_view kXml = "http://www.w3.org/XML/1998/namespace";

}  // namespace vellory::ns
