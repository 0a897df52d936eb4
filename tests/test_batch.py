"""_read_epubs: argument conversions, input order, the first error, pool sizes,
the environment settings, fork and interpreter exit."""
import os
import pathlib
import subprocess
import sys
import textwrap
import threading
import zipfile

import pytest

import _vellory
from _vellory import _read_epub, _read_epubs
from conftest import CORPUS_BOOKS


def write_epub(path, title, chapters=1, nav_title=None, ncx_title=None):
    """A small EPUB 3 with a navigation document and an NCX whose entry titles differ."""
    nav_title = nav_title or f"Nav {title}"
    ncx_title = ncx_title or f"Ncx {title}"
    items = "".join(
        f'<item id="c{i}" href="c{i}.xhtml" media-type="application/xhtml+xml"/>' for i in range(chapters))
    spine = "".join(f'<itemref idref="c{i}"/>' for i in range(chapters))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("mimetype", "application/epub+zip", compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml",
                   '<?xml version="1.0"?><container version="1.0" '
                   'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                   '<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
                   '</rootfiles></container>')
        z.writestr("OEBPS/content.opf",
                   '<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" '
                   'unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
                   f'<dc:identifier id="id">urn:test:{title}</dc:identifier><dc:title>{title}</dc:title>'
                   '<dc:language>en</dc:language></metadata><manifest>'
                   '<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>'
                   '<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>'
                   f'{items}</manifest><spine toc="ncx">{spine}</spine></package>')
        z.writestr("OEBPS/nav.xhtml",
                   '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">'
                   f'<body><nav epub:type="toc"><ol><li><a href="c0.xhtml">{nav_title}</a></li></ol></nav>'
                   '</body></html>')
        z.writestr("OEBPS/toc.ncx",
                   '<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1"><navMap>'
                   f'<navPoint id="p"><navLabel><text>{ncx_title}</text></navLabel>'
                   '<content src="c0.xhtml"/></navPoint></navMap></ncx>')
        for i in range(chapters):
            z.writestr(f"OEBPS/c{i}.xhtml",
                       f'<html xmlns="http://www.w3.org/1999/xhtml"><body><p>{title} {i}</p></body></html>')
    return str(path)


def titles(books):
    return [b.get_metadata("DC", "title")[0][0] for b in books]


def summary(book):
    """What a read gives, independent of the (undefined) item order."""
    items = sorted((i.get_id(), i.get_name(), i.get_media_type(), i.get_content()) for i in book.get_items())
    def toc(entries):
        return [(e.title, e.href, toc(e.children)) for e in entries]
    return (repr(book), items, book.get_spine(), toc(book.toc), book.get_metadata("DC", "identifier"))


@pytest.fixture(scope="module")
def library(tmp_path_factory):
    folder = tmp_path_factory.mktemp("library")
    return [write_epub(folder / f"book{i}.epub", f"Book {i}", chapters=1 + i % 4) for i in range(12)]


def run_python(code, env=None, timeout=60):
    """Runs code in a fresh interpreter; gives the finished process."""
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("VELLORY_")}
    full_env.update(env or {})
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=full_env,
                          capture_output=True, text=True, timeout=timeout)


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def generate_paths(paths):
    yield from paths


# --- argument conversions -------------------------------------------------

