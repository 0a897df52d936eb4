"""Differential test of the XML parser against Python's expat.

A corpus of a few thousand documents (real documents of the sample books,
hand-written ones that exercise each construct, and random mutations of both:
bytes deleted, inserted, replaced, slices doubled, texts truncated) goes
through the native parser (tests/native/tools/xml_dump) and through expat.
Both must agree on accepting or refusing each document, and on accepted ones
on every element name, attribute and text, except for the differences listed
in ALLOWED below, each of which is a deliberate choice of ours.
"""
import collections
import random

import pytest

from conftest import ABSENT, CORPUS_BOOKS
from xml_support import ExpatDump, corpus_documents, native_dumps

SEED = 20261215
MUTANTS_PER_DOCUMENT = 12
MAX_SEED_SIZE = 40_000

HANDWRITTEN = [
    b'<?xml version="1.0" encoding="UTF-8"?>\n<a xmlns="urn:a" xmlns:b="urn:b" b:x="1" y=\'2\'>t&amp;<b:c/>'
    b"<![CDATA[<x>]]>&#x41;&#66;\r\n<!-- c --><?pi data?></a>",
    b'\xef\xbb\xbf<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata '
    b'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title xml:lang="fr">Le &lt;titre&gt;</dc:title>'
    b'<meta property="dcterms:modified">2020</meta></metadata></package>',
    b'<!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" "http://www.daisy.org/z3986/2005/ncx-2005-1.dtd">'
    b'<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/"><navMap><navPoint id="n1"><navLabel><text>One'
    b'</text></navLabel><content src="a.xhtml#x"/></navPoint></navMap></ncx>',
    b"<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
    b"<body><nav epub:type=\"toc\"><ol><li><a href=\"c.xhtml\">\xc3\xa9t\xc3\xa9 \xe6\x97\xa5</a></li></ol></nav>"
    b"</body></html>",
    b"<a v=\"x\ty\nz\r\nw &#9;&#10;&#13; &quot;&apos;\" w='\"'>]>]]&gt;&#xD;</a>",
    b"<r xmlns:p='u'><p:e xmlns:p='v' p:a='1'/><e xmlns=''/><p:f/></r>",
]

# Mutation alphabet: markup characters, white space, a few letters, a
# character outside ASCII, an invalid byte and a disallowed control.
ALPHABET = list(b"<>&;#\"'=/!?-[]:xX1 \r\n\tab") + [0xC3, 0xA9, 0xFF, 0x00, 0x01]


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.choice((1, 1, 1, 2, 3))):
        if not data:
            break
        op = rng.randrange(5)
        i = rng.randrange(len(data))
        if op == 0:
            del data[i:i + rng.choice((1, 1, 2, 5))]
        elif op == 1:
            data.insert(i, rng.choice(ALPHABET))
        elif op == 2:
            data[i] = rng.choice(ALPHABET)
        elif op == 3:
            del data[i:]
        else:
            j = min(len(data), i + rng.randrange(1, 40))
            data[i:i] = data[i:j]
    return bytes(data)


def generated_corpus():
    seeds = HANDWRITTEN + [d for d, _ in KNOWN_DIFFERENCES]
    real = [d for _, d in corpus_documents(CORPUS_BOOKS) if len(d) <= MAX_SEED_SIZE]
    rng = random.Random(SEED)
    rng.shuffle(real)
    seeds += real[:250]
    docs = list(seeds)
    for seed in seeds:
        docs += [mutate(rng, seed) for _ in range(MUTANTS_PER_DOCUMENT)]
    return docs


def in_doctype(control, index):
    """True when expat's byte index lies inside the document type declaration."""
    if control.doctype is None or index is None:
        return False
    start, end = control.doctype
    return start <= index and (end is None or index <= end)


