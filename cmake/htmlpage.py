#!/usr/bin/env python3
"""Renders a Markdown document (the user guide) as one standalone HTML page.

Usage: htmlpage.py CMARK-GFM INPUT.md OUTPUT.html

cmark-gfm does the Markdown, as GitHub renders it; this script gives every
heading the id GitHub gives it, so that the document's own "#..." links work,
fails when a link points to no heading, and wraps the result in a page with a
title and a small stylesheet.
"""

import html
import re
import subprocess
import sys

STYLE = """\
body { margin: 0; font: 16px/1.5 system-ui, sans-serif; color: #1b1f24; background: #fff; }
main { max-width: 52rem; margin: 0 auto; padding: 1rem 1.5rem 4rem; }
h1, h2, h3 { line-height: 1.25; margin-top: 2rem; }
h2 { border-bottom: 1px solid #d0d7de; padding-bottom: .3rem; }
code, pre { font: 14px/1.45 ui-monospace, monospace; }
code { background: #eff1f3; padding: .1rem .3rem; border-radius: 4px; }
pre { background: #f6f8fa; padding: .8rem 1rem; overflow-x: auto; border-radius: 6px; }
pre code { background: none; padding: 0; }
table { border-collapse: collapse; margin: 1rem 0; display: block; overflow-x: auto; }
th, td { border: 1px solid #d0d7de; padding: .3rem .7rem; text-align: left; vertical-align: top; }
th { background: #f6f8fa; }
a { color: #0969da; }
"""

HEADING = re.compile(r"<h([1-6])>(.*?)</h\1>", re.S)


def slug(text):
    """GitHub's anchor for a heading's text: lower case, punctuation dropped
    (letters, digits, "_" and "-" stay), each blank a hyphen."""
    text = html.unescape(re.sub(r"<[^>]+>", "", text)).lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def addids(body):
    seen = {}

    def withid(match):
        base = slug(match.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        anchor = base if count == 0 else f"{base}-{count}"
        return f'<h{match.group(1)} id="{anchor}">{match.group(2)}</h{match.group(1)}>'

    return HEADING.sub(withid, body)


def main():
    cmark, source, target = sys.argv[1:4]
    body = subprocess.run(
        [cmark, "--unsafe", "-e", "table", "-e", "autolink", source],
        check=True,
        capture_output=True,
        text=True,
        encoding="utf-8",
    ).stdout
    # The page's title is the document's first heading, taken before the
    # headings get their ids.
    first = HEADING.search(body)
    if not first:
        sys.exit(f"{source}: no heading for the page's title")
    title = html.unescape(re.sub(r"<[^>]+>", "", first.group(2))).strip()
    body = addids(body)

    ids = set(re.findall(r' id="([^"]+)"', body))
    broken = sorted(set(re.findall(r'href="#([^"]+)"', body)) - ids)
    if broken:
        sys.exit(f"{source}: links to no heading: {', '.join(broken)}")

    page = (
        "<!DOCTYPE html>\n"
        '<html lang="en">\n'
        "<head>\n"
        '<meta charset="utf-8">\n'
        '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
        f"<title>{html.escape(title)}</title>\n"
        f"<style>\n{STYLE}</style>\n"
        "</head>\n"
        "<body>\n"
        f"<main>\n{body}</main>\n"
        "</body>\n"
        "</html>\n"
    )
    with open(target, "w", encoding="utf-8", newline="\n") as out:
        out.write(page)


if __name__ == "__main__":
    main()
