// Library errors at the Python boundary: an EpubError becomes a ValueError
// whose single argument is the error's display text.
#pragma once

#include <Python.h>

#include "model/epub_error.hpp"

namespace vellory::py {

// Sets the pending ValueError for `error`; always returns null, so a body can
// `return epub_error_to_value_error(std::move(e));`.
PyObject* epub_error_to_value_error(EpubError error);

}  // namespace vellory::py
