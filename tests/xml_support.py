"""Helpers shared by the XML tests: the corpus documents, the native dump
tool, and the same canonical dump produced with Python's expat as control."""
import subprocess
import zipfile
import xml.parsers.expat as expat

XML_SUFFIXES = (".xml", ".xhtml", ".opf", ".ncx", ".html", ".htm", ".svg", ".smil")


def corpus_documents(books):
    """(book:entry, bytes) of every XML-like entry of the given corpus books."""
    docs = []
    for book in books:
        with zipfile.ZipFile(book) as z:
            for name in z.namelist():
                if name.lower().endswith(XML_SUFFIXES):
                    docs.append((f"{book.name}:{name}", z.read(name)))
    return docs


def native_dumps(tool, documents):
    """The xml_dump tool's dump of each document (bytes), as a list of texts."""
    framed = b"".join(str(len(d)).encode() + b"\n" + d for d in documents)
    out = subprocess.run([str(tool)], input=framed, capture_output=True, check=True).stdout
    dumps = out.decode("utf-8").split("#END\n")
    assert dumps[-1] == ""
    return dumps[:-1]


def _escape(s):
    return s.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def _name(raw):
    ns, sep, local = raw.rpartition("\x01")
    return f"{{{ns}}}{local}" if sep else raw


class ExpatDump:
    """Parses like the native tool's input: bytes decoded as UTF-8 with
    replacement, then handed to expat as UTF-8 whatever the document
    declares. Records the dump, where the document type declaration ends,
    and the byte index of an error."""

    def __init__(self, data):
        self.text = data.decode("utf-8", "replace").encode("utf-8")
        self.lines = []
        self.error = None
        self.error_index = None
        self.doctype = None  # (start, end) byte offsets, end None while open
        self._pending = []
        self._depth = 0
        self._in_dtd = False
        p = expat.ParserCreate(encoding="utf-8", namespace_separator="\x01")
        p.ordered_attributes = True
        p.StartElementHandler = self._start
        p.EndElementHandler = self._end
        p.CharacterDataHandler = self._chars
        p.CommentHandler = self._comment
        p.ProcessingInstructionHandler = self._pi
        p.StartDoctypeDeclHandler = self._doctype_start
        p.EndDoctypeDeclHandler = self._doctype_end
        self._p = p
        try:
            p.Parse(self.text, True)
        except expat.ExpatError as e:
            self.error = str(e)
            self.error_index = p.ErrorByteIndex

    @property
    def accepted(self):
        return self.error is None

    def dump(self):
        return "OK\n" + "".join(line + "\n" for line in self.lines)

    def _flush(self):
        if self._pending:
            self.lines.append("T " + _escape("".join(self._pending)))
            self._pending = []

    def _start(self, name, attrs):
        self._flush()
        self._depth += 1
        self.lines.append("S " + _name(name))
        for i in range(0, len(attrs), 2):
            self.lines.append(f"A {_name(attrs[i])}={_escape(attrs[i + 1])}")

    def _end(self, name):
        self._flush()
        self._depth -= 1
        self.lines.append("E")

    def _chars(self, data):
        if self._depth > 0:
            self._pending.append(data)

    def _comment(self, data):
        if not self._in_dtd:
            self._flush()
            self.lines.append("C " + _escape(data))

    def _pi(self, target, data):
        if not self._in_dtd:
            self._flush()
            self.lines.append(f"P {target} {_escape(data)}")

    def _doctype_start(self, *args):
        self._in_dtd = True
        self.doctype = (self._p.CurrentByteIndex, None)

    def _doctype_end(self):
        self._in_dtd = False
        self.doctype = (self.doctype[0], self._p.CurrentByteIndex)
