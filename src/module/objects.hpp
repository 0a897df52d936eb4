// The three classes' object records and their process-wide type holders.
// Each record is the object header, the borrow counter and the value the
// class holds, constructed in place after allocation and destroyed before
// the memory is freed.
#pragma once

#include <Python.h>

#include "model/book.hpp"
#include "module/boundary.hpp"

namespace vellory::py {

struct BookObject {
    PyObject_HEAD
    BorrowCounter borrow;
    Book book;
    static PyTypeObject* type();  // null with an exception set when creation fails
};

struct ItemObject {
    PyObject_HEAD
    BorrowCounter borrow;
    SharedItem item;
    static PyTypeObject* type();
};

struct TocEntryObject {
    PyObject_HEAD
    BorrowCounter borrow;
    TocEntry value;
    static PyTypeObject* type();
};

// New objects owning a value (null with an exception set on failure).
PyObject* new_book_object(PyTypeObject* type, Book book);
PyObject* new_item_object(SharedItem item);
PyObject* new_toc_entry_object(TocEntry value);

// Results.
PyObject* to_str(std::string_view text);
PyObject* to_bool(bool value);
PyObject* to_bytes(std::span<const uint8_t> bytes);
PyObject* toc_list(const std::vector<TocEntry>& entries);

// Creating a type from its spec, wrapping a failure in "An error occurred
// while initializing class <name>".
PyTypeObject* create_type(PyType_Spec* spec, const char* class_name);

}  // namespace vellory::py
