#!/usr/bin/env python3
"""Groups the sources of each library and test program into unity units in which no source's
helper can answer another's call, and checks that a build's units keep to that.

The sources of one folder are compiled a few at a time in one unit, so their file-scope names
meet. A type or constant met twice fails to compile, but a function name met twice becomes an
overload set, and a call may then pick another source's helper without a word. So, per folder:
two sources that define the same file-scope name (or bring in different entities of that name)
never share a unit, nor do two of which one defines a function that a header only the other
includes declares, nor two whose file-scope using-directives differ, nor one defining a macro
and one naming it. Sources that include the window headers share units only with each other.

Usage:
  unity_names.py groups TESTS_DIR SRC_DIR FOLDER BATCH [SOURCE...]
      prints a CMake list "source;group;..." for the sources under FOLDER (paths relative to
      it); the SOURCEs named after BATCH, and the sources that must, are left out (they
      compile alone).
  unity_names.py check TESTS_DIR SRC_DIR BUILD_DIR
      reads the unity units the build compiles and exits 1 listing every unit that breaks the
      rule (a build configured before a helper was added, for example).
"""
import collections
import json
import os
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


OBJECT = re.compile(r"([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*(?:=(?!=)|\{)")
TYPE = re.compile(r"(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+(class|struct))?)\s+([A-Za-z_]\w*)")


def objects(text, aliases=None):
    """Names of the types, aliases, constants, variables and plain enumerators a test source keeps
    to itself (unindented, in an anonymous namespace). Two sources with one of these in a unit
    fail to compile, so they must not share one either."""
    names = set()
    in_anonymous = 0
    enumerators = False
    for raw in text.splitlines():
        line = raw.split("//")[0].strip()
        if enumerators:
            if line.startswith("}"):
                enumerators = False
            else:
                names |= {m.group(1) for m in re.finditer(r"(?:^|,)\s*([A-Za-z_]\w*)", line)}
            continue
        if raw[:1] in (" ", "\t") or not line:
            continue
        if re.match(r"namespace\s*\{", line):
            in_anonymous += 1
            continue
        if line.startswith("}") and "namespace" in line and in_anonymous:
            in_anonymous -= 1
            continue
        if not in_anonymous and not line.startswith("static "):
            continue
        m = TYPE.match(line)
        if m:
            names.add(m[2])
            if line.startswith("enum") and not m[1] and "{" in line and "}" not in line:
                enumerators = True
            continue
        m = TYPE_ALIAS.match(line)
        if m:
            if aliases is not None and in_anonymous:
                aliases[m[1]] = "type " + re.sub(r"\s+", "", m[2])
            continue  # not a clash by itself: see namespace_aliases
        m = re.match(r"using\s+([A-Za-z_]\w*)\s*=", line)
        if m:
            names.add(m[1])
            continue
        m = ALIAS.match(line)
        if m:
            if aliases is not None and in_anonymous:
                aliases[m[1]] = "namespace " + m[2].lstrip(":")
            continue  # not a clash by itself: see namespace_aliases
        if line.startswith(("#", "TEST", "INSTANTIATE_", "using", "return", "static_assert")):
            continue
        names |= set(OBJECT.findall(line.split("(")[0]))
    return names - NOT_NAMES


WINDOW_HEADERS = re.compile(r'#include [<"](windows\.h|[a-z_/.]*_win\.hpp|skin_window_support\.hpp)')
ALIAS = re.compile(r"namespace\s+([A-Za-z_]\w*)\s*=\s*([\w:]+)\s*;")
TYPE_ALIAS = re.compile(r"using\s+([A-Za-z_]\w*)\s*=\s*([^;{}()]+);$")


def namespace_aliases(text):
    """The namespace and type aliases a test source keeps to itself, each with what it names as
    written. An alias may be declared again for the same namespace or type, so sources that both
    write `namespace fs = std::filesystem;` or `using Bytes = std::vector<uint8_t>;` can share a
    unit; one naming another namespace or type cannot."""
    found = {}
    objects(text, found)
    return found


