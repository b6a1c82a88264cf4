#!/usr/bin/env python3
"""Checks the include lines of src/ against the stack of the code:

    movie -> companions -> app -> commands -> render -> kernels -> picture | print
          -> screen -> platform

- a file includes only its own folder and the folders below its own;
- the core folders include nothing but the C++ standard library, the
  compiler's intrinsics headers, one another and the platform's interface
  (the headers directly in src/platform/), so no SDL and no OS header;
- a kernel includes only the standard library, the intrinsics headers and
  the other kernels, so that it can be taken anywhere (a test, the
  benchmark, another program) with nothing else;
- a platform file includes no core header;
- inside platform/: common/ includes only platform/'s own headers and
  itself; a host folder (posix/, win32/) only those, common/ and itself; a
  back end (every other folder) only those, itself and one host folder,
  never a sibling back end;
- the libraries above the core (companions, movie) may include any header
  of the host and its libraries but SDL, and of the platform only its
  interface, platform/common and the headless back end; never
  app/startup.h, the explorer's own start and ways out;
- no loop of includes spans two folders (a file and its header count as
  one unit). The loops inside one folder are listed, as information.

Prints every finding and exits 1 when there is one, 0 otherwise.

    scripts/check_includes.py [SRC_FOLDER]   (default: the tree's src/)
"""
import os
import re
import sys

# Higher stands above lower; the same number is a peer, never included.
STACK = {"movie": 9, "companions": 8, "app": 7, "commands": 6, "render": 5, "kernels": 4, "picture": 3, "print": 3,
         "screen": 2, "platform": 1}
# The host folders of platform/: the operating system's services, one
# folder a system, the same files in each.
HOSTS = {"posix", "win32"}
CORE = {"app", "commands", "render", "kernels", "picture", "print", "screen"}
LIBRARIES = {"companions", "movie"}
# What of the platform a library above the core may use: no window, no page.
LIBRARY_PLATFORM = re.compile(r"^platform/([^/]+|common/.+|headless/.+)$")

STANDARD = set("""
algorithm any array atomic barrier bit bitset cassert ccomplex cctype cerrno cfenv cfloat charconv
chrono cinttypes ciso646 climits clocale cmath codecvt compare complex concepts condition_variable
coroutine csetjmp csignal cstdarg cstdbool cstddef cstdint cstdio cstdlib cstring ctgmath ctime
cuchar cwchar cwctype deque exception execution filesystem format forward_list fstream functional
future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map
memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio regex
scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept stop_token
streambuf string string_view syncstream system_error thread tuple type_traits typeindex typeinfo
unordered_map unordered_set utility valarray variant vector version
""".split())
# The compiler's own headers for the processor's vector instructions.
INTRINSICS = re.compile(r"^(\w*intrin\.h|cpuid\.h|arm_neon\.h|wasm_simd128\.h)$")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(rel):
    return rel.split("/", 1)[0]


def unit_of(rel):
    return os.path.splitext(rel)[0]


def read_includes(src):
    """{relative path: [(line number, '<' or '"', name)]} for every source of src."""
    found = {}
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            lines = []
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m:
                        lines.append((number, m.group(1), m.group(2)))
            found[rel] = lines
    return found


def check_file(rel, includes, known):
    problems = []
    folder = folder_of(rel)
    for number, kind, name in includes:
        where = f"{rel}:{number}: {kind}{name}{'>' if kind == '<' else kind}"
        project = kind == '"' and name in known
        if folder in CORE:
            if project:
                target = folder_of(name)
                if target == "platform" and "/" in name[len("platform/"):]:
                    problems.append(f"{where}: a core file includes a platform back end; "
                                    "only the headers directly in platform/ are its interface")
                elif target != folder and STACK.get(target, 99) >= STACK[folder]:
                    problems.append(f"{where}: {folder}/ may include only the folders below it")
                elif folder == "kernels" and target != folder:
                    problems.append(f"{where}: a kernel includes only the standard library, "
                                    "the intrinsics headers and the other kernels")
            elif not (kind == "<" and (name in STANDARD or INTRINSICS.match(name))):
                problems.append(f"{where}: a core file includes neither the standard library "
                                "nor its own code (no SDL, no OS header: that is the platform's)")
        elif folder in LIBRARIES:
            target = folder_of(name)
            if kind == "<":
                if name.startswith("SDL"):
                    problems.append(f"{where}: a library above the core includes SDL "
                                    "(the window is the sdl back end's)")
            elif target == "platform":
                if not LIBRARY_PLATFORM.match(name):
                    problems.append(f"{where}: a library above the core includes a back end "
                                    "other than headless")
            elif name == "app/startup.h":
                problems.append(f"{where}: a library above the core includes app/startup.h, "
                                "the explorer's own start")
            elif project and target != folder and STACK.get(target, 99) >= STACK[folder]:
                problems.append(f"{where}: {folder}/ may include only the folders below it")
        elif folder == "platform" and project and folder_of(name) != "platform":
            problems.append(f"{where}: a platform file includes a core header")
        elif folder == "platform" and project:
            problem = platform_problem(platform_part(rel), platform_part(name))
            if problem:
                problems.append(f"{where}: {problem}")
    return problems


def platform_part(rel):
    """The folder inside platform/ ("sdl" for platform/sdl/window.cpp), or None."""
    parts = rel.split("/")
    return parts[1] if len(parts) > 2 else None


def platform_problem(part, target):
    if target is None or target == part:
        return None
    if part is None:
        return "platform/'s own headers include none of its folders"
    if part == "common":
        return "common/ includes only platform/'s own headers and common/"
    if part in HOSTS:
        if target != "common":
            return "a host folder includes only platform/'s own headers, common/ and itself"
        return None
    if target == "common" or target in HOSTS:
        return None
    return (f"a back end includes only platform.h, common/ and one host folder, "
            f"never a sibling back end ({part}/ includes {target}/)")


def hosts_of_back_ends(found, known):
    """A finding for each back end whose files include more than one host folder."""
    hosts = {}
    for rel, includes in found.items():
        part = platform_part(rel)
        if folder_of(rel) != "platform" or part is None or part == "common" or part in HOSTS:
            continue
        for _, kind, name in includes:
            target = platform_part(name) if kind == '"' and name in known else None
            if target in HOSTS:
                hosts.setdefault(part, set()).add(target)
    return [f"platform/{part}/ includes more than one host folder ({', '.join(sorted(h))}): "
            "a back end runs on one host" for part, h in sorted(hosts.items()) if len(h) > 1]


def loops(graph):
    """The strongly connected units of more than one member (Tarjan)."""
    index, low, on_stack, stack, out = {}, {}, set(), [], []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            members = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                members.append(w)
                if w == v:
                    break
            if len(members) > 1:
                out.append(sorted(members))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    found = read_includes(src)
    known = set(found)
    problems = []
    graph = {}
    for rel, includes in found.items():
        problems += check_file(rel, includes, known)
        edges = graph.setdefault(unit_of(rel), set())
        for _, kind, name in includes:
            if kind == '"' and name in known and unit_of(name) != unit_of(rel):
                edges.add(unit_of(name))
    problems += hosts_of_back_ends(found, known)
    for members in loops(graph):
        folders = sorted({folder_of(m) for m in members})
        text = ", ".join(members)
        if len(folders) > 1:
            problems.append(f"include loop across {', '.join(folders)}: {text}")
        else:
            print(f"loop inside {folders[0]}/: {text}")
    for p in problems:
        print(p)
    if problems:
        print(f"check_includes: {len(problems)} finding(s)", file=sys.stderr)
        return 1
    print(f"check_includes: {len(found)} files, the stack holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
