#!/usr/bin/env python3
"""Finds broken internal links in the generated reference: link_check.py HTML_DIR

Every href and src of every .html file that points into the reference (no scheme, not
"mailto:") must name an existing file, and a "#anchor" on it must be an id or name in that file.
Prints each broken link with the page it is on; exits 1 when there is any.
"""
import html.parser
import os
import sys
import urllib.parse


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = []   # (attribute value, line)
        self.anchors = set()

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if value is None:
                continue
            if name in ('href', 'src'):
                self.links.append((value, self.getpos()[0]))
            elif name in ('id', 'name'):
                self.anchors.add(value)


def Parse(path, cache):
    if path not in cache:
        page = Page()
        with open(path, encoding='utf-8', errors='replace') as f:
            page.feed(f.read())
        cache[path] = page
    return cache[path]


def main():
    root = sys.argv[1]
    cache = {}
    broken = []
    pages = 0
    for folder, _, files in os.walk(root):
        for name in files:
            if not name.endswith('.html'):
                continue
            pages += 1
            path = os.path.join(folder, name)
            for link, line in Parse(path, cache).links:
                url = urllib.parse.urlsplit(link)
                if url.scheme or link.startswith('//') or link.startswith('javascript:'):
                    continue
                target = os.path.normpath(os.path.join(folder, urllib.parse.unquote(url.path))) \
                    if url.path else path
                if not os.path.isfile(target):
                    broken.append(f'{os.path.relpath(path, root)}:{line}: {link}: no such file')
                elif url.fragment and target.endswith('.html') and \
                        url.fragment not in Parse(target, cache).anchors:
                    broken.append(f'{os.path.relpath(path, root)}:{line}: {link}: no such anchor')
    for b in broken:
        print(b, file=sys.stderr)
    print(f'{pages} pages checked, {len(broken)} broken internal links')
    return 1 if broken else 0


if __name__ == '__main__':
    sys.exit(main())
