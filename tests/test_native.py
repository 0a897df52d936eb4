"""Runs the C++ test suite of the components Python cannot reach directly."""
import subprocess
import sys

from conftest import SANITIZED, native_env

# The sanitizer run leaves out the tests that fork a process whose threads have
# just started (named *Fork*): g++ 12's sanitizer allocator has no fork
# handler, so a child can inherit one of its locks held by a starting thread
# and wait on it for ever. The release run keeps them.
TESTS = "-*Fork*" if SANITIZED else "*"


def test_native_suite(native_build):
    # The Unicode check compares the tables with this interpreter's unicodedata.
    env = dict(native_env(), VELLORY_TEST_PYTHON=sys.executable)
    result = subprocess.run([str(native_build / "native_tests"), "--gtest_brief=1", f"--gtest_filter={TESTS}"],
                            capture_output=True, text=True, env=env)
    assert result.returncode == 0, result.stdout[-20000:] + result.stderr[-5000:]
