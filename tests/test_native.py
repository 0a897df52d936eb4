"""Runs the C++ test suite of the components Python cannot reach directly."""
import os
import subprocess
import sys


def test_native_suite(native_build):
    # The Unicode check compares the tables with this interpreter's unicodedata.
    env = dict(os.environ, VELLORY_TEST_PYTHON=sys.executable)
    result = subprocess.run([str(native_build / "native_tests"), "--gtest_brief=1"],
                            capture_output=True, text=True, env=env)
    assert result.returncode == 0, result.stdout[-20000:] + result.stderr[-5000:]
