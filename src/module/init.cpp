// Placeholder entry so the skeleton builds; replaced by the module definition.
#include <Python.h>

static PyModuleDef vellory_module = {PyModuleDef_HEAD_INIT, "_vellory", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__vellory(void) {
    return PyModuleDef_Init(&vellory_module);
}
