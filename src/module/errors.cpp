/*
 * Turns a library error into a pending Python ValueError that carries the error's display text.
 */
#include "module/errors.hpp"

#include <string>

namespace vellory::py {

PyObject* epub_error_to_value_error(EpubError error) {
    std::string text = error.display();
    PyObject* message = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    // If the message cannot be built, that failure's own exception stays pending.
    if (message) {
        PyErr_SetObject(PyExc_ValueError, message);
        Py_DECREF(message);
    }
    return nullptr;
}

}  // namespace vellory::py
