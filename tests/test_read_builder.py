"""A small EPUB builder for the reading tests: archives made with zipfile.

`package()` writes a package document from its three sections; `epub()`
packs it with a mimetype entry, a container document and further files.
Every piece can be replaced to show one fault.
"""
import io
import zipfile

OPF_NS = "http://www.idpf.org/2007/opf"
DC_NS = "http://purl.org/dc/elements/1.1/"
CONTAINER = (
    '<?xml version="1.0"?>\n'
    '<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
    '<rootfiles><rootfile full-path="{path}" media-type="application/oebps-package+xml"/></rootfiles>'
    '</container>')


def package(metadata="", manifest="", spine="", version="3.0", root_attrs=""):
    """A package document with the given section contents (None leaves a section out)."""
    version_attr = "" if version is None else f' version="{version}"'
    parts = [f'<?xml version="1.0" encoding="UTF-8"?>\n<package xmlns="{OPF_NS}"{version_attr} {root_attrs}>']
    if metadata is not None:
        parts.append(f'<metadata xmlns:dc="{DC_NS}">{metadata}</metadata>')
    if manifest is not None:
        parts.append(f"<manifest>{manifest}</manifest>")
    if spine is not None:
        parts.append(f"<spine{spine[0] if isinstance(spine, tuple) else ''}>"
                     f"{spine[1] if isinstance(spine, tuple) else spine}</spine>")
    parts.append("</package>")
    return "".join(parts)


def item(id, href, media_type="application/xhtml+xml", properties=None, **extra):
    attrs = f' id="{id}" href="{href}" media-type="{media_type}"'
    if properties is not None:
        attrs += f' properties="{properties}"'
    for k, v in extra.items():
        attrs += f' {k.replace("_", "-")}="{v}"'
    return f"<item{attrs}/>"


def archive(entries, compression=zipfile.ZIP_DEFLATED):
    """Zip bytes from (name, data) pairs in order; data may be str or bytes.

    A name given as a ZipInfo keeps its own settings."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", compression) as z:
        for name, data in entries:
            if isinstance(data, str):
                data = data.encode("utf-8")
            z.writestr(name, data)
    return buf.getvalue()


def epub(opf=None, files=(), opf_path="OEBPS/content.opf", mimetype="application/epub+zip",
         container=None, compression=zipfile.ZIP_DEFLATED):
    """EPUB bytes: mimetype (stored, first), container, package document, files.

    mimetype=None leaves the entry out; container=None writes the usual one,
    container=False leaves it out."""
    entries = []
    if mimetype is not None:
        info = zipfile.ZipInfo("mimetype")
        info.compress_type = zipfile.ZIP_STORED
        entries.append((info, mimetype))
    if container is not False:
        entries.append(("META-INF/container.xml", container or CONTAINER.format(path=opf_path)))
    if opf is not None:
        entries.append((opf_path, opf))
    entries.extend(files)
    return archive(entries, compression)


def nav_doc(body):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE html>\n'
            '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">'
            f"<head><title>nav</title></head><body>{body}</body></html>")


def ncx_doc(nav_map):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">'
            f"<head/><docTitle><text>t</text></docTitle>{nav_map}</ncx>")


def toc_tree(entries):
    """A table of contents as nested (title, href, children) tuples."""
    return [(e.title, e.href, toc_tree(e.children)) for e in entries]
