// Module initialisation: the one exported symbol, the module definition with
// its two slots (execution step; no need of the interpreter lock, on the
// standard interpreter, which keeps that lock anyway), and the
// execution step that adds the five functions and three classes, in order,
// each name appended to __all__. The module keeps no state of its own; the
// class objects live in process-wide holders, so a re-import shares them.
#include <Python.h>

#include "base/fault.hpp"
#include "module/boundary.hpp"
#include "module/functions.hpp"
#include "module/objects.hpp"

namespace vellory::py {
namespace {

// Appends `name` to __all__ (creating the list on first use), then sets the attribute.
int add_name(PyObject* module, PyObject* name, PyObject* value) {
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        all = PyList_New(0);
        if (!all) return -1;
        if (PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_DECREF(all);
            return -1;
        }
    }
    if (!PyList_Check(all)) {
        raise_wrong_type(all, "list");
        Py_DECREF(all);
        return -1;
    }
    if (PyList_Append(all, name) < 0) {
        Py_DECREF(all);
        raise_fault("could not append to __all__");
    }
    Py_DECREF(all);
    return PyObject_SetAttr(module, name, value);
}

int exec_steps(PyObject* module) {
    if (!PyModule_Check(module)) {
        raise_wrong_type(module, "module");
        return -1;
    }
    PyObject* module_name = PyModule_GetNameObject(module);
    if (!module_name) return -1;
    PyMethodDef* functions[] = {&read_epub_def, &read_epub_bytes_def, &write_epub_def, &write_epub_bytes_def,
                                &read_epubs_def};
    for (PyMethodDef* def : functions) {
        PyObject* fn = PyCFunction_NewEx(def, module, module_name);
        if (!fn) {
            Py_DECREF(module_name);
            return -1;
        }
        PyObject* name = PyObject_GetAttrString(fn, "__name__");
        int rc = -1;
        if (name && !PyUnicode_Check(name))
            raise_wrong_type(name, "str");
        else if (name)
            rc = add_name(module, name, fn);
        Py_XDECREF(name);
        Py_DECREF(fn);
        if (rc < 0) {
            Py_DECREF(module_name);
            return -1;
        }
    }
    Py_DECREF(module_name);
    struct Class {
        const char* name;
        PyTypeObject* (*type)();
    } classes[] = {{"EpubBook", &BookObject::type}, {"EpubItem", &ItemObject::type}, {"TocEntry", &TocEntryObject::type}};
    for (const Class& c : classes) {
        PyTypeObject* type = c.type();
        if (!type) return -1;
        PyObject* name = PyUnicode_FromString(c.name);
        if (!name) return -1;
        int rc = add_name(module, name, reinterpret_cast<PyObject*>(type));
        Py_DECREF(name);
        if (rc < 0) return -1;
    }
    return 0;
}

int module_exec(PyObject* module) {
    try {
        return exec_steps(module);
    } catch (...) {
        handle_escaped_exception();
        return -1;
    }
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_exec)},
#if PY_VERSION_HEX >= 0x030D0000
#ifdef Py_GIL_DISABLED
    // A free-threaded interpreter would otherwise run callers in parallel
    // inside the module, whose calls take their borrows and fill content
    // cells assuming one thread at a time; declaring the lock as used keeps
    // it on while the module is loaded.
    {Py_mod_gil, Py_MOD_GIL_USED},
#else
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_vellory", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace vellory::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__vellory(void) {
    return PyModuleDef_Init(&vellory::py::module_def);
}
