#!/usr/bin/env python3
"""Mutable static state in the program's libraries: what outlives a run and is shared by every
engine of a process.

    scripts/statics.py [--all] [--check] [BUILD_DIR]     (default: build, the release build)

Reads the symbol tables of the built libraries (BUILD_DIR/src/**/libtwotaps_*.a, with objdump):
every object the compiler placed in writable memory (.data, .bss and their thread-local twins;
not .data.rel.ro) is a static: a namespace-scope variable, a class's static member (one for each
template instantiation), or a function's static local. Each one is then
  - a constant: declared const or constexpr, or named kName (the house's constants), but made at
    start-up, so in writable memory: not counted (listed with --all);
  - a named seam: one of SEAMS below, the few that must be process-wide, each with its reason;
  - mutable state: everything else. The goal is none.
--check exits 1 when there is mutable state outside the named seams (CI runs it after the release
build). Other exits: 0, or 2 when there is no build.
"""

import argparse
import glob
import os
import re
import subprocess
import sys

# The process-wide seams, in one place (docs/ARCHITECTURE.md, "What is process-wide", names the
# same): a symbol's demangled name, matched from its start, and why it cannot belong to a run.
_CACHE = ("a cache of what a pure function makes from constants (a picture, a sound, a font, a text's "
          "measure): made once, then shared, as any run would make the same")
SEAMS = {
    "twotaps::(anonymous namespace)::runningEngine":
        "the running engine (thread-local): what T::Instance() and code without an engine at hand read",
    "twotaps::app::(anonymous namespace)::stopRequested":
        "the stop signal: set by the SIGINT / SIGTERM handler, which can reach nothing else",
    "twotaps::log::(anonymous namespace)::registry()":
        "the log: one output per process (stderr and its sinks), written from any thread",
    "twotaps::trace::(anonymous namespace)::state()":
        "the trace: one output per process, fed from any thread; the engine running a frame sets its clock",
    "twotaps::files::(anonymous namespace)::temporaryName(":
        "temporary file names: unique within the process, whichever run writes",
    "twotaps::files::(anonymous namespace)::kept()":
        "the files this process found unreadable, or damaged and could not set aside, and must not replace (by path)",
    "twotaps::(anonymous namespace)::mixerInUse":
        "SDL_mixer's one open device: the C library's own state is process-wide",
    "twotaps::platform::mixerLibrary(":
        "a shared library loaded when first needed (SDL_mixer, SDL_image): the dynamic loader's state is process-wide",
    "twotaps::platform::render::savePngRw(":
        "a shared library loaded when first needed (SDL_mixer, SDL_image): the dynamic loader's state is process-wide",
    "twotaps::db::(anonymous namespace)::ignoreSigpipe()":
        "the SIGPIPE disposition: signal handling belongs to the process",
    "twotaps::app::(anonymous namespace)::worker()": _CACHE,
    "twotaps::app::(anonymous namespace)::workerStarted()": _CACHE,
    "twotaps::app::assets::(anonymous namespace)::unpaintedBackgrounds()": _CACHE,
    "twotaps::platform::render::(anonymous namespace)::lazyPainter": _CACHE,
    "twotaps::app::ui::icon(": _CACHE,
    "twotaps::platform::Fonts::instance()": _CACHE,
    "twotaps::platform::(anonymous namespace)::Fallbacks::instance()": _CACHE,
    "twotaps::platform::(anonymous namespace)::fontDirectories()": _CACHE,
    "twotaps::platform::ellipsize": _CACHE,
}

WRITABLE = re.compile(r"^\.(bss|tbss|tdata|data(?!\.rel\.ro))")
LINE = re.compile(r"^[0-9a-f]+ (?P<flags>.{7}) (?P<section>\S+)\s+[0-9a-f]+\s+(?:\.hidden\s+)?(?P<name>.+)$")


