#!/usr/bin/env bash
# The style of the tree, checked: every C++ file as .clang-format lays it
# out; the .clang-tidy checks over every C++ file (the translation units of a
# build folder's compile_commands.json, the web back end through the web
# page's compile commands, the fuzz targets through entries made for them);
# the shell scripts through shellcheck and the Python ones through pyflakes.
# Fails on the first kind of finding.
#   scripts/check_style.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/${1:-build}
cd "$here"

if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find src programs tools tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "style: files differ from .clang-format; run clang-format -i on them" >&2
  exit 1
fi
echo "style: ${#files[@]} files formatted"

if [ ! -f "$build/compile_commands.json" ]; then
  echo "style: no $build/compile_commands.json; build that folder first" >&2
  exit 1
fi
# The build's own GCC options mean nothing to clang: no complaint about them.
tidy() {
  run-clang-tidy -j"$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option "$@"
}
if ! tidy -p "$build" "$here/(src|programs|tools|bench|tests)/" > "$build/clang-tidy.log" 2>&1; then
  grep -E 'error:|warning:' "$build/clang-tidy.log" | sort -u >&2 || cat "$build/clang-tidy.log" >&2
  echo "style: clang-tidy findings (whole log: $build/clang-tidy.log)" >&2
  exit 1
fi

# The web back end is compiled by emscripten only: its compile commands come
# from configuring the page's build (nothing is built), and clang is told the
# target and system headers em++ would give it. Its other files are the core's,
# already checked above. bugprone-dynamic-static-initializers is left out
# there: for this target clang-tidy 14 takes every extern declaration in a
# header for a dynamic initialisation.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
web=$build/tidy-web
emcmake cmake -S "$here" -B "$web" -DCMAKE_BUILD_TYPE=Release \
  -DVORKAS_ROM_FONTS_CPP="$build/generated/rom_fonts.cpp" \
  -DVORKAS_ICONS_DIR="$build/icons/hicolor" > "$web.log" 2>&1 ||
  { cat "$web.log" >&2; echo "style: the web page's build could not be configured" >&2; exit 1; }
web_args=()
for flag in $(em++ --cflags); do
  case $flag in -mllvm|-combiner-*|-enable-emscripten-*|-disable-lsr) ;; *) web_args+=("-extra-arg=$flag") ;; esac
done
# The fuzz targets are built by clang with libFuzzer only; they compile with
# the benchmark's flags and tests/ as an include folder, so their entries are
# the benchmark's with that folder and the file changed.
fuzz=$build/tidy-fuzz
mkdir -p "$fuzz"
python3 - "$build/compile_commands.json" "$fuzz/compile_commands.json" "$here" <<'PY'
import glob, json, os, sys
source, target, here = sys.argv[1:]
template = next(e for e in json.load(open(source)) if e["file"].endswith("/bench/bench_render.cpp"))
entries = []
for path in sorted(glob.glob(os.path.join(here, "fuzz", "*.cpp"))):
    entry = dict(template)
    compiler, rest = template["command"].split(" ", 1)
    entry["command"] = f"{compiler} -I{here}/tests {rest}".replace(template["file"], path)
    entry["file"] = path
    entries.append(entry)
json.dump(entries, open(target, "w"), indent=1)
PY
if ! { tidy -p "$web" "${web_args[@]}" -checks=-bugprone-dynamic-static-initializers \
         "$here/(src/platform/web|programs/vorkas_web)" &&
       tidy -p "$fuzz" "$here/fuzz/"; } > "$build/clang-tidy-more.log" 2>&1; then
  grep -E 'error:|warning:' "$build/clang-tidy-more.log" | sort -u >&2 || cat "$build/clang-tidy-more.log" >&2
  echo "style: clang-tidy findings (whole log: $build/clang-tidy-more.log)" >&2
  exit 1
fi
echo "style: clang-tidy clean"

mapfile -t scripts < <(git ls-files -- '*.sh' .ci/run 2>/dev/null || find scripts tests -name '*.sh')
if ! shellcheck -x -P SCRIPTDIR -S warning "${scripts[@]}"; then
  echo "style: shellcheck findings" >&2
  exit 1
fi
echo "style: ${#scripts[@]} shell scripts clean"
mapfile -t pythons < <(git ls-files -- '*.py' 2>/dev/null || find scripts tests bench -name '*.py')
if ! pyflakes3 "${pythons[@]}"; then
  echo "style: pyflakes findings" >&2
  exit 1
fi
echo "style: ${#pythons[@]} Python files clean"
