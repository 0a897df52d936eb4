"""A straightforward pure-Python XHTML-to-Markdown converter.

The same body slice and four passes as the native converter, written the
plain way (character by character, str methods, no regular expressions).
It serves the benchmark as the baseline and the tests as an independent
control. White_Space is the fixed set of the Unicode Standard; tag names are
lower-cased with str.lower(), which matches the full lower-case mapping for
the names the table knows.
"""

WHITE_SPACE = frozenset(
    "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006"
    "\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000")

ENTITIES = {
    "lt": "<", "gt": ">", "amp": "&", "quot": '"', "apos": "'",
    "nbsp": " ", "#160": " ", "mdash": "\u2014", "#8212": "\u2014",
    "ndash": "\u2013", "#8211": "\u2013", "lsquo": "\u2018", "#8216": "\u2018",
    "rsquo": "\u2019", "#8217": "\u2019", "ldquo": "\u201c", "#8220": "\u201c",
    "rdquo": "\u201d", "#8221": "\u201d", "hellip": "\u2026", "#8230": "\u2026",
}


def _strip_ws(s):
    return s.strip("".join(WHITE_SPACE))


_ASCII_LOWER = {c: c + 32 for c in range(ord("A"), ord("Z") + 1)}


def _body(text):
    low = text.translate(_ASCII_LOWER)
    start = 0
    open_at = low.find("<body")
    if open_at >= 0:
        gt = text.find(">", open_at)
        start = 0 if gt < 0 else gt + 1
    end = low.rfind("</body>")
    if end < 0:
        end = len(text)
    return None if end <= start else text[start:end]


def _numeric(name):
    i = 1
    hexa = len(name) > 1 and name[1] == "x"
    if hexa:
        i += 1
    if i < len(name) and name[i] == "+":
        i += 1
    digits = name[i:]
    allowed = "0123456789abcdefABCDEF" if hexa else "0123456789"
    if not digits or any(c not in allowed for c in digits):
        return ""
    value = int(digits, 16 if hexa else 10)
    if value > 0x10FFFF or 0xD800 <= value <= 0xDFFF:
        return ""
    return chr(value)


def _link_marker(tag):
    low = tag.lower()
    pos = low.find("href=")
    while pos >= 0:
        quote = tag[pos + 5:pos + 6]
        if quote in ('"', "'"):
            close = tag.find(quote, pos + 6)
            if close < 0:
                return None
            return "[\0HREF:" + tag[pos + 6:close] + "\0"
        pos = low.find("href=", pos + 1)
    return None


def empty_element(tag):
    """Whether the tag's text ends in "/", trailing white space aside."""
    return tag.rstrip("".join(WHITE_SPACE)).endswith("/")