def symbols(build):
    """(library, demangled name) of every object in writable memory, each once."""
    libraries = sorted(glob.glob(os.path.join(build, "src", "**", "libtwotaps_*.a"), recursive=True))
    found = {}
    for library in libraries:
        lib = os.path.basename(library)[len("lib") : -len(".a")]
        out = subprocess.run(["objdump", "-t", "-C", library], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            m = LINE.match(line)
            if not m or not WRITABLE.match(m.group("section")):
                continue
            # Objects; thread-local ones carry no object flag.
            if "O" not in m.group("flags") and not m.group("section").startswith((".tbss", ".tdata")):
                continue
            name = m.group("name")
            # Compiler-made: guard variables of local statics, exception-handling references.
            if name.startswith(("guard variable for", "DW.ref.", "std::__ioinit", "__")) or name.startswith("."):
                continue
            found.setdefault(name, lib)
    return libraries, found


def short_name(symbol):
    """The variable's own name: the last component outside any parentheses or brackets."""
    depth, cut = 0, 0
    for i, c in enumerate(symbol):
        if c in "(<[":
            depth += 1
        elif c in ")>]":
            depth -= 1
        elif depth == 0 and symbol.startswith("::", i):
            cut = i + 2
    name = symbol[cut:]
    return re.sub(r"\[abi:[^\]]*\]$", "", name)


def source_text(root):
    texts = []
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for f in files:
            if f.endswith((".h", ".cpp", ".in")):
                with open(os.path.join(folder, f), encoding="utf-8", errors="replace") as handle:
                    texts.append(handle.read())
    return "\n".join(texts)


def declared_type(symbol, source):
    """The type its declaration gives the variable (the words before its name), or None."""
    name = short_name(symbol)
    owner = symbol[: len(symbol) - len(short_name_raw(symbol))].rstrip(":")
    if owner.endswith(")") or owner.endswith(") const"):
        # A function's static local: the first `static ... name` after the function's name.
        function = re.search(r"(\w+)\s*(<[^()]*>)?\(", owner[: owner.index("(")] + "(")
        function = function.group(1) if function else ""
        for start in re.finditer(r"\b" + re.escape(function) + r"\s*\(", source):
            body = source[start.end() : start.end() + 3000]
            m = re.search(r"\bstatic\s+([^;={}()]*?)\b" + re.escape(name) + r"\s*[={;(\[]", body)
            if m:
                return m.group(1)
        return None
    m = re.search(r"^[ \t]*((?:static\s+|inline\s+)*[^;=(){}\n]*?)\b" + re.escape(name) + r"\s*[={;\[]",
                  source, re.MULTILINE)
    return m.group(1) if m else None


def short_name_raw(symbol):
    depth, cut = 0, 0
    for i, c in enumerate(symbol):
        if c in "(<[":
            depth += 1
        elif c in ")>]":
            depth -= 1
        elif depth == 0 and symbol.startswith("::", i):
            cut = i + 2
    return symbol[cut:]


def is_constant(symbol, source):
    if re.match(r"^k[A-Z]", short_name(symbol)):
        return True
    kind = declared_type(symbol, source)
    return kind is not None and re.search(r"\b(const|constexpr)\b", kind) is not None and "*" not in kind


def seam_of(symbol):
    for prefix, why in SEAMS.items():
        if symbol.startswith(prefix):
            return prefix, why
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--all", action="store_true", help="list the constants too")
    parser.add_argument("--check", action="store_true", help="exit 1 on mutable state outside the seams")
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = args.build if os.path.isabs(args.build) else os.path.join(os.getcwd(), args.build)
    libraries, found = symbols(build)
    if not libraries:
        print(f"statics.py: no libtwotaps_*.a under {build}/src: build first", file=sys.stderr)
        return 2
    source = source_text(root)
    constants, seams, state = [], {}, []
    for symbol, lib in sorted(found.items(), key=lambda item: (item[1], item[0])):
        seam = seam_of(symbol)
        if seam:
            seams.setdefault(seam, []).append((lib, symbol))
        elif is_constant(symbol, source):
            constants.append((lib, symbol))
        else:
            state.append((lib, symbol))

    print(f"Mutable statics outside the named seams: {len(state)}")
    for lib, symbol in state:
        print(f"  {lib:28} {symbol}")
    by_reason = {}
    for (prefix, why), members in seams.items():
        by_reason.setdefault(why, []).extend(symbol for _, symbol in members)
    count = sum(len(v) for v in by_reason.values())
    print(f"Named seams: {len(by_reason)} ({count} statics)")
    for why, members in by_reason.items():
        print(f"  {why} ({len(members)})")
        if args.all:
            for symbol in members:
                print(f"      {symbol}")
    print(f"Constants made at start-up: {len(constants)}")
    if args.all:
        for lib, symbol in constants:
            print(f"  {lib:28} {symbol}")
    return 1 if args.check and state else 0


if __name__ == "__main__":
    sys.exit(main())