@pytest.mark.parametrize("args, kwargs, error, message", [
    (("a.epub",), {}, TypeError, "argument 'paths': "),
    ((b"a.epub",), {}, TypeError, "argument 'paths': 'int' object is not an instance of 'str'"),  # bytes iterate as ints
    (({"a.epub"},), {}, TypeError, "argument 'paths': 'set' object is not an instance of 'Sequence'"),
    (({"a.epub": 1},), {}, TypeError, "argument 'paths': 'dict' object is not an instance of 'Sequence'"),
    ((None,), {}, TypeError, "argument 'paths': 'None' is not an instance of 'Sequence'"),
    (([pathlib.Path("a.epub")],), {}, TypeError,
     "argument 'paths': 'PosixPath' object is not an instance of 'str'"),
    (([],), {"workers": -1}, OverflowError, ""),
    (([],), {"workers": 2**64}, OverflowError, ""),
    (([],), {"workers": 2.5}, TypeError, "argument 'workers': "),
    (([],), {"workers": "2"}, TypeError, "argument 'workers': "),
    (([],), {"ignore_ncx": 1}, TypeError, "argument 'ignore_ncx': 'int' object is not an instance of 'bool'"),
    (([],), {"ignore_nav": None}, TypeError, "argument 'ignore_nav': 'None' is not an instance of 'bool'"),
    # conversions run in parameter order: the first failing one is reported
    ((5, -1, 1), {}, TypeError, "argument 'paths': "),
    (([], 2.5, 1), {}, TypeError, "argument 'workers': "),
    ((), {}, TypeError, "_read_epubs() missing 1 required positional argument: 'paths'"),
    (([], None, False, False, False), {}, TypeError,
     "_read_epubs() takes from 1 to 4 positional arguments but 5 were given"),
    (([],), {"lazy": True}, TypeError, "_read_epubs() got an unexpected keyword argument 'lazy'"),
])
def test_bad_arguments_are_refused_before_anything_is_read(args, kwargs, error, message):
    with pytest.raises(error) as caught:
        _read_epubs(*args, **kwargs)
    assert type(caught.value) is error
    assert str(caught.value).startswith(message)


def test_generator_of_paths_is_not_a_sequence(library):
    with pytest.raises(TypeError, match="^argument 'paths': .*'Sequence'"):
        _read_epubs(generate_paths(library))


def test_path_with_lone_surrogate_raises_encode_error_unchanged():
    with pytest.raises(UnicodeEncodeError):
        _read_epubs(["book\udcff.epub"])


class Shelf:
    """A sequence by the old protocol whose length cannot be asked."""
    def __init__(self, items):
        self.items = items

    def __getitem__(self, index):
        return self.items[index]

    def __len__(self):
        raise RuntimeError("no length today")


@pytest.mark.parametrize("make", [list, tuple, Shelf])
def test_any_sequence_of_str_is_accepted(library, make):
    assert titles(_read_epubs(make(library[:3]))) == ["Book 0", "Book 1", "Book 2"]


def test_str_subclass_path_and_index_workers_are_accepted(library):
    class Name(str):
        pass
    books = _read_epubs([Name(library[4])], workers=Index(2), ignore_ncx=False, ignore_nav=True)
    assert titles(books) == ["Book 4"]
    assert titles(_read_epubs(library[:2], True)) == ["Book 0", "Book 1"]   # bool counts as 1


def test_docstring_is_the_text_signature():
    assert _read_epubs.__text_signature__ == "(paths, workers=None, ignore_ncx=False, ignore_nav=False)"
    assert "_read_epubs" in _vellory.__all__


# --- results --------------------------------------------------------------

@pytest.mark.parametrize("workers", [None, 0, 1, 2, 5, 300])
def test_books_come_back_in_input_order_for_any_worker_count(library, workers):
    paths = list(reversed(library)) + library[:3]
    books = _read_epubs(paths, workers)
    assert titles(books) == [f"Book {int(pathlib.Path(p).stem[4:])}" for p in paths]
    assert all(type(b) is _vellory.EpubBook for b in books)


def test_each_book_matches_a_single_read_of_the_same_file(library):
    paths = library + [str(p) for p in CORPUS_BOOKS]
    batch = _read_epubs(paths, 4)
    assert len(batch) == len(paths)
    for path, book in zip(paths, batch):
        assert summary(book) == summary(_read_epub(path)), path


def test_same_path_twice_gives_two_independent_books(library):
    first, second = _read_epubs([library[0], library[0]])
    assert first is not second
    first.set_title("Changed")
    assert titles([first, second]) == ["Changed", "Book 0"]


def test_empty_path_list_gives_empty_list():
    assert _read_epubs([]) == []
    assert _read_epubs((), workers=3) == []


def test_switches_apply_to_every_path(library):
    def toc_titles(books):
        return [[e.title for e in b.toc] for b in books]
    paths = library[:4]
    assert toc_titles(_read_epubs(paths)) == [[f"Nav Book {i}"] for i in range(4)]
    assert toc_titles(_read_epubs(paths, ignore_nav=True)) == [[f"Ncx Book {i}"] for i in range(4)]
    assert toc_titles(_read_epubs(paths, 2, True, True)) == [[]] * 4


