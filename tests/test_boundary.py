"""The call boundary: argument matching, conversions, rewording and borrows."""
import collections
import pathlib

import pytest

import _vellory
from _vellory import EpubBook, TocEntry

book = EpubBook()


@pytest.mark.parametrize("call, message", [
    (lambda: EpubBook(1), "EpubBook.__new__() takes 0 positional arguments but 1 was given"),
    (lambda: EpubBook(x=1), "EpubBook.__new__() got an unexpected keyword argument 'x'"),
    (lambda: TocEntry(), "TocEntry.__new__() missing 2 required positional arguments: 'title' and 'href'"),
    (lambda: TocEntry("t"), "TocEntry.__new__() missing 1 required positional argument: 'href'"),
    (lambda: TocEntry("t", "h", [], 4), "TocEntry.__new__() takes from 2 to 3 positional arguments but 4 were given"),
    (lambda: _vellory._read_epub("a", False, False, False, False),
     "_read_epub() takes from 1 to 4 positional arguments but 5 were given"),
    (lambda: _vellory._write_epub_bytes(), "_write_epub_bytes() missing 1 required positional argument: 'book'"),
    (lambda: _vellory._write_epub("a", book, 3), "_write_epub() takes 2 positional arguments but 3 were given"),
    (lambda: book.add_item_raw("a", "b"),
     "EpubBook.add_item_raw() missing 3 required positional arguments: 'media_type', 'content', and 'item_type'"),
    (lambda: book.set_title("a", title="b"), "EpubBook.set_title() got multiple values for argument 'title'"),
    (lambda: book.set_title(name="b"), "EpubBook.set_title() got an unexpected keyword argument 'name'"),
    (lambda: book.__exit__(), "EpubBook.__exit__() missing 3 required positional arguments: "
                              "'_exc_type', '_exc_val', and '_exc_tb'"),
    (lambda: book.get_metadata("DC"), "EpubBook.get_metadata() missing 1 required positional argument: 'name'"),
])
def test_argument_matching_texts(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_keywords_fill_parameters_by_name():
    b = EpubBook()
    b.add_author(name="N", uid="u", role="r")
    assert b.get_metadata(name="creator", namespace="DC") == [("N", {"opf:role": "r", "id": "u"})]
    entry = TocEntry(href="h", title="t", children=[TocEntry("c", "")])
    assert (entry.title, entry.href, len(entry.children)) == ("t", "h", 1)


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize("call, exc, message", [
    (lambda: _vellory._read_epub(pathlib.Path("x")), TypeError,
     "argument 'path': 'PosixPath' object is not an instance of 'str'"),
    (lambda: _vellory._read_epub(None), TypeError, "argument 'path': 'None' is not an instance of 'str'"),
    (lambda: _vellory._read_epub("x", lazy=1), TypeError, "argument 'lazy': 'int' object is not an instance of 'bool'"),
    (lambda: _vellory._read_epub("x", ignore_ncx=None), TypeError,
     "argument 'ignore_ncx': 'None' is not an instance of 'bool'"),
    (lambda: book.get_items_of_type(256), OverflowError, "out of range integral type conversion attempted"),
    (lambda: book.get_items_of_type(-1), OverflowError, "out of range integral type conversion attempted"),
    (lambda: book.get_items_of_type(2 ** 70), OverflowError, None),
    (lambda: book.get_items_of_type(1.0), TypeError, "argument 'item_type': "),
    (lambda: book.get_items_of_type("1"), TypeError, "argument 'item_type': "),
    (lambda: book.add_item_raw("a", "b", "c", "text", 1), TypeError, "argument 'content': "),
    (lambda: book.add_item_raw("a", "b", "c", [1, 300], 1), OverflowError, "out of range integral type conversion attempted"),
    (lambda: book.add_item_raw("a", "b", "c", [1.5], 1), TypeError, "argument 'content': "),
    (lambda: book.add_item_raw("a", "b", "c", 5, 1), TypeError,
     "argument 'content': 'int' object is not an instance of 'Sequence'"),
    (lambda: book.add_item_raw("a", "b", "c", (x for x in b"ab"), 1), TypeError,
     "argument 'content': 'generator' object is not an instance of 'Sequence'"),
    (lambda: book.add_item_raw("a", "b", "c", {1: 2}, 1), TypeError,
     "argument 'content': 'dict' object is not an instance of 'Sequence'"),
    (lambda: _vellory._read_epubs("abc"), TypeError, "argument 'paths': "),
    (lambda: _vellory._read_epubs({"a"}), TypeError, "argument 'paths': 'set' object is not an instance of 'Sequence'"),
    (lambda: _vellory._read_epubs([pathlib.Path("a")]), TypeError,
     "argument 'paths': 'PosixPath' object is not an instance of 'str'"),
    (lambda: _vellory._read_epubs([], -1), OverflowError, None),
    (lambda: _vellory._read_epubs([], 2 ** 64), OverflowError, None),
    (lambda: _vellory._read_epubs([], 2.5), TypeError, "argument 'workers': "),
    (lambda: _vellory._read_epub_bytes(bytearray(b"PK")), TypeError,
     "argument 'data': 'bytearray' object is not an instance of 'bytes'"),
    (lambda: _vellory._read_epub_bytes(memoryview(b"PK")), TypeError,
     "argument 'data': 'memoryview' object is not an instance of 'bytes'"),
    (lambda: book._set_spine_from_entries([("a", True, 1)]), ValueError,
     "expected tuple of length 2, but got tuple of length 3"),
    (lambda: book._set_spine_from_entries([("a",)]), ValueError, "expected tuple of length 2, but got tuple of length 1"),
    (lambda: book._set_spine_from_entries([["a", True]]), TypeError,
     "argument 'entries': 'list' object is not an instance of 'tuple'"),
    (lambda: book._set_spine_from_entries([("a", 1)]), TypeError,
     "argument 'entries': 'int' object is not an instance of 'bool'"),
    (lambda: book._set_spine_from_entries([(1, True)]), TypeError,
     "argument 'entries': 'int' object is not an instance of 'str'"),
    (lambda: book._set_spine_from_entries({"a": True}), TypeError,
     "argument 'entries': 'dict' object is not an instance of 'Sequence'"),
    (lambda: TocEntry("t", "h", None), TypeError, "argument 'children': 'None' is not an instance of 'Sequence'"),
    (lambda: TocEntry("t", "h", ["x"]), TypeError, "argument 'children': 'str' object is not an instance of 'TocEntry'"),
    (lambda: book._set_toc_from_entries("abc"), TypeError, "argument 'entries': "),
    (lambda: _vellory._write_epub("p", 1), TypeError, "argument 'book': 'int' object is not an instance of 'EpubBook'"),
    (lambda: book.add_metadata("DC", "x", "v", [("a", "b")]), TypeError,
     "argument 'others': 'list' object is not an instance of 'dict'"),
    (lambda: book.add_metadata("DC", "x", "v", {"a": 1}), TypeError,
     "argument 'others': 'int' object is not an instance of 'str'"),
    (lambda: book.set_title("\ud800"), UnicodeEncodeError, None),
])
def test_conversion_failures(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    if message is not None:
        assert str(info.value).startswith(message)
        if message.endswith(": "):
            assert len(str(info.value)) > len(message)
        else:
            assert str(info.value) == message


def test_failed_conversions_leave_the_book_unchanged():
    b = EpubBook()
    b._set_toc_from_entries([TocEntry("old", "o.xhtml")])
    with pytest.raises(TypeError):
        b._set_toc_from_entries([TocEntry("new", "n.xhtml"), "text"])
    with pytest.raises(OverflowError):
        b.add_item_raw("a", "b", "c", b"", 256)
    with pytest.raises(TypeError):
        b.add_author(1)
    with pytest.raises(TypeError):
        b.add_author("n", role=1)
    assert [e.title for e in b.toc] == ["old"]
    assert b.get_items() == [] and b.get_metadata("DC", "creator") == []


def test_accepted_argument_forms():
    b = EpubBook()
    for content in (b"ab", bytearray(b"ab"), [97, 98], (97, 98), range(97, 99),
                    collections.UserList([97, 98])):
        b.add_item_raw("x", "x", "t", content, 0)
    assert {item.get_content() for item in b.get_items()} == {b"ab"}
    b.add_item_raw("y", "y", "t", b"", Index(3))
    b.add_item_raw("z", "z", "t", b"", True)
    assert [i.get_type() for i in b.get_items()[-2:]] == [3, 1]
    b._set_spine_from_entries((("a", True), ("b", False)))
    assert b.get_spine() == [("a", True), ("b", False)]
    b._set_toc_from_entries((TocEntry("t", "h"),))
    assert len(b.toc) == 1
    assert _vellory._read_epubs.__name__ == "_read_epubs"


def test_type_error_subclass_passes_without_rewording_and_cause_is_kept():
    class MyTypeError(TypeError):
        pass

    class Bad:
        def __index__(self):
            raise MyTypeError("custom")

    with pytest.raises(MyTypeError, match="^custom$"):
        EpubBook().get_items_of_type(Bad())

    class Caused:
        def __index__(self):
            try:
                raise KeyError("root")
            except KeyError as e:
                raise TypeError("inner") from e

    with pytest.raises(TypeError) as info:
        EpubBook().get_items_of_type(Caused())
    assert str(info.value) == "argument 'item_type': inner"
    assert isinstance(info.value.__cause__, KeyError)


def test_errors_raised_by_iteration_pass_unchanged():
    class Broken(collections.abc.Sequence):
        def __len__(self):
            raise RuntimeError("length is only a hint")

        def __getitem__(self, i):
            raise IndexError

        def __iter__(self):
            yield TocEntry("a", "")
            raise LookupError("iteration failed")

    with pytest.raises(LookupError, match="iteration failed"):
        EpubBook()._set_toc_from_entries(Broken())


def test_numpy_boolean_scalars_are_switches():
    np = pytest.importorskip("numpy")
    b = EpubBook()
    b._set_spine_from_entries([("a", np.bool_(True)), ("b", np.bool_(False))])
    assert b.get_spine() == [("a", True), ("b", False)]
    with pytest.raises(TypeError, match="argument 'entries': 'int64' object is not an instance of 'bool'"):
        b._set_spine_from_entries([("a", np.int64(1))])
    # lazy=np.True_ is accepted as a switch: the call gets past conversion.
    with pytest.raises(ValueError, match="^IO error: "):
        _vellory._read_epub("/nonexistent/x.epub", lazy=np.True_)


def python_type(name, module, **namespace):
    return type(name, (), {"__module__": module, **namespace})


def test_a_numpy_boolean_is_known_by_its_type_names_not_by_how_the_type_was_made():
    true, false = (lambda self: True), (lambda self: False)
    accepted = [(python_type("bool_", "numpy", __bool__=true), True),
                (python_type("bool", "numpy", __bool__=false), False),
                (python_type("bool", "numpy", __bool__=true, __qualname__="Outer.bool"), True)]
    for cls, value in accepted:
        book = EpubBook()
        book._set_spine_from_entries([("a", cls())])
        assert book.get_spine() == [("a", value)], cls
    refused = [python_type("bool_", "numpy.core", __bool__=true), python_type("bool8", "numpy", __bool__=true),
               python_type("Bool", "numpy", __bool__=true), python_type("bool_", "NumPy", __bool__=true)]
    for cls in refused:
        with pytest.raises(TypeError, match=f"^argument 'entries': '{cls.__qualname__}' object is not an "
                                            "instance of 'bool'$"):
            EpubBook()._set_spine_from_entries([("a", cls())])
    with pytest.raises(TypeError, match=r"^argument 'entries': object of type '<class 'numpy\.bool_'>' "
                                        r"does not define a '__bool__' conversion$"):
        EpubBook()._set_spine_from_entries([("a", python_type("bool_", "numpy")())])

    def broken(self):
        raise ZeroDivisionError("truth failed")
    with pytest.raises(ZeroDivisionError, match="truth failed"):
        _vellory._read_epub("/nonexistent/x.epub", lazy=python_type("bool_", "numpy", __bool__=broken)())


class ReentrantEntries(collections.abc.Sequence):
    """A sequence whose iteration calls back into the book being changed."""

    def __init__(self, book, action):
        self.book, self.action, self.seen = book, action, None

    def __len__(self):
        return 1

    def __getitem__(self, i):
        raise IndexError

    def __iter__(self):
        try:
            self.action(self.book)
        except RuntimeError as e:
            self.seen = str(e)
        yield TocEntry("t", "h")


@pytest.mark.parametrize("action, message", [
    (lambda b: b.get_items(), "Already mutably borrowed"),
    (lambda b: b.toc, "Already mutably borrowed"),
    (lambda b: repr(b), "Already mutably borrowed"),
    (lambda b: b.__enter__(), "Already mutably borrowed"),
    (lambda b: b.validate(), "Already mutably borrowed"),
    (lambda b: b.set_title("x"), "Already borrowed"),
    (lambda b: b._set_toc_from_entries([]), "Already borrowed"),
    (lambda b: _vellory._write_epub_bytes(b), "Already mutably borrowed"),
])
def test_reentry_during_an_exclusive_borrow_fails_at_once(action, message):
    b = EpubBook()
    entries = ReentrantEntries(b, action)
    b._set_toc_from_entries(entries)
    assert entries.seen == message
    assert [e.title for e in b.toc] == ["t"]
    b.set_title("after")  # the borrow was released
    assert repr(b) == "EpubBook(title='after')"


def test_exclusive_borrow_released_after_a_failed_conversion():
    b = EpubBook()
    with pytest.raises(TypeError):
        b._set_toc_from_entries([1])
    b.set_title("ok")
    assert b.get_metadata("DC", "title") == [("ok", {})]


def test_an_edit_during_a_shared_borrow_fails_with_already_borrowed():
    b = EpubBook()
    seen = []

    class Calls:
        def __index__(self):
            for action in (lambda: b.set_title("x"), lambda: b.add_author("a")):
                try:
                    action()
                except RuntimeError as e:
                    seen.append(str(e))
            seen.append(len(b.get_items()))  # reading alongside is fine
            return 1

    assert b.get_items_of_type(Calls()) == []
    assert seen == ["Already borrowed", "Already borrowed", 0]
