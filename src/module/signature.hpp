// Declares one entry point's parameter description: the names in order and
// how many leading ones are required.
#pragma once

#include "module/boundary.hpp"

#define VELLORY_SIGNATURE(var, class_name, function_name, required, ...)              \
    inline constexpr const char* var##_names[] = {__VA_ARGS__};                       \
    inline constexpr ::vellory::py::Signature var{class_name, function_name, var##_names, required}
