#!/usr/bin/env python3
"""Makes a translated installer module: the module followed by a translated-
message block made from a translation source (examples/translation/german.txt
shows the form; docs/translations.md explains it).

Usage: make-translation.py SOURCE MODULE OUTPUT [--code-page cp1252]

The block: a marker line, then one line per entry, key="text", where the key
is the CRC-32 of the kind's prefix, the qualifier and the English text, as
eight lower-case hexadecimal digits. Texts are written in the Windows (ANSI)
code page the installer runs with; the default is cp1252 (Western Europe).
"""
import argparse
import binascii
import sys

MARKER = '***messages**'
BLOCK_LIMIT = 65536


def entries_of(source):
    """(prefix, qualifier, english, translated) from the source's three-line entries."""
    lines = [l.rstrip('\r\n') for l in source.splitlines()]
    lines = [l for l in lines if not l.startswith('#')]
    entries, i = [], 0
    while i < len(lines):
        if not lines[i].strip():
            i += 1
            continue
        if i + 2 >= len(lines):
            raise ValueError('line %r: an entry needs three lines' % lines[i])
        head = lines[i].split()
        prefix = head[0]
        if prefix not in ('s', '$'):
            raise ValueError('line %r: the kind is "s" or "$"' % lines[i])
        english, translated = lines[i + 1], lines[i + 2]
        if len(head) == 3 and head[2] == '*':  # a dialog's scale: the English text is empty
            qualifier, english = head[1], ''
        else:
            qualifier = head[1] if len(head) > 1 else ''
        entries.append((prefix, qualifier, english.replace('\\n', '\n'), translated))
        i += 3
    return entries


def key(prefix, qualifier, english, code_page):
    return '%08x' % binascii.crc32((prefix + qualifier + english).encode(code_page))


def block(entries, code_page):
    out = [MARKER + ' made by make-translation.py']
    for prefix, qualifier, english, translated in entries:
        # The text keeps "\n" as the block's own escape for a line break.
        text = translated.replace('\\', '\\\\').replace('\\\\n', '\\n')
        out.append('%s="%s"' % (key(prefix, qualifier, english, code_page), text))
    data = ('\r\n'.join(out) + '\r\n').encode(code_page)
    if len(data) > BLOCK_LIMIT:
        raise ValueError('the block is %d bytes; the module reads %d' % (len(data), BLOCK_LIMIT))
    return data


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('source')
    parser.add_argument('module')
    parser.add_argument('output')
    parser.add_argument('--code-page', default='cp1252')
    args = parser.parse_args()
    with open(args.source, encoding='utf-8') as f:
        entries = entries_of(f.read())
    with open(args.module, 'rb') as f:
        module = f.read()
    if MARKER.encode() in module:
        print('make-translation: %s already holds a translation block' % args.module, file=sys.stderr)
        return 1
    with open(args.output, 'wb') as f:
        f.write(module + block(entries, args.code_page))
    print('%s: %d translated texts' % (args.output, len(entries)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