def allowed_difference(ours, control):
    """Names the documented difference that explains a disagreement, or None.
    Each one is a deliberate choice of our parser:

    entities: a document type declaration defines no entity here and no
        external subset is read, so only the five predefined entities exist;
        expat expands internal-subset entities, and lets undefined ones pass
        when an external subset might define them.
    doctype-defaults: default attribute values declared in an internal subset
        are not added to elements.
    doctype-grammar: the internal subset is checked at the level of its
        tokens (each declaration runs to its closing '>', literals skipped
        whole); the inner grammar of declarations nothing uses is not checked.
    name-characters: names use the XML 1.0 fifth-edition character classes;
        expat keeps the older, narrower tables (U+FFFD, for one, starts a name).
    prefix-undeclaring: xmlns:p="" unbinds p for the element's scope, as
        Namespaces 1.1 has it, instead of being refused; using p there is
        still an error.
    xml-declaration: only "<?xml" and a space opens the XML declaration;
        with other white space, or another case ("<?XML"), it is an ordinary
        processing instruction; within the declaration only the form of the
        values is checked.
    """
    text = control.text
    has_doctype = b"<!DOCTYPE" in text
    if ours.startswith("ERR"):  # we refuse, expat accepts
        if has_doctype and "unknown entity reference" in ours:
            return "entities"
        return None
    if control.accepted:  # both accept, trees differ
        if has_doctype and b"<!ATTLIST" in text:
            return "doctype-defaults"
        if any(b"<?xml" + ws in text for ws in (b"\t", b"\n", b"\r")):
            return "xml-declaration"
        return None
    error, index = control.error, control.error_index
    if has_doctype and in_doctype(control, index):
        return "doctype-grammar"
    if index < len(text) and text[index] >= 0x80 and "invalid token" in error:
        return "name-characters"
    if "must not undeclare prefix" in error:
        return "prefix-undeclaring"
    if "XML declaration" in error or "XML or text declaration" in error:
        return "xml-declaration"
    if b"<?xml" in text[max(0, index - 6):index + 6].lower():
        return "xml-declaration"
    return None


# One document for each allowed difference: each must be classified as named.
KNOWN_DIFFERENCES = [
    (b'<!DOCTYPE a [<!ENTITY e "x">]><a>&e;</a>', "entities"),
    (b'<!DOCTYPE a SYSTEM "a.dtd"><a>&nbsp;</a>', "entities"),
    (b'<!DOCTYPE a [<!ATTLIST a d CDATA "v">]><a/>', "doctype-defaults"),
    (b"<!DOCTYPE a [<!ELEMENT a (b,>]><a/>", "doctype-grammar"),
    (b"<\xef\xbf\xbd/>", "name-characters"),
    (b"<a xmlns:p=''/>", "prefix-undeclaring"),
    (b"<?xml\tversion='1.0'?><a/>", "xml-declaration"),
    (b"<?XML x?><a/>", "xml-declaration"),
    (b"<a><?xml\nx?></a>", "xml-declaration"),
]


@pytest.fixture(scope="module")
def results(native_tool):
    # The generated corpus is calibrated with the real documents among its seeds
    # (its size, the share of accepted documents, the share of allowed differences).
    if not CORPUS_BOOKS:
        pytest.skip(ABSENT)
    docs = generated_corpus()
    ours = native_dumps(native_tool("xml_dump"), docs)
    assert len(ours) == len(docs)
    return docs, ours, [ExpatDump(d) for d in docs]


def test_corpus_is_a_few_thousand_documents_with_both_outcomes(results):
    docs, ours, controls = results
    assert len(docs) >= 3000
    accepted = sum(c.accepted for c in controls)
    assert 0.2 * len(docs) < accepted < 0.8 * len(docs)


def test_parsers_agree_apart_from_documented_differences(results):
    docs, ours, controls = results
    reasons = collections.Counter()
    failures = []
    for doc, mine, control in zip(docs, ours, controls):
        we_accept = mine.startswith("OK")
        if we_accept == control.accepted and (not we_accept or mine == control.dump()):
            continue
        reason = allowed_difference(mine, control)
        if reason:
            reasons[reason] += 1
        else:
            failures.append((doc, mine, control))
    detail = "\n\n".join(
        f"doc={doc[:300]!r}\nours={mine[:300]!r}\nexpat={c.error or c.dump()[:300]!r}"
        for doc, mine, c in failures[:5])
    assert not failures, f"{len(failures)} disagreements (allowed: {dict(reasons)})\n{detail}"
    # The allowances must stay the exception, not the rule.
    assert sum(reasons.values()) < 0.1 * len(docs), reasons


def test_each_allowed_difference_is_real_and_recognised(native_tool):
    docs = [d for d, _ in KNOWN_DIFFERENCES]
    for (doc, reason), mine in zip(KNOWN_DIFFERENCES, native_dumps(native_tool("xml_dump"), docs)):
        control = ExpatDump(doc)
        differs = mine.startswith("OK") != control.accepted or (control.accepted and mine != control.dump())
        assert differs, doc
        assert allowed_difference(mine, control) == reason, (doc, mine, control.error)
