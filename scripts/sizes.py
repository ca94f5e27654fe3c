#!/usr/bin/env python3
"""The largest C++ files and the longest functions of a tree.

    scripts/sizes.py [--over N] [--files N] [DIR...]      (default: 60 lines, 10 files, src)

A function's length is counted from the line its signature starts on to the line of its closing
brace, as a reader sees it; lambdas and local classes count with the function around them. The
counter strips comments, string and character literals, then matches braces: a brace opens a
function when it follows a parameter list (`)`, or `)` then const / override / noexcept ...) at
namespace or class level. Constructor initialisers (`x_{a}`) and aggregate initialisers (`= {`)
are told apart by what stands before the brace. Exits 0; the lists are for reading.
"""

import argparse
import os
import re
import sys

SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
AFTER_PARAMETERS = {"const", "override", "final", "noexcept", "mutable", "volatile", "&", "&&"}
SCOPE_WORDS = ("namespace", "class", "struct", "union", "enum")


def strip(text):
    """The text with comments and literals blanked (newlines kept, so lines still count)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2 : j]))
            i = j
        elif c in "\"'":
            # A digit separator (1'000) is not a character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functions(path):
    """(name, first line, last line) of every function defined in the file."""
    text = strip(open(path, encoding="utf-8", errors="replace").read())
    found = []
    # Each open brace: (kind, header start offset, name). Kinds: scope (namespace / class /
    # top level), function, other (a block or an initialiser inside code), init (a braced
    # initialiser at scope level, which does not end the header it stands in).
    stack = []
    header_start = 0
    line_starts = [0] + [m.end() for m in re.finditer("\n", text)]

    def line_of(offset):
        lo, hi = 0, len(line_starts) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if line_starts[mid] <= offset:
                lo = mid
            else:
                hi = mid - 1
        return lo + 1

    def in_scope():
        return not stack or stack[-1][0] == "scope"

    for i, c in enumerate(text):
        if c in ";" and in_scope():
            header_start = i + 1
        elif c == "{":
            if not in_scope():
                stack.append(("other", 0, ""))
                continue
            header = text[header_start:i]
            words = re.findall(r"[A-Za-z_]\w*|&&|[&)=\]>]", header)
            last = words[-1] if words else ""
            before_parameters = header.split("(")[0]
            if any(w in SCOPE_WORDS for w in re.findall(r"[A-Za-z_]\w*", before_parameters)):
                stack.append(("scope", header_start, ""))
                header_start = i + 1
            elif last == ")" or (last in AFTER_PARAMETERS and ")" in words):
                before = header.split("(")[0]
                m = re.search(r"(operator\s*\S+|~?[A-Za-z_][\w:~]*)\s*$", re.sub(r"<[^<>]*>\s*$", "", before))
                name = m.group(1) if m else "?"
                # The signature starts at the header's first word (a `template <...>` line included).
                start = header_start + len(header) - len(header.lstrip())
                stack.append(("function", start, name))
            elif header.strip() == "" or header.rstrip().endswith("extern"):
                stack.append(("scope", header_start, ""))
                header_start = i + 1
            else:
                stack.append(("init", header_start, ""))
        elif c == "}":
            if not stack:
                continue
            kind, start, name = stack.pop()
            if kind == "function":
                found.append((name, line_of(start), line_of(i)))
            if kind in ("function", "scope") and in_scope():
                header_start = i + 1
    return found


def main():
    parser = argparse.ArgumentParser(description="The largest C++ files and the longest functions.")
    parser.add_argument("--over", type=int, default=60, help="list functions longer than this (lines)")
    parser.add_argument("--files", type=int, default=10, help="how many of the largest files to list")
    parser.add_argument("dirs", nargs="*", default=["src"])
    args = parser.parse_args()
    sizes, long_ones = [], []
    for top in args.dirs:
        for root, _, names in os.walk(top):
            for name in sorted(names):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    sizes.append((sum(1 for _ in f), path))
                for fname, first, last in functions(path):
                    length = last - first + 1
                    if length > args.over:
                        long_ones.append((length, f"{path}:{first}", fname))
    sizes.sort(reverse=True)
    long_ones.sort(reverse=True)
    print(f"largest files ({len(sizes)} files):")
    for lines, path in sizes[: args.files]:
        print(f"  {lines:5d}  {path}")
    print(f"functions over {args.over} lines: {len(long_ones)}")
    for length, where, fname in long_ones:
        print(f"  {length:5d}  {where}  {fname}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
