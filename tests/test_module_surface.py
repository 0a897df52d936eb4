"""The module's registration: names, docstrings, type flags and the exported symbol."""
import importlib
import subprocess
import sys
import weakref

import pytest

import _vellory


def test_all_lists_the_eight_names_in_order_and_nothing_else_is_public():
    expected = ["_read_epub", "_read_epub_bytes", "_write_epub", "_write_epub_bytes", "_read_epubs",
                "EpubBook", "EpubItem", "TocEntry"]
    assert _vellory.__all__ == expected
    public = {n for n in dir(_vellory) if not n.startswith("__")}
    assert public == set(expected)
    assert _vellory.__doc__ == ""


@pytest.mark.parametrize("name, signature", [
    ("_read_epub", "(path, ignore_ncx=False, ignore_nav=False, lazy=False)"),
    ("_read_epub_bytes", "(data, ignore_ncx=False, ignore_nav=False, lazy=False)"),
    ("_write_epub", "(path, book)"),
    ("_write_epub_bytes", "(book)"),
    ("_read_epubs", "(paths, workers=None, ignore_ncx=False, ignore_nav=False)"),
])
def test_module_functions_are_static_and_carry_their_text_signature(name, signature):
    fn = getattr(_vellory, name)
    assert fn.__self__ is None
    assert fn.__module__ == "_vellory"
    assert fn.__text_signature__ == signature
    assert fn.__doc__ is None  # nothing after the signature block


def test_class_names_docstrings_and_signatures():
    for cls in (_vellory.EpubBook, _vellory.EpubItem, _vellory.TocEntry):
        assert cls.__module__ == "builtins"
        assert repr(cls) == f"<class 'builtins.{cls.__name__}'>"
    assert _vellory.EpubItem.__doc__ is None
    assert _vellory.EpubBook.__text_signature__ == "()"
    assert _vellory.TocEntry.__text_signature__ == "(title, href, children=...)"
    assert _vellory.EpubBook.get_metadata.__doc__ == (
        "Get metadata values for a given namespace and field.\nReturns list of (value, attributes_dict) tuples.")
    assert _vellory.EpubBook.get_metadata.__text_signature__ == "($self, namespace, name)"
    assert _vellory.EpubBook.toc.__doc__ == "Table of contents entries (getter)."
    assert _vellory.TocEntry.title.__doc__ == ""
    assert _vellory.EpubItem.get_type.__doc__ == "Return the item type as a u8 constant."


def test_only_epubbook_can_be_subclassed():
    class Mine(_vellory.EpubBook):
        pass

    book = Mine()
    assert isinstance(book, _vellory.EpubBook) and type(book) is Mine
    assert repr(book) == "EpubBook(title='<untitled>')"
    assert book.get_items() == []
    for base in (_vellory.EpubItem, _vellory.TocEntry):
        with pytest.raises(TypeError, match="not an acceptable base type"):
            type("Sub", (base,), {})


def test_epubitem_cannot_be_instantiated():
    with pytest.raises(TypeError, match="builtins.EpubItem"):
        _vellory.EpubItem()
    with pytest.raises(TypeError):
        _vellory.EpubItem(1, 2)


def test_objects_have_no_instance_dict_weakrefs_or_writable_getters():
    book = _vellory.EpubBook()
    book.add_item_raw("a", "a.xhtml", "application/xhtml+xml", b"", 9)
    objects = [book, book.get_items()[0], _vellory.TocEntry("t", "h")]
    for obj in objects:
        with pytest.raises(AttributeError):
            obj.undeclared = 1
        with pytest.raises(TypeError):
            weakref.ref(obj)
    with pytest.raises(AttributeError):
        book.toc = []
    for name in ("title", "href", "children"):
        with pytest.raises(AttributeError):
            setattr(objects[2], name, "x")


def test_class_attributes_stay_assignable():
    _vellory.TocEntry.extra_attribute = 1
    try:
        assert _vellory.TocEntry.extra_attribute == 1
    finally:
        del _vellory.TocEntry.extra_attribute


def test_reimport_shares_the_class_objects():
    book = _vellory.EpubBook()
    old_cls = _vellory.EpubBook
    del sys.modules["_vellory"]
    try:
        fresh = importlib.import_module("_vellory")
        assert fresh is not _vellory
        assert fresh.EpubBook is old_cls
        assert isinstance(book, fresh.EpubBook)
    finally:
        sys.modules["_vellory"] = _vellory


def test_the_only_exported_symbol_is_the_init_function():
    out = subprocess.run(["nm", "-D", "--defined-only", _vellory.__file__],
                         capture_output=True, text=True, check=True).stdout
    symbols = [line.split()[-1] for line in out.splitlines() if line.strip()]
    assert symbols == ["PyInit__vellory"]


def _module_slots():
    """(slot id, value) pairs of the module definition, read through the C API."""
    import ctypes
    api = ctypes.pythonapi
    api.PyModule_GetDef.restype = ctypes.c_void_p
    api.PyModule_GetDef.argtypes = [ctypes.py_object]
    definition = api.PyModule_GetDef(_vellory)
    # PyModuleDef: base (header, m_init, m_index, m_copy), m_name, m_doc, m_size, m_methods, m_slots.
    slots_offset = 2 * ctypes.sizeof(ctypes.c_void_p) + 3 * ctypes.sizeof(ctypes.c_void_p) + 4 * 8
    slots = ctypes.c_void_p.from_address(definition + slots_offset).value
    found = []
    while True:
        slot_id = ctypes.c_int.from_address(slots).value
        value = ctypes.c_void_p.from_address(slots + 8).value
        if slot_id == 0:
            return found
        found.append((slot_id, value))
        slots += 16


def test_module_definition_has_the_exec_slot_and_declares_no_need_of_the_lock():
    slots = _module_slots()
    ids = [slot_id for slot_id, _ in slots]
    assert ids[0] == 2  # execution step
    if sys.version_info >= (3, 13):
        assert (4, 1) in slots  # interpreter lock not used
        assert ids == [2, 4]
    else:
        assert ids == [2]


def test_methods_without_parameters_refuse_arguments_before_entering():
    book = _vellory.EpubBook()
    with pytest.raises(TypeError, match=r"takes no arguments \(1 given\)"):
        book.get_items(1)
    with pytest.raises(TypeError, match=r"EpubBook.get_metadata\(\) missing 2 required positional arguments: "
                                        r"'namespace' and 'name'"):
        book.get_metadata()
