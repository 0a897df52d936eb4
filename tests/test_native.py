"""Runs the C++ test suite of the components Python cannot reach directly."""
import subprocess

from conftest import SANITIZED, native_env

# In the sanitizer run the suite runs with leak detection, except the tests
# that fork a process with live threads (named *Fork*): with leak detection on,
# g++ 12's sanitizer allocator can pass a lock held by another thread to the
# child, whose new threads then wait on it for ever.
RUNS = [("-*Fork*", True), ("*Fork*", False)] if SANITIZED else [("*", True)]


def test_native_suite(native_build):
    for tests, leaks in RUNS:
        result = subprocess.run([str(native_build / "native_tests"), "--gtest_brief=1", f"--gtest_filter={tests}"],
                                capture_output=True, text=True, env=native_env(leaks))
        assert result.returncode == 0, result.stdout[-20000:] + result.stderr[-5000:]