class Headers:
    """The project's headers as the test sources reach them through their #include "..." lines
    (beside the including file, then under tests/ and src/), with the function names each
    declares. Paths are plain normalised strings: this runs once per test folder at configure
    time."""

    def __init__(self, tests, src):
        self.tests, self.src = os.path.abspath(tests), os.path.abspath(src)
        self._names, self._includes = {}, {}

    def includes(self, path):
        if path not in self._includes:
            found = []
            with open(path, errors="replace") as f:
                text = f.read()
            for inc in re.findall(r'^\s*#\s*include\s+"([^"]+)"', text, re.M):
                for base in (os.path.dirname(path), self.tests, self.src):
                    candidate = os.path.normpath(os.path.join(base, inc))
                    if os.path.isfile(candidate):
                        found.append(candidate)
                        break
            self._includes[path] = found
        return self._includes[path]

    def reach(self, path):
        seen, todo = set(), [os.path.abspath(path)]
        while todo:
            for h in self.includes(todo.pop()):
                if h not in seen:
                    seen.add(h)
                    todo.append(h)
        return frozenset(seen)

    def in_src(self, header):
        return header.startswith(self.src + os.sep)

    def names(self, header):
        if header not in self._names:
            with open(header, errors="replace") as f:
                self._names[header] = functions(f.read(), False)[0]
        return self._names[header]


def sources_under(root, recursive):
    """A library's sources (every .cpp under its folder but an executable's own, in program/)
    or a test program's (the .cpp files of its folder), as paths relative to the folder."""
    found = root.rglob("*.cpp") if recursive else root.glob("*.cpp")
    return sorted(p.relative_to(root).as_posix() for p in found
                  if "program" not in p.relative_to(root).parts[:-1])


def analyse(folder, headers, everywhere=False):
    """The folder's sources and, per source, the sources it must not share a unit with and why:
    the same file-scope name in both, a macro one defines and the other names, or a function name of one that a
    header only the other brings in declares (the unit would add it to the first one's calls).
    The project's own headers count where the folder's sources use a using-directive, or
    `everywhere` (library code, written inside the project's namespace)."""
    sources = sources_under(folder, everywhere)
    owners = collections.defaultdict(set)  # name -> {(entity, source)}
    directives = False
    defined_in, reach = {}, {}
    for name in sources:
        text = (folder / name).read_text(errors="replace")
        directives |= bool(re.search(r"^\s*using namespace \w", text, re.M))
        defined, used = functions(text, True)
        defined_in[name] = defined
        reach[name] = headers.reach(folder / name)
        for n in defined | objects(text):
            owners[n].add(("defined in", name))
        for n, target in namespace_aliases(text).items():
            owners[n].add((target, name))
        for q in used:
            owners[q.split("::")[-1]].add((q, name))
    meets = collections.defaultdict(dict)  # source -> other source -> a name they share
    for name, entities in sorted(owners.items()):
        # Using-declarations of one entity from several sources are harmless.
        by_entity = {entity if entity != "defined in" else ("defined in", source)
                     for entity, source in entities}
        if len(by_entity) > 1:
            involved = sorted({s for _, s in entities})
            for a in involved:
                for b in involved:
                    if a != b:
                        meets[a].setdefault(b, f"'{name}'")

    # A using-directive at file scope reaches the sources after it in a unit: sources that open
    # different namespaces that way keep apart, or a name may turn ambiguous or change meaning.
    directive_sets = {name: using_directives((folder / name).read_text(errors="replace"))
                      for name in sources}
    for a in sources:
        for b in sources:
            if a != b and directive_sets[a] != directive_sets[b] and b not in meets[a]:
                meets[a][b] = "their using-directives"

    # A macro reaches the sources after it in a unit: it keeps apart from those naming it.
    texts = {name: (folder / name).read_text(errors="replace") for name in sources}
    # The window headers define macros by the hundred (DeleteFile, ERROR, near...) that would
    # rename what a later source of a unit declares: sources that include them share units only
    # with each other, where every source has those macros in force anyway.
    windowed = {name for name in sources if WINDOW_HEADERS.search(texts[name])}
    for a in windowed:
        for b in sources:
            if b not in windowed:
                meets[a][b] = meets[b][a] = "the window headers' macros"
    for a in sources:
        for macro in re.findall(r"^#define\s+(\w+)", texts[a], re.M):
            for b in sources:
                if b != a and re.search(rf"\b{macro}\b", texts[b]):
                    meets[a][b] = meets[b][a] = f"the macro {macro}"

    def counts(h):
        return everywhere or directives or not headers.in_src(h)

    for a in sources:
        if not defined_in[a]:
            continue
        for b in sources:
            if b == a or b in meets[a]:
                continue
            for h in reach[b] - reach[a]:
                met = defined_in[a] & headers.names(h) if counts(h) else set()
                if met:
                    meets[a][b] = meets[b][a] = f"'{min(met)}' (declared in {os.path.basename(h)})"
                    break
    return sources, meets