def pass_markup(body):
    out = []
    # While a block marker waits for its text: what was written after it, as
    # (piece, is_marker). The first character other than white space keeps
    # only the markers; a closing tag of a heading, quote or item, or a
    # "<br>", keeps everything.
    held = None
    in_heading = False
    open_links = 0

    def last_char():
        return (held[-1][0] if held else out[-1] if out else "")[-1:]

    def put(piece):
        if held is not None:
            held.append((piece, False))
        else:
            out.append(piece)

    def release(markers_only):
        nonlocal held
        if held is not None:
            out.extend(piece for piece, is_marker in held if is_marker or not markers_only)
            held = None

    def newline_before_block():
        if (out or held) and last_char() != "\n":
            put("\n")

    def open_marker(marker):
        nonlocal held
        newline_before_block()
        if held is None:
            out.append(marker)
            held = []
        else:
            held.append((marker, True))

    def text(s):
        if in_heading:
            s = s.replace("\n", " ")
        if held is not None:
            k = 0
            while k < len(s) and s[k] in WHITE_SPACE:
                k += 1
            if k:
                held.append((s[:k], False))
            if k == len(s):
                return
            release(True)
            s = s[k:]
        out.append(s)

    def mark(s):
        release(True)
        out.append(s)

    def close_marked(s):
        release(False)
        out.append(s)

    i, n = 0, len(body)
    next_amp = next_lt = -1  # cached positions of the next "&" and "<" (n when none)
    while i < n:
        c = body[i]
        if c == "&":
            k = i + 1
            name_bytes = 0
            reference = None
            while k < n:
                d = body[k]
                if d == ";":
                    reference = body[i + 1:k]
                    break
                if d in "<&" or d in WHITE_SPACE:
                    break
                name_bytes += len(d.encode("utf-8"))
                k += 1
                if name_bytes >= 11:
                    break
            if reference is None:
                text("&")
                i += 1
                continue
            i = k + 1
            if reference == "":
                text("&;")
            elif reference in ENTITIES:
                text(ENTITIES[reference])
            elif reference[0] == "#":
                char = _numeric(reference)
                if char:
                    text(char)
            else:
                text("&" + reference + ";")
        elif c == "<":
            close = body.find(">", i + 1)
            tag = body[i + 1:] if close < 0 else body[i + 1:close]
            i = n if close < 0 else close + 1
            cut = len(tag)
            for k, d in enumerate(tag):
                if d in WHITE_SPACE:
                    cut = k
                    break
            name = tag[:cut].lower()
            if name.endswith("/"):
                name = name[:-1]
            if not name:
                continue
            closing = name[0] == "/"
            bare = name[1:] if closing else name
            if bare in ("p", "div"):
                if closing:
                    put("\n\n")
                else:
                    newline_before_block()
            elif len(bare) == 2 and bare[0] == "h" and bare[1] in "123456":
                if not closing:
                    open_marker("#" * int(bare[1]) + " ")
                    in_heading = True
                if closing or empty_element(tag):
                    in_heading = False
                    close_marked("\n\n")
            elif bare == "blockquote":
                if not closing:
                    open_marker("> ")
                if closing or empty_element(tag):
                    close_marked("\n\n")
            elif bare == "li":
                if not closing:
                    open_marker("- ")
                if closing or empty_element(tag):
                    close_marked("\n")
            elif bare == "br":
                if in_heading:
                    text(" ")
                else:
                    close_marked("\n")
            elif bare == "hr":
                newline_before_block()
                mark("---\n\n")
            elif bare in ("b", "strong"):
                mark("**")
            elif bare in ("i", "em"):
                mark("*")
            elif bare == "a":
                if not closing:
                    marker = _link_marker(tag)
                    if marker is not None:
                        mark(marker)
                        if empty_element(tag):
                            out.append("]")  # an empty element closes at once
                        else:
                            open_links += 1
                elif open_links:
                    mark("]")
                    open_links -= 1
        else:
            if next_amp < i:
                next_amp = body.find("&", i)
                if next_amp < 0:
                    next_amp = n
            if next_lt < i:
                next_lt = body.find("<", i)
                if next_lt < 0:
                    next_lt = n
            nxt = min(next_amp, next_lt)
            text(body[i:nxt])
            i = nxt
    release(False)
    return "".join(out)


def _backslashes_before(pieces):
    """The number of backslashes right before the final character of the pieces."""
    count = 0
    k = len(pieces) - 1
    piece = pieces[k][:-1]
    while True:
        stripped = piece.rstrip("\\")
        count += len(piece) - len(stripped)
        if stripped or k == 0:
            return count
        k -= 1
        piece = pieces[k]


def pass_links(a):
    out = []
    i, n = 0, len(a)
    while i < n:
        c = a[i]
        if c == "[" and i + 1 < n and a[i + 1] == "\0":
            second = a.find("\0", i + 2)
            if second >= 0:
                target = a[i + 2:second]
                close = a.find("]", second + 1)
                if target.startswith("HREF:") and close >= 0:
                    # Or the link reads as an image; an odd run of backslashes
                    # before the "!" escapes it already.
                    if out and out[-1].endswith("!") and _backslashes_before(out) % 2 == 0:
                        out[-1] = out[-1][:-1] + "\\!"
                    out.append("[" + _strip_ws(a[second + 1:close]) + "](" + target[5:] + ")")
                    i = close + 1
                    continue
        out.append(c)
        i += 1
    return "".join(out)


def pass_fold(b):
    out = []
    line_feeds = 0
    in_space = False
    for c in b:
        if c == "\n":
            line_feeds += 1
            if line_feeds <= 2:
                out.append("\n")
            in_space = False
        elif c in WHITE_SPACE:
            if not in_space:
                out.append(" ")
                in_space = True
            line_feeds = 0
        else:
            out.append(c)
            line_feeds = 0
            in_space = False
    return "".join(out)


def pass_trim(c):
    chars = "".join(WHITE_SPACE)
    return _strip_ws("\n".join(line.rstrip(chars) for line in c.split("\n")))


def xhtml_to_markdown(text):
    body = _body(text)
    if body is None:
        return ""
    return pass_trim(pass_fold(pass_links(pass_markup(body))))


def book_to_markdown(title, author, chapters):
    """Header and chapters as the native book conversion writes them."""
    out = ["# " + title + "\n\n**" + author + "**\n\n---\n\n"]
    first = True
    for text in chapters:
        md = xhtml_to_markdown(text)
        if not md:
            continue
        if not first:
            out.append("\n\n---\n\n")
        out.append(md)
        first = False
    return "".join(out)
