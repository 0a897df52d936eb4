"""Shared test fixtures: a small EPUB builder and the native test build."""
import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT.parent / "shared" / "corpus" / "epub3-samples"
NATIVE_BUILD = ROOT / "build" / f"native-{sys.version_info[0]}{sys.version_info[1]}"


def _build_native():
    NATIVE_BUILD.mkdir(parents=True, exist_ok=True)
    if not (NATIVE_BUILD / "CMakeCache.txt").exists():
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(NATIVE_BUILD), "-G", "Ninja",
             "-DVELLORY_MODULE=OFF", "-DVELLORY_NATIVE_TESTS=ON", "-DCMAKE_BUILD_TYPE=Release"],
            check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(NATIVE_BUILD), "-j", str(os.cpu_count() or 2)],
                   check=True, stdout=subprocess.DEVNULL)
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
