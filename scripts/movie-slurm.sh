#!/usr/bin/env bash
# Renders a movie on a Slurm cluster: a job array with one task a part, and a
# join job that starts when every part has succeeded. Run it in the folder the
# parts and the movie are to be written in (a folder every node can reach).
#
#   scripts/movie-slurm.sh PICTURE.PIC OUT.mp4 --parts N [vorkas-movie options...]
#
# vorkas-movie is taken from $VORKAS_MOVIE, else from the PATH, else from this
# tree's build folder. sbatch's own SBATCH_* variables (SBATCH_PARTITION,
# SBATCH_TIMELIMIT, ...) reach both jobs. Prints the two job numbers.
set -euo pipefail

usage() {
  echo "usage: $0 PICTURE.PIC OUT.mp4 --parts N [vorkas-movie options...]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
picture=$1 out=$2
shift 2
parts=""
options=()
while [ $# -gt 0 ]; do
  case $1 in
    --parts) [ $# -ge 2 ] || usage; parts=$2; shift 2 ;;
    --parts=*) parts=${1#--parts=}; shift ;;
    --part|--part=*|--join|--join=*) echo "$0: --part and --join are this script's to give" >&2; exit 2 ;;
    *) options+=("$1"); shift ;;
  esac
done
[[ $parts =~ ^[1-9][0-9]*$ ]] || usage

movie=${VORKAS_MOVIE:-$(command -v vorkas-movie || true)}
if [ -z "$movie" ]; then
  movie=$(cd "$(dirname "$0")/.." && pwd)/build/vorkas-movie
fi
[ -x "$movie" ] || { echo "$0: no vorkas-movie (set VORKAS_MOVIE)" >&2; exit 2; }
movie=$(cd "$(dirname "$movie")" && pwd)/$(basename "$movie")

# The parts are Matroska files of the codec the movie's own name asks for.
codec=()
case " ${options[*]:-} " in
  *" --codec "*|*" --codec="*) ;;
  *) case ${out,,} in
       *.webm) codec=(--codec vp9) ;;
       *.mp4|*.mkv|*.mov) codec=(--codec h264) ;;
       *) echo "$0: $out: name a .mp4, .mkv or .webm movie" >&2; exit 2 ;;
     esac ;;
esac
force=()
for o in "${options[@]:-}"; do
  case $o in -f|--force) force=(-f) ;; esac
done

stem=${out%.*}
part_files=()
for ((k = 1; k <= parts; k++)); do part_files+=("$stem.part-$k-of-$parts.mkv"); done

# The job scripts are run by /bin/sh: every word in single quotes (a quote
# inside as '\''), which every POSIX shell reads the same in any locale.
q() {
  local word quoted=""
  for word in "$@"; do quoted+="'${word//\'/\'\\\'\'}' "; done
  printf '%s' "${quoted% }"
}
# Each task renders its own part and says in its log how long it took;
# $SLURM_ARRAY_TASK_ID is expanded by the task.
task="$(q "$movie" "$picture") --part \$SLURM_ARRAY_TASK_ID/$parts $(q "$stem")\".part-\$SLURM_ARRAY_TASK_ID-of-$parts.mkv\" $(q "${codec[@]}" "${options[@]}" -f)"
# sbatch reads % in a log's name as a pattern.
log_stem=${stem//%/%%}
array=$(sbatch --parsable --job-name=vorkas-movie --chdir="$PWD" --array="1-$parts" \
          --output="$log_stem.part-%a-of-$parts.log" --wrap "$task")
array=${array%%;*}
join=$(sbatch --parsable --job-name=vorkas-movie-join --chdir="$PWD" \
         --dependency="afterok:$array" --output="$log_stem.join.log" \
         --wrap "$(q "$movie" --join "$out" "${part_files[@]}" "${force[@]}")")
join=${join%%;*}
echo "parts: job array $array ($parts tasks); join: job $join, when all parts succeed"
