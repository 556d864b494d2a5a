#!/usr/bin/env python3
"""Checks that the unity batches of the test programs cannot change what a test calls.

Test sources of one folder are compiled a few at a time in one unit, so their file-scope names
meet. A type or constant met twice fails to compile, but a function name met twice becomes an
overload set, and a call may then pick another source's helper without a word. So, per folder:
a function name defined at file scope in two sources, or defined in one and declared in the
folder's shared headers (reachable there through a using-directive), must leave all but one of
its sources out of the batches: named after ALONE in the folder's vl_add_test.

Usage: unity_names.py TESTS_DIR [SRC_DIR]; exits 1 listing what to add to ALONE.
"""
import collections
import pathlib
import re
import sys

NOT_NAMES = {"if", "for", "while", "switch", "return", "sizeof", "static_cast", "reinterpret_cast",
             "const_cast", "decltype", "operator", "alignas", "noexcept", "template", "requires",
             "explicit", "static_assert", "defined"}
CALL = re.compile(r"([A-Za-z_]\w*)\s*\(")


def functions(text, file_local_only):
    """Function names declared in a source, and the qualified names of its using-declarations.
    For a test source (file_local_only) only what it keeps to itself counts: unindented lines
    (the sources' style) inside an anonymous namespace. A function of a named namespace defined
    twice fails to link, so it cannot be picked silently."""
    defined, used = set(), set()
    namespaces = []
    for raw in text.splitlines():
        line = raw.strip()
        if file_local_only and raw[:1] in (" ", "\t"):
            continue
        if line.startswith("}") and "namespace" in line:
            for _ in range(line.split("//")[0].count("}")):
                if namespaces:
                    namespaces.pop()
            continue
        opened = re.findall(r"namespace\s*([\w:]*)\s*\{", line)
        if opened and line.startswith("namespace"):
            namespaces += opened
            continue
        if not line or line.startswith(("#", "//", "}", "*", "/*")):
            continue
        if line.startswith(("TEST", "INSTANTIATE_", "namespace", "using namespace", "return",
                            "static_assert", "EXPECT", "ASSERT")):
            continue
        m = re.match(r"using\s+([A-Za-z_][\w:]*)\s*;", line)
        if m:
            used.add(m[1].lstrip(":"))
            continue
        if file_local_only and "" not in namespaces and not line.startswith("static "):
            continue
        if re.match(r"(template\s*<.*>\s*)?(struct|class|enum|union)\b", line):
            continue
        head = line.split("(")[0]
        if "=" in head:
            continue
        m = CALL.search(line)
        if m and m[1] not in NOT_NAMES:
            before = line[:m.start()].strip()
            if before and not before.endswith(("=", ",", "(", "return", "<<")):
                defined.add(m[1])
    return defined, used


def alone_list(cmake_text):
    m = re.search(r"vl_add_test\(([^)]*)\)", cmake_text)
    if not m or "ALONE" not in m[1]:
        return set()
    return set(m[1].split("ALONE", 1)[1].split())


def check_folder(folder, src_functions):
    sources = sorted(folder.glob("*.cpp"))
    cmake = folder / "CMakeLists.txt"
    if not sources or not cmake.exists():
        return []
    alone = alone_list(cmake.read_text())
    owners = collections.defaultdict(set)  # name -> the entities it names -> sources
    directives = False
    defined_in = {}
    for s in sources:
        text = s.read_text(errors="replace")
        directives |= bool(re.search(r"^\s*using namespace \w", text, re.M))
        defined, used = functions(text, True)
        defined_in[s.name] = defined
        for n in defined:
            owners[n].add(("defined in", s.name))
        for q in used:
            owners[q.split("::")[-1]].add((q, s.name))
    shared = set()
    for h in folder.glob("*.hpp"):
        shared |= functions(h.read_text(errors="replace"), False)[0]
    if directives:
        shared |= src_functions
    problems = []
    for name, entities in sorted(owners.items()):
        # Using-declarations of one entity from several sources are harmless.
        by_entity = collections.defaultdict(set)
        for entity, source in entities:
            by_entity[entity if entity != "defined in" else ("defined in", source)].add(source)
        if len(by_entity) > 1:
            batched = sorted({s for _, s in entities} - alone)
            if len(batched) > 1:
                problems.append(f"{folder.name}: '{name}' is defined apart in {', '.join(batched)}:"
                                f" all but one belong in ALONE")
    for source, defined in sorted(defined_in.items()):
        met = sorted(defined & shared)
        if met and source not in alone:
            problems.append(f"{folder.name}: {source} defines {', '.join(met)}, also declared in a"
                            f" shared header: it belongs in ALONE")
    return problems


def main():
    tests = pathlib.Path(sys.argv[1])
    src = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else tests.parent / "src"
    src_functions = set()
    for h in src.rglob("*.hpp"):
        src_functions |= functions(h.read_text(errors="replace"), False)[0]
    problems = []
    for folder in sorted(p for p in tests.iterdir() if p.is_dir()):
        problems += check_folder(folder, src_functions)
    for p in problems:
        print(p)
    print(f"{len(problems)} unity name meetings")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
