"""Runs the C++ test suite of the components Python cannot reach directly."""
import subprocess


def test_native_suite(native_build):
    result = subprocess.run([str(native_build / "native_tests"), "--gtest_brief=1"],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout[-20000:] + result.stderr[-5000:]
