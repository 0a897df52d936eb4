"""The panic exception: internal faults reach Python as a BaseException
subclass with a short report on standard error, and a panic raised by Python
code that the module calls is resumed as a fault of that call."""
import subprocess
import sys
import textwrap

import pytest

# Each test brings the fault about by limiting the address space.
pytestmark = pytest.mark.address_space_limit


def run(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)


PROLOGUE = """
    import collections.abc, resource, _vellory
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
    try:
        # One thread per path, and no room for that many thread stacks.
        _vellory._read_epubs(["no.epub"] * 2000, workers=10**6)
    except Exception:
        raise SystemExit("an ordinary exception handler caught the fault")
    except BaseException as e:
        Panic = type(e)
        first = e
"""


def test_fault_raises_a_direct_base_exception_subclass_with_a_report():
    done = run(PROLOGUE + """
    print(Panic.__bases__ == (BaseException,), Panic.__module__, Panic.__name__)
    print(hasattr(_vellory, Panic.__name__), str(first).startswith("Failed to build thread pool: "))
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["True", "_vellory", "InternalFault", "False", "True"]
    report = done.stderr.splitlines()
    assert any(" internal fault at " in line for line in report), done.stderr
    assert any(line.startswith("Failed to build thread pool: ") for line in report), done.stderr


def test_panic_raised_by_python_code_is_resumed_as_a_new_fault():
    done = run(PROLOGUE + """
    class Entries(collections.abc.Sequence):
        def __len__(self): return 1
        def __getitem__(self, i): raise IndexError
        def __iter__(self):
            raise Panic("raised from an iterator")
    book = _vellory.EpubBook()
    try:
        book._set_toc_from_entries(Entries())
    except Exception:
        print("caught as ordinary")
    except BaseException as e:
        print(type(e) is Panic, str(e), e.__class__.__name__)
    book.set_title("usable")          # the borrow was released
    print(repr(book))
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["True raised from an iterator InternalFault", "EpubBook(title='usable')"]
    assert "resumed as an internal fault" in done.stderr
    assert "raised from an iterator" in done.stderr
    assert "Traceback" in done.stderr
