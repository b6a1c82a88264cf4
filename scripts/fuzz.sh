#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz, replays every input
# that ever crashed one (fuzz/regressions/TARGET/), then fuzzes each target
# from a seed corpus made here. Fails on any crash, hang (10 s for one input)
# or sanitizer report; a new crashing input goes to fuzz/regressions/TARGET/,
# to be committed with its fix.
#
#   scripts/fuzz.sh            a fixed seed and a fixed number of runs from a
#                              fresh corpus: the same verdict on every run of
#                              a commit (the test command runs this)
#   scripts/fuzz.sh SECONDS    explores for SECONDS with a random seed, and
#                              keeps its corpus in build-fuzz for the next time
#
# VORKAS_FUZZ_RUNS overrides the fixed number of runs of each target.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-}
if [ -n "$seconds" ] && ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi
build=$here/build-fuzz
work=$build/fuzz-work
targets=(fuzz_picture_loader fuzz_key_script)
mkdir -p "$work"

log=$work/build.log
if ! { CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DVORKAS_FUZZ=ON -DVORKAS_SDL=OFF &&
       cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"; } > "$log" 2>&1; then
  cat "$log"
  echo "fuzz: build failed" >&2
  exit 1
fi

# ---- seed corpus: pictures from vorkas-render and what is cut or changed from them ----
render=$here/build/vorkas-render
if [ ! -x "$render" ]; then
  "$here/scripts/build.sh" build > "$work/render-build.log" 2>&1 || {
    cat "$work/render-build.log"; echo "fuzz: cannot build vorkas-render" >&2; exit 1; }
fi
seeds=$work/seeds
rm -rf "$seeds"
mkdir -p "$seeds/fuzz_picture_loader" "$seeds/fuzz_key_script" "$work/pictures"
pics=$seeds/fuzz_picture_loader
( cd "$work/pictures" &&
  "$render" ROOT -2 -1.25 2.5 2.5 30 --force > /dev/null &&
  "$render" JUL -1.5 -1 3 2 40 --julia -0.75 0.1 --bands --parent ROOT --force > /dev/null )
cp "$work/pictures/ROOT.PIC" "$pics/root"
cp "$work/pictures/JUL.PIC" "$pics/julia"
for cut in 0 1 28031 28032 112127 112128 112129 112207; do
  head -c "$cut" "$work/pictures/JUL.PIC" > "$pics/cut-$cut"
done
# patch FILE OFFSET BYTES (printf escapes) into a copy of the Julia picture
patch() {
  cp "$work/pictures/JUL.PIC" "$pics/$1"
  printf "$3" | dd of="$pics/$1" bs=1 seek="$2" conv=notrunc status=none
}
patch wrong-tag 112128 'Version3'
patch nan-x $((112128 + 20)) '\x01\x00\x00\x00\x00\x00\xf8\x7f'
patch inf-xside $((112128 + 36)) '\x00\x00\x00\x00\x00\x00\xf0\x7f'
patch subnormal-yside $((112128 + 44)) '\x01\x00\x00\x00\x00\x00\x00\x00'
patch huge-y $((112128 + 28)) '\xff\xff\xff\xff\xff\xff\xef\x7f'
patch rows-left-281 $((112128 + 56)) '\x19\x01'
patch count-minus-one $((112128 + 58)) '\xff\xff'
patch count-32767 $((112128 + 58)) '\xff\x7f'
patch parent-no-nul $((112128 + 10)) 'ABCDEFGHIJ'
patch parent-path $((112128 + 10)) '../ROOT\x00\x00\x00'
patch parent-high $((112128 + 10)) '\xc4\xe9\xff\x00'
cat "$work/pictures/ROOT.PIC" "$work/pictures/ROOT.PIC" > "$pics/twice"

keys=$seeds/fuzz_key_script
# Two leading bytes pick the dialogue (yes/no, numeric, size) and the prompt.
printf '\x20\x01a b 1 _ Enter' > "$keys/name"
printf '\x4a\x02"-1.5e-3" Enter' > "$keys/number"
printf '\x21\x00y n Shift+Y Alt+y Enter Esc N' > "$keys/yes-no"
printf '\x20\x01"ABCDEFGHIJ" Backspace Backspace Backspace Enter Enter' > "$keys/backspaces"
printf '\x20\x04Up Down Left Right Home End PgUp PgDn Ins Del F1 F10 KP0 KP9 Centre KPMinus KPPlus Tab Esc Space Enter' > "$keys/named"
printf '\x20\x00Shift+Alt+y Ctrl+a Ctrl+Break @wait=3 @snap=a.idx # comment\n"with spaces" "unterminated' > "$keys/forms"

# ---- regressions, then fuzzing ----
status=0
run_target() {
  local target=$1 max_len=$2 fixed_runs=$3
  local exe=$build/$target regress=$here/fuzz/regressions/$target
  local corpus=$work/corpus/$target artifacts=$work/artifacts/$target
  local tlog=$work/$target.log
  mkdir -p "$artifacts"
  rm -f "$artifacts"/*
  mapfile -t kept < <(find "$regress" -type f ! -name '.*' 2>/dev/null | sort)
  if [ "${#kept[@]}" -gt 0 ]; then
    if ! "$exe" -runs=1 "${kept[@]}" > "$tlog" 2>&1; then
      tail -n 60 "$tlog"
      echo "fuzz: $target fails on a kept regression input" >&2
      return 1
    fi
  fi
  local bound
  if [ -n "$seconds" ]; then
    bound=(-max_total_time="$seconds")
  else
    # A corpus left by an earlier run would change what is tried: start empty.
    # Comparisons of pointers feed the mutations with addresses, which vary
    # from run to run: no comparison tracing, and no address randomisation
    # where the machine allows it.
    rm -rf "$corpus"
    bound=(-seed=1 -runs="${VORKAS_FUZZ_RUNS:-$fixed_runs}" -use_cmp=0)
  fi
  mkdir -p "$corpus"
  if ! "${fixed_addresses[@]}" "$exe" "${bound[@]}" -timeout=10 -max_len="$max_len" \
       -print_final_stats=1 -artifact_prefix="$artifacts/" \
       "$corpus" "$seeds/$target" > "$tlog" 2>&1; then
    tail -n 60 "$tlog"
    mkdir -p "$regress"
    for f in "$artifacts"/*; do [ -f "$f" ] && cp "$f" "$regress/"; done
    echo "fuzz: $target failed; the input is kept in fuzz/regressions/$target/" >&2
    return 1
  fi
  local runs time cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$tlog" | tail -n 1)
  time=$(sed -n 's/^stat::.*//; s/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$tlog" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$tlog" | tail -n 1)
  echo "fuzz: $target clean: ${#kept[@]} regression inputs, ${runs:-?} runs in ${time:-?} s" \
       "(${seconds:+random seed, }${seconds:-seed 1}), $cov, corpus $(find "$corpus" -type f | wc -l) inputs"
}

fixed_addresses=()
if [ -z "$seconds" ] && setarch "$(uname -m)" -R true 2> /dev/null; then
  fixed_addresses=(setarch "$(uname -m)" -R)
fi
pids=()
run_target fuzz_picture_loader 120000 40000 & pids+=($!)
run_target fuzz_key_script 4096 800000 & pids+=($!)
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