def test_first_failing_path_in_input_order_gives_the_error(library, tmp_path):
    missing = str(tmp_path / "missing.epub")
    not_zip = tmp_path / "plain.epub"
    not_zip.write_bytes(b"not an archive")
    with pytest.raises(ValueError) as caught:
        _read_epubs([library[0], missing, str(not_zip)], workers=3)
    assert str(caught.value).startswith("IO error: ")
    assert "missing.epub" not in str(caught.value)
    with pytest.raises(ValueError, match="^ZIP error: "):
        _read_epubs([library[0], str(not_zip), missing] + library, workers=2)
    # a failure in the last slot still fails the whole call
    with pytest.raises(ValueError, match="^IO error: "):
        _read_epubs(library + [missing])


def test_error_of_a_read_reaches_python_as_value_error_with_its_text(tmp_path):
    no_container = tmp_path / "nocontainer.epub"
    with zipfile.ZipFile(no_container, "w") as z:
        z.writestr("mimetype", "application/epub+zip")
    with pytest.raises(ValueError, match="^Missing META-INF/container.xml$"):
        _read_epubs([str(no_container)], workers=1)


# --- pools, environment, fork, exit ----------------------------------------

PRELUDE = """
    import os, sys, threading, _vellory
    def count_threads():
        return len(os.listdir("/proc/self/task"))
"""


def process_pool_size(env):
    """Threads the process-wide pool adds to a fresh interpreter with env."""
    done = run_python(PRELUDE + """
    before = count_threads()
    _vellory._read_epubs([])
    print(count_threads() - before)
    """, env)
    assert done.returncode == 0, done.stderr
    return int(done.stdout)


CPUS = len(os.sched_getaffinity(0))


@pytest.mark.parametrize("env, size", [
    ({}, CPUS),
    ({"VELLORY_NUM_THREADS": "3"}, 3),
    ({"VELLORY_NUM_THREADS": "+3", "VELLORY_MAX_THREADS": "5"}, 3),
    ({"VELLORY_NUM_THREADS": "0", "VELLORY_MAX_THREADS": "5"}, CPUS),
    ({"VELLORY_NUM_THREADS": " 3", "VELLORY_MAX_THREADS": "5"}, 5),
    ({"VELLORY_NUM_THREADS": "-3", "VELLORY_MAX_THREADS": "2"}, 2),
    ({"VELLORY_MAX_THREADS": "2"}, 2),
    ({"VELLORY_MAX_THREADS": "0"}, CPUS),
    ({"VELLORY_NUM_THREADS": "99999999999999999999999"}, CPUS),
])
def test_process_pool_size_comes_from_the_environment(env, size):
    assert process_pool_size(env) == size


@pytest.mark.parametrize("env, workers, paths, threads", [
    ({"VELLORY_NUM_THREADS": "6"}, 0, 8, 6),
    ({"VELLORY_NUM_THREADS": "65536"}, 0, 2, 2),  # no more threads than paths
    ({}, 65535, 3, 3),
])
def test_per_call_pool_starts_all_threads_and_runs_without_the_interpreter_lock(
        tmp_path, library, env, workers, paths, threads):
    # The first path is a FIFO: its read blocks in open() until a writer comes.
    # A Python thread can only count the pool's threads and then play that
    # writer if the call has let the interpreter lock go; by then every thread
    # of the pool must be running.
    fifo = tmp_path / "pipe.epub"
    os.mkfifo(fifo)
    done = run_python(PRELUDE + f"""
    import time
    seen = []
    def writer():
        deadline = time.monotonic() + 20
        while count_threads() < before + 1 + {threads} and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(0.2)
        seen.append(count_threads())
        with open({str(fifo)!r}, "wb") as pipe:
            pipe.write(b"garbage")
    before = count_threads()
    t = threading.Thread(target=writer)
    t.start()
    try:
        _vellory._read_epubs({[str(fifo)] + library[:paths - 1]!r}, workers={workers})
    except ValueError as e:
        print("error", e)
    t.join()
    print(seen[0] - before - 1)
    """, env, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[0].startswith("error ")
    assert int(done.stdout.splitlines()[-1]) == threads


@pytest.mark.address_space_limit
def test_pool_that_cannot_start_its_threads_raises_the_panic_exception(library):
    # A small address space leaves no room for the stacks of many threads;
    # a pool gets one thread per path at most, so there are many paths.
    done = run_python(f"""
    import resource, _vellory
    paths = {library[:2]!r}
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
    for attempt in range(2):
        try:
            _vellory._read_epubs(paths * 1000, workers=10**6)
        except Exception as e:
            print("ordinary", type(e).__name__, e)
        except BaseException as e:
            print("panic", e)
    print(len(_vellory._read_epubs(paths, workers=2)))
    """)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0].startswith("panic Failed to build thread pool: "), done.stdout
    assert lines[1].startswith("panic Failed to build thread pool: "), done.stdout
    assert lines[2] == "2"
    assert "internal fault" in done.stderr and "Failed to build thread pool: " in done.stderr


