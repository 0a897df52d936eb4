"""The container document as Python sees it: every parser error reaches
ValueError as "XML parsing error: " + the parser's text, with its position,
and the rootfile chosen shows in the error for a package that is not there."""
import pytest

import _vellory
from test_read_builder import epub

NS = "urn:oasis:names:tc:opendocument:xmlns:container"


def read_error(container):
    data = epub("<package/>", container=container, opf_path="absent/never.opf")
    with pytest.raises(ValueError) as info:
        _vellory._read_epub_bytes(data)
    return str(info.value)


# One container per row of the parser's error table (that input can reach).
PARSER_ERRORS = [
    ("<c xmlns:xml='urn:x'/>", "'xml' namespace prefix mapped to wrong URI at 1:4"),
    ("<c xmlns:x='http://www.w3.org/XML/1998/namespace'/>",
     "the 'xml' namespace URI is used for not 'xml' prefix at 1:4"),
    ("<c xmlns:x='http://www.w3.org/2000/xmlns/'/>", "the 'xmlns' URI is used at 1:4, but it must not be declared"),
    ("<c xmlns:xmlns='urn:x'/>", "the 'xmlns' prefix is used at 1:4, but it must not be"),
    ("<c xmlns:p='u' xmlns:p='u'/>", "namespace 'p' at 1:16 is already defined"),
    ("<c><p:rootfile/></c>", "an unknown namespace prefix 'p' at 1:5"),
    ("<container></rootfiles>", "expected 'container' tag, not 'rootfiles' at 1:12"),
    ("<c/></c>", "unexpected close tag at 1:5"),
    ("<c>&nbsp;</c>", "unknown entity reference 'nbsp' at 1:4"),
    ("<c>&#x;</c>", "malformed entity reference at 1:4"),
    ("<c a='<'/>", "unescaped '<' found at 1:7"),
    ("<c a='1' a='2'/>", "attribute 'a' at 1:10 is already defined"),
    ("<!-- nothing -->", "the document does not have a root node"),
    ("<container><rootfiles>", "the root node was opened but never closed"),
    ("<c/>\n<?xml version='1.0'?>", "unexpected XML declaration at 2:1"),
    ("<1/>", "invalid name token at 1:2"),
    ("<c>\x01</c>", "a non-XML character '\\u{1}' found at 1:4"),
    ("<c>\0</c>", "a non-XML character '\\0' found at 1:4"),
    ("<c a/>", "expected '=' not '/' at 1:5"),
    ("<c a=b/>", "expected a quote not 'b' at 1:6"),
    ("<?xml encoding='UTF-8'?><c/>", "expected 'version' at 1:7"),
    ("<!DOCTYPE c BOGUS><c/>", "invalid ExternalID at 1:13"),
    ("<c><!-- a--b --></c>", "comment at 1:4 contains '--'"),
    ("<c>]]></c>", "']]>' at 1:4 is not allowed inside a character data"),
    ("<c><!X></c>", "unknown token at 1:4"),
    ("<c><rootfile full-path='a", "unexpected end of stream"),
]


@pytest.mark.parametrize("container,text", PARSER_ERRORS, ids=[t.split(" at")[0][:40] for _, t in PARSER_ERRORS])
def test_parser_errors_reach_python_with_their_text(container, text):
    assert read_error(container) == "XML parsing error: " + text


@pytest.mark.parametrize("container", [
    "<c>\n\nxy&bad;</c>",
    "<c>\r\n\r\nxy&bad;</c>",
    "<c>\n\n\u00e9\u65e5&bad;</c>",
    b"<c>\n\n\xff\xfe&bad;</c>",  # two invalid bytes: two U+FFFD, two columns
])
def test_positions_count_line_feeds_and_code_points(container):
    assert read_error(container) == "XML parsing error: unknown entity reference 'bad' at 3:3"


def rootfile_chosen(body):
    return read_error(f"<?xml version='1.0'?><container version='1.0' xmlns='{NS}'><rootfiles>{body}</rootfiles>"
                      "</container>").removeprefix("OPF file not found in archive: ")


@pytest.mark.parametrize("body,path", [
    ("<rootfile media-type='x'/><rootfile full-path='second.opf'/>", "second.opf"),
    ("<rootfile full-path='first.opf' media-type='text/plain'/><rootfile full-path='b.opf'/>", "first.opf"),
    ("<rootfile full-path=' spaced.opf '/>", " spaced.opf "),
    ("<rootfile full-path='a&#x2F;b&amp;c.opf'/>", "a/b&c.opf"),
    ("<rootfile full-path='tab\tand\nline.opf'/>", "tab and line.opf"),
    ("<rootfile xmlns:c='urn:c' c:full-path='no.opf' full-path='yes.opf'/>", "yes.opf"),
    (f"<x:rootfile xmlns:x='{NS}' full-path='prefixed.opf'/>", "prefixed.opf"),
    ("<wrapper><rootfile full-path='nested.opf'/></wrapper>", "nested.opf"),
])
def test_first_rootfile_in_the_container_namespace_with_full_path(body, path):
    assert rootfile_chosen(body) == path


def test_invalid_byte_in_full_path_becomes_a_replacement_character():
    container = (f"<container xmlns='{NS}'><rootfile full-path='a\xff.opf'/></container>").encode("latin-1")
    assert read_error(container) == "OPF file not found in archive: a\ufffd.opf"


@pytest.mark.parametrize("container", [
    "<container><rootfiles><rootfile full-path='a.opf'/></rootfiles></container>",
    f"<container xmlns='{NS}/'><rootfile full-path='a.opf'/></container>",
    f"<container xmlns='{NS}' xmlns:c='urn:c'><rootfile c:full-path='a.opf'/></container>",
])
def test_no_matching_rootfile(container):
    assert read_error(container) == "No rootfile found in container.xml"


def test_document_type_declaration_is_skipped():
    doctype = "<!DOCTYPE container PUBLIC '-//x//EN' 'container.dtd' [<!ENTITY e 'x'>]>"
    assert read_error(doctype + f"<container xmlns='{NS}'><rootfile full-path='d.opf'/></container>") == \
        "OPF file not found in archive: d.opf"
    assert read_error(doctype + "<container>&e;</container>") == \
        f"XML parsing error: unknown entity reference 'e' at 1:{len(doctype) + len('<container>') + 1}"
