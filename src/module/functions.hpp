// The module functions' definitions, one per concern, assembled in order by
// the module's execution step.
#pragma once

#include <Python.h>

namespace vellory::py {

extern PyMethodDef read_epub_def;        // _read_epub
extern PyMethodDef read_epub_bytes_def;  // _read_epub_bytes
extern PyMethodDef write_epub_def;       // _write_epub
extern PyMethodDef write_epub_bytes_def; // _write_epub_bytes
extern PyMethodDef read_epubs_def;       // _read_epubs

}  // namespace vellory::py
