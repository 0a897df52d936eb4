"""Memory of a loop that builds and drops books, items and table-of-contents
entries: the resident set size must stay flat once the allocator has warmed up.

Run: python bench/model_memory.py [iterations]
"""
import resource
import sys

from _vellory import EpubBook, TocEntry


def rss_mib():
    with open("/proc/self/statm") as f:
        pages = int(f.read().split()[1])
    return pages * resource.getpagesize() / 2 ** 20


def one_book(i):
    b = EpubBook()
    b.set_identifier(f"urn:uuid:{i}")
    b.set_title(f"Book {i}")
    b.set_language("en")
    b.add_author("Author", file_as="Author, A", role="aut")
    b.add_metadata("OPF", "dcterms:modified", "2026-12-15T00:00:00Z", {"id": "mod"})
    b.add_item_raw("ch1", "ch1.xhtml", "application/xhtml+xml", b"<p>" + b"x" * 200 + b"</p>", 9)
    b.add_item_raw("img", "img.png", "image/png", bytes(100), 1)
    b.set_cover("cover.jpg", b"\xff\xd8" * 50)
    b._set_spine_from_entries([("ch1", True)])
    b._set_toc_from_entries([TocEntry("Chapter", "ch1.xhtml", [TocEntry("Section", "ch1.xhtml#s")])])
    items = b.get_items()
    text = items[0].get_text()
    toc = b.toc
    b.validate()
    return len(items) + len(text) + len(toc)


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 200_000
    checkpoints = {n // 10, n // 4, n // 2, 3 * n // 4, n}
    start = rss_mib()
    marks = []
    for i in range(1, n + 1):
        one_book(i)
        if i in checkpoints:
            marks.append((i, rss_mib()))
    print(f"start RSS {start:.1f} MiB")
    for i, rss in marks:
        print(f"after {i:>7} books: RSS {rss:.1f} MiB")
    growth = marks[-1][1] - marks[0][1]
    print(f"growth from {marks[0][0]} to {marks[-1][0]} books: {growth:+.2f} MiB")


if __name__ == "__main__":
    main()
