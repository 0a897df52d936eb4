// EpubError: the one error value of the library. Every failure a caller is
// meant to see travels up as an EpubError (returned, never thrown) until the
// body of a module function turns it into a Python ValueError whose message
// is `display()`. Internal faults are a different thing: see module/fault.hpp.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace vellory {

class EpubError {
public:
    // Variants in declaration order.
    enum class Kind : uint8_t {
        Zip,                // archive error text
        Xml,                // XML parser error text
        MissingContainer,
        NoRootfile,
        OpfNotFound,        // package document path
        InvalidOpf,         // XML parser error text
        Io,                 // input/output error text
        Write,              // text
        MissingIdentifier,
        MissingTitle,
        MissingLanguage,
        EmptySpine,
    };

    EpubError(Kind kind, std::string payload = {}) : kind_(kind), payload_(std::move(payload)) {}

    static EpubError zip(std::string text) { return {Kind::Zip, std::move(text)}; }
    static EpubError xml(std::string text) { return {Kind::Xml, std::move(text)}; }
    static EpubError io(std::string text) { return {Kind::Io, std::move(text)}; }
    static EpubError write(std::string text) { return {Kind::Write, std::move(text)}; }

    Kind kind() const noexcept { return kind_; }
    // What the variant carries (a path or an error's text); empty for the rest.
    const std::string& payload() const noexcept { return payload_; }

    // The display text: fixed prefix, then the payload, nothing added.
    std::string display() const;

private:
    Kind kind_;
    std::string payload_;
};

template <typename T>
using Result = std::expected<T, EpubError>;

inline std::unexpected<EpubError> fail(EpubError e) { return std::unexpected<EpubError>(std::move(e)); }

}  // namespace vellory
