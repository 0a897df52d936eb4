"""Every XML document of the sample books parses, into the same tree as
Python's expat builds from it."""
from conftest import CORPUS_BOOKS, needs_corpus
from xml_support import ExpatDump, corpus_documents, native_dumps


@needs_corpus
def test_every_corpus_document_parses_as_expat_reads_it(native_tool):
    docs = corpus_documents(CORPUS_BOOKS)
    assert len(docs) > 1000
    dumps = native_dumps(native_tool("xml_dump"), [d for _, d in docs])
    refused = [(name, dump) for (name, _), dump in zip(docs, dumps) if not dump.startswith("OK")]
    assert not refused, refused[:10]
    differing = [name for (name, data), dump in zip(docs, dumps) if dump != ExpatDump(data).dump()]
    assert not differing, differing[:10]
