// Internal faults: conditions that have no error value (an impossible state,
// a thread pool that cannot be built). They travel as the C++ exception
// `InternalFault`, which the Python call boundary turns into the module's
// panic exception. At the moment of the fault a short report (thread, source
// location, message) is written to standard error, so the place is known even
// when the exception is caught far away.
#pragma once

#include <exception>
#include <source_location>
#include <string>

namespace vellory {

class InternalFault : public std::exception {
public:
    explicit InternalFault(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// Writes the fault report for `message` at `where` to standard error.
void report_fault(const std::string& message, std::source_location where = std::source_location::current());

// Reports and throws an InternalFault.
[[noreturn]] void raise_fault(std::string message, std::source_location where = std::source_location::current());

}  // namespace vellory
