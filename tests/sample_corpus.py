"""Where the sample corpus of real publications is: the one reader of the
VELLORY_CORPUS setting, for the tests, the benchmarks and the fuzz seeds.

VELLORY_CORPUS names the folder of .epub files. Unset (or empty), the folder
`../shared/corpus/epub3-samples` beside the checkout is used when it exists,
and otherwise there is no corpus. Set to a folder that does not exist or
holds no .epub file, it is a mistake: `corpus_dir` raises rather than let a
run pass without the corpus it was told to use.

Plain Python, no pytest: bench/ and fuzz/ import it too.
"""
import os
import pathlib

SETTING = "VELLORY_CORPUS"
ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT = ROOT.parent / "shared" / "corpus" / "epub3-samples"
ABSENT = (f"no sample corpus: set {SETTING} to the folder of sample .epub files "
          f"(default ../shared/corpus/epub3-samples beside the checkout)")


class CorpusMissing(Exception):
    """VELLORY_CORPUS names a folder that is not there or holds no book."""


def corpus_dir():
    """The corpus folder, or None when none is configured and the default is absent."""
    named = os.environ.get(SETTING, "")
    if not named:
        return DEFAULT if DEFAULT.is_dir() else None
    folder = pathlib.Path(named).resolve()
    if not folder.is_dir():
        raise CorpusMissing(f"{SETTING}={named}: no such folder")
    if not any(folder.glob("*.epub")):
        raise CorpusMissing(f"{SETTING}={named}: the folder holds no .epub file")
    return folder


def corpus_books():
    """The .epub files of the corpus in name order; none when there is no corpus."""
    folder = corpus_dir()
    return sorted(folder.glob("*.epub")) if folder is not None else []
