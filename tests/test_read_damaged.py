"""Damaged publications: random damage to the archive bytes, and to the
documents inside a sound archive, gives a book or a ValueError, never a
crash, in every way of reading."""
import io
import random
import zipfile

import pytest

import _vellory
from conftest import CORPUS, needs_corpus

SAMPLE = CORPUS / "childrens-literature.epub" if CORPUS else None
DOCUMENTS = (".opf", ".xhtml", ".ncx", "container.xml")


def exercise(data):
    """Reads eagerly and lazily and touches everything a caller can reach."""
    for lazy in (False, True):
        try:
            book = _vellory._read_epub_bytes(data, lazy=lazy)
        except ValueError:
            continue
        for entry in book.toc:
            entry.title, entry.href, entry.children
        for item in book.get_items():
            item.get_content()
        book.get_spine()
        book.get_metadata("DC", "title")


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        kind = rng.random()
        pos = rng.randrange(len(data)) if data else 0
        if kind < 0.4 and data:
            data[pos] = rng.randrange(256)
        elif kind < 0.6:
            data[pos:pos] = bytes(rng.choice((b"<", b">", b"&", b'"', b"</a>", b"<ol>", b"\xff", b"<!--")))
        elif kind < 0.8 and data:
            del data[pos:pos + rng.randint(1, 64)]
        else:
            data = data[:pos]
    return bytes(data)


@needs_corpus
def test_damaged_archive_bytes_never_crash():
    original = SAMPLE.read_bytes()
    rng = random.Random(1234)
    for _ in range(300):
        exercise(mutate(rng, original))


@needs_corpus
def test_damaged_documents_in_a_sound_archive_never_crash():
    with zipfile.ZipFile(SAMPLE) as z:
        entries = [(info.filename, z.read(info)) for info in z.infolist()]
    documents = [i for i, (name, _) in enumerate(entries) if name.endswith(DOCUMENTS)]
    rng = random.Random(99)
    for _ in range(300):
        damaged = list(entries)
        for i in rng.sample(documents, rng.randint(1, 3)):
            damaged[i] = (damaged[i][0], mutate(rng, damaged[i][1]))
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
            for name, body in damaged:
                z.writestr(name, body)
        exercise(buf.getvalue())
