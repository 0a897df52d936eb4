"""Shared test fixtures: the sample corpus, the sanitizer run and the native
test build."""
import os
import pathlib
import subprocess
import sys

import pytest

from sample_corpus import ABSENT, CorpusMissing, corpus_books, corpus_dir

ROOT = pathlib.Path(__file__).resolve().parent.parent

# The sample corpus (see sample_corpus.py): CORPUS is its folder or None,
# CORPUS_BOOKS its .epub files (empty without a corpus). A VELLORY_CORPUS that
# names no corpus stops the run in pytest_configure.
try:
    CORPUS, CORPUS_BOOKS, CORPUS_ERROR = corpus_dir(), corpus_books(), None
except CorpusMissing as e:
    CORPUS, CORPUS_BOOKS, CORPUS_ERROR = None, [], str(e)
needs_corpus = pytest.mark.skipif(not CORPUS_BOOKS, reason=ABSENT)


def corpus_params():
    """The corpus books as parameters with their names as ids; without a corpus,
    one skipped case that says how to get one (an empty parameter set is refused)."""
    if not CORPUS_BOOKS:
        return [pytest.param(None, id="no-corpus", marks=pytest.mark.skip(reason=ABSENT))]
    return [pytest.param(p, id=p.stem) for p in CORPUS_BOOKS]


def _sanitizer_runtime_loaded():
    """True when AddressSanitizer's runtime is in this process (the sanitizer run
    preloads it to load the extension built with VELLORY_SANITIZE)."""
    try:
        return "/libasan" in pathlib.Path("/proc/self/maps").read_text()
    except OSError:
        return False


SANITIZED = _sanitizer_runtime_loaded()
NATIVE_BUILD = ROOT / "build" / (
    f"native-{sys.version_info[0]}{sys.version_info[1]}" + ("-sanitize" if SANITIZED else ""))


def pytest_configure(config):
    if CORPUS_ERROR:
        raise pytest.UsageError(CORPUS_ERROR)


def pytest_collection_modifyitems(config, items):
    if not SANITIZED:
        return
    skip = pytest.mark.skip(reason="sets an address-space limit, which AddressSanitizer's "
                                   "reserved shadow memory cannot run under")
    for item in items:
        if item.get_closest_marker("address_space_limit"):
            item.add_marker(skip)


def native_env():
    """The environment for a native test program: without the preloaded sanitizer
    runtime (the programs of a sanitizer run link it themselves) and, in the
    sanitizer run, with leak detection on, which Python processes cannot have."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    if SANITIZED:
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=1"
    return env


def _run_build_step(args):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          env=native_env())
    if done.returncode != 0:
        pytest.fail(f"native test build failed: {' '.join(args)}\n{done.stdout}", pytrace=False)


def _build_native():
    NATIVE_BUILD.mkdir(parents=True, exist_ok=True)
    if not (NATIVE_BUILD / "build.ninja").exists():
        _run_build_step(
            ["cmake", "-S", str(ROOT), "-B", str(NATIVE_BUILD), "-G", "Ninja",
             "-DVELLORY_MODULE=OFF", "-DVELLORY_NATIVE_TESTS=ON", "-DCMAKE_BUILD_TYPE=Release",
             f"-DVELLORY_SANITIZE={'ON' if SANITIZED else 'OFF'}"])
    _run_build_step(["cmake", "--build", str(NATIVE_BUILD), "-j", str(os.cpu_count() or 2)])
    return NATIVE_BUILD


@pytest.fixture(scope="session")
def native_build():
    """Builds the GoogleTest suite and the native test tools once per session."""
    return _build_native()


@pytest.fixture(scope="session")
def native_tool(native_build):
    """Path of a program under tests/native/tools, by name."""
    def tool(name):
        path = native_build / name
        assert path.exists(), f"native tool {name} was not built"
        return path
    return tool