def using_directives(text):
    return frozenset(re.findall(r"^using namespace ([\w:]+)\s*;", text, re.M))


def groups(sources, meets, batch, alone):
    """Packs the sources, in order, into units of at most `batch` whose members never meet."""
    units = []
    for s in sources:
        if s in alone:
            continue
        for unit in units:
            if len(unit) < batch and not any(o in meets[s] for o in unit):
                unit.append(s)
                break
        else:
            units.append([s])
    return [u for u in units if len(u) > 1]


def print_groups(tests, src, folder, batch, alone):
    folder = pathlib.Path(folder).resolve()
    everywhere = folder.is_relative_to(src.resolve())
    sources, meets = analyse(folder, Headers(tests, src), everywhere)
    batch = batch if batch > 0 else len(sources)
    out = []
    for i, unit in enumerate(groups(sources, meets, batch, set(alone))):
        for s in unit:
            out += [s, f"b{i}"]
    print(";".join(out), end="")
    return 0


def check(tests, src, build):
    """Every unity unit the build compiles (its compile commands name them), read back from the
    files the configuration wrote for it."""
    headers = Headers(tests, src)
    problems, units = [], 0
    compiled = json.loads((build / "compile_commands.json").read_text())
    unit_files = sorted({pathlib.Path(c["file"]) for c in compiled
                         if re.search(r"/(tests|src)/.+/CMakeFiles/.*/Unity/unity_", c["file"])})
    roots = {"tests": tests.resolve(), "src": src.resolve()}
    for unit_file in unit_files:
        included = re.findall(r'#include "([^"]+)"', unit_file.read_text(errors="replace"))
        members = [(unit_file.parent / p).resolve() for p in included]
        if len(members) < 2:
            continue
        units += 1
        # The library or test program: the first folder under src/ or tests/.
        owners = set()
        for m in members:
            for kind, root in roots.items():
                if m.is_relative_to(root):
                    owners.add((kind, root / m.relative_to(root).parts[0]))
        if len(owners) != 1:
            problems.append(f"{unit_file}: sources of several folders in one unit")
            continue
        kind, folder = owners.pop()
        _, meets = analyse(folder, headers, kind == "src")
        names = [m.relative_to(folder).as_posix() for m in members]
        for a in names:
            for b in names:
                if a < b and b in meets[a]:
                    problems.append(f"{kind}/{folder.name}/{unit_file.name}: {a} and {b} meet on"
                                    f" {meets[a][b]}")
    if units == 0:
        problems.append(f"no unity units found in {build}: is the build a unity build?")
    for p in problems:
        print(p)
    print(f"{units} unity units read, {len(problems)} problems")
    return 1 if problems else 0


def main():
    args = sys.argv[1:]
    if len(args) >= 5 and args[0] == "groups":
        return print_groups(pathlib.Path(args[1]), pathlib.Path(args[2]), args[3], int(args[4]),
                            args[5:])
    if len(args) == 4 and args[0] == "check":
        return check(*(pathlib.Path(a) for a in args[1:]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