@pytest.mark.address_space_limit
def test_process_pool_that_cannot_be_built_fails_every_later_call(library):
    done = run_python(f"""
    import resource, _vellory
    paths = {library[:2]!r}
    print(len(_vellory._read_epubs(paths, workers=1)))
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
    for attempt in range(2):
        try:
            _vellory._read_epubs(paths)
        except Exception as e:
            print("ordinary", type(e).__name__, e)
        except BaseException as e:
            print("panic", e)
    """, {"VELLORY_NUM_THREADS": "65535"})
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "2"
    assert lines[1].startswith("panic The global thread pool has not been initialized."), done.stdout
    assert lines[2] == lines[1]


def test_forked_child_reads_with_its_own_process_pool(library):
    done = run_python(f"""
    import os, _vellory
    paths = {library!r}
    assert len(_vellory._read_epubs(paths)) == len(paths)   # parent's pool is running
    pid = os.fork()
    if pid == 0:
        ok = len(_vellory._read_epubs(paths)) == len(paths) and len(_vellory._read_epubs(paths, 3)) == len(paths)
        os._exit(0 if ok else 1)
    _, status = os.waitpid(pid, 0)
    print(os.waitstatus_to_exitcode(status), len(_vellory._read_epubs(paths)))
    """, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["0", str(len(library))]


def test_interpreter_exits_cleanly_while_process_pool_exists(library):
    done = run_python(f"""
    import _vellory
    _vellory._read_epubs({library!r})
    _vellory._read_epubs({library!r}, workers=4)
    print("done")
    """, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "done\n"


def test_interpreter_exits_cleanly_while_a_daemon_thread_is_inside_a_batch(tmp_path, library):
    fifo = tmp_path / "held.epub"
    os.mkfifo(fifo)
    done = run_python(f"""
    import threading, time, _vellory
    _vellory._read_epubs({library!r})
    def reader():
        try:
            _vellory._read_epubs([{str(fifo)!r}])
        except BaseException:
            pass
    threading.Thread(target=reader, daemon=True).start()
    time.sleep(0.3)
    print("leaving")
    """, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "leaving\n"


def test_daemon_thread_finishing_a_batch_during_interpreter_shutdown_does_not_crash(tmp_path, library):
    # The daemon's batch waits on a FIFO that a writer opens only after the
    # main thread has begun shutting down (held up by a slow finaliser). The
    # interpreter then refuses the lock to the returning thread; taking it
    # anyway used to abort the process.
    fifo = tmp_path / "late.epub"
    os.mkfifo(fifo)
    done = run_python(f"""
    import os, subprocess, sys, threading, time, _vellory
    _vellory._read_epubs({library!r})
    def reader():
        try:
            _vellory._read_epubs([{str(fifo)!r}])
        except BaseException:
            pass
    threading.Thread(target=reader, daemon=True).start()
    subprocess.Popen(["sh", "-c", "sleep 0.5; echo x > {fifo}"])
    class SlowFinaliser:
        def __del__(self, sleep=time.sleep, write=os.write):
            sleep(1.5)
            write(1, b"finalised\\n")
    sys.slow_finaliser = SlowFinaliser()   # cleared late, after shutdown has begun
    time.sleep(0.1)
    """, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "finalised\n"
