"""The blocks of the corpus books' Markdown against an independent reading of
their documents.

ElementTree reads every spine document; each h1-h6, blockquote and li whose
text holds a letter or digit must be found in that document's Markdown: a
heading's text as the whole of a line that carries its "#" marker, a quote's
or item's text at the start of the block that its "> " or "- " begins (the
marker's line and, when that line holds text, the lines that continue it, up
to a blank line or the next marker). Markers may stand in a row ("- > text"). Text is compared on its
letters and digits alone, with link targets taken out of the Markdown, so
that the marks of emphasis and links do not count. Elements are matched in
document order, each kind of marker on its own.
"""
import xml.etree.ElementTree as ET

import pytest

import _vellory
from conftest import CORPUS_BOOKS, needs_corpus

DOC = 9
HEADINGS = {f"h{level}": level for level in range(1, 7)}
KINDS = ("heading", "blockquote", "li")


def letters(text):
    return "".join(c for c in text if c.isalnum())


def without_link_targets(line):
    """The line with the "(target)" of every "[text](target)" taken out."""
    kept, i = [], 0
    while True:
        j = line.find("](", i)
        k = line.find(")", j + 2) if j >= 0 else -1
        if k < 0:
            kept.append(line[i:])
            return "".join(kept)
        kept.append(line[i:j])
        i = k + 1


def markers(line):
    """The markers at the start of a line ("h2", "blockquote", "li"), and the rest."""
    found = []
    while True:
        if line.startswith("- ") or line == "-":
            found.append("li")
        elif line.startswith("> ") or line == ">":
            found.append("blockquote")
        else:
            level = len(line) - len(line.lstrip("#"))
            if not 1 <= level <= 6 or line[level:level + 1] not in ("", " "):
                return found, line
            found.append(f"h{level}")
            line = line[level + 1:]
            continue
        line = line[2:]


def markdown_blocks(md):
    """Marker name -> the letters of each of its blocks, in order."""
    lines = md.split("\n")
    blocks = {}
    for at, line in enumerate(lines):
        names, rest = markers(line)
        block = [rest]
        # Only a paragraph begun on the marker's line continues on later lines.
        for later in lines[at + 1:] if rest.strip() else ():
            if not later.strip() or markers(later)[0]:
                break
            block.append(later)
        for name in names:
            text = rest if name in HEADINGS else "\n".join(block)
            blocks.setdefault(name, []).append(letters(without_link_targets(text)))
    return blocks


def found(kind, want, got):
    if not got:
        return False
    if kind == "heading":
        return got == want
    # The block begins with the element's text, or holds the start of it (a
    # quote's later paragraphs stand after a blank line, outside the block).
    return got.startswith(want) or want.startswith(got)


def count_document(data, md, counts):
    """Adds the document's (found, total) per kind to `counts`."""
    root = ET.fromstring(data)
    blocks = markdown_blocks(md)
    cursor = {}
    for element in root.iter():
        name = element.tag.rsplit("}", 1)[-1] if isinstance(element.tag, str) else ""
        if name not in HEADINGS and name not in ("blockquote", "li"):
            continue
        want = letters("".join(element.itertext()))
        if not want:
            continue
        kind = "heading" if name in HEADINGS else name
        counts[kind][1] += 1
        candidates = blocks.get(name, [])
        for at in range(cursor.get(name, 0), len(candidates)):
            if found(kind, want, candidates[at]):
                counts[kind][0] += 1
                cursor[name] = at + 1
                break


def document_markdown(data):
    book = _vellory.EpubBook()
    book.add_item_raw("d", "d.xhtml", "application/xhtml+xml", data, DOC)
    book._set_spine_from_entries([("d", True)])
    md = book.to_markdown()
    return md[md.index("---\n\n") + 5:]


@pytest.mark.parametrize("xhtml, md, expected", [
    ("<body><h2>Letter <b>I</b></h2><p>x</p></body>", "## Letter **I**\n\nx", {"heading": [1, 1]}),
    ("<body><h2>Letter I</h2></body>", "##\nLetter I", {"heading": [0, 1]}),
    ("<body><ul><li>One<ul><li>Two</li></ul></li></ul></body>", "- One\n- Two", {"li": [2, 2]}),
    ("<body><li>One</li></body>", "-\nOne", {"li": [0, 1]}),
    ("<body><li><blockquote><p>A <a href='x'>B</a></p><p>C</p></blockquote></li></body>",
     "- > A [B](x)\n\nC", {"li": [1, 1], "blockquote": [1, 1]}),
])
def test_reading_finds_blocks_at_their_markers(xhtml, md, expected):
    counts = {kind: [0, 0] for kind in KINDS}
    count_document(xhtml, md, counts)
    assert counts == {kind: expected.get(kind, [0, 0]) for kind in KINDS}


@needs_corpus
def test_corpus_blocks_keep_their_text_on_the_marker_line():
    counts = {kind: [0, 0] for kind in KINDS}
    for epub in CORPUS_BOOKS:
        book = _vellory._read_epub(str(epub))
        documents = {item.get_id(): item for item in book.get_items() if item.get_type() == DOC}
        for idref, _ in book.get_spine():
            if idref in documents:
                data = documents[idref].get_content()
                count_document(data, document_markdown(data), counts)
    share = {kind: found_ / total if total else 1.0 for kind, (found_, total) in counts.items()}
    assert share["heading"] >= 0.99 and share["blockquote"] >= 0.95 and share["li"] >= 0.95, counts
