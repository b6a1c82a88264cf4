#!/usr/bin/env bash
# A single-node Slurm of the test's own (munge, slurmctld, slurmd on
# 127.0.0.1, everything under a scratch folder) renders a small movie in four
# parts through scripts/movie-slurm.sh; the joined movie's decoded frames must
# equal those of the same movie made in one process. The daemons it started
# are stopped at the end, whatever happens.
#
#   slurm_test.sh VORKAS_RENDER VORKAS_MOVIE MOVIE_SLURM_SCRIPT
#
# Where the machine cannot run the daemons it says why and exits 77 (skipped)
# on a developer's machine, 1 in CI (CI=true), so CI never passes without it.
set -uo pipefail
render=$1 movie=$2 submit=$3

cannot() {
  echo "slurm test: cannot run here: $*" >&2
  [ -n "${log_dir:-}" ] && for f in "$log_dir"/*.log; do [ -f "$f" ] && { echo "--- $f"; tail -20 "$f"; } >&2; done
  if [ "${CI:-}" = true ]; then exit 1; fi
  exit 77
}
fail() { echo "slurm test: FAILED: $*" >&2; exit 1; }

for tool in munged mungekey slurmctld slurmd sbatch squeue scontrol ffmpeg; do
  command -v "$tool" > /dev/null || PATH=$PATH:/usr/sbin command -v "$tool" > /dev/null ||
    cannot "$tool is not installed (Debian's slurm-wlm, munge and ffmpeg)"
done
export PATH=$PATH:/usr/sbin
[ "$(id -u)" -eq 0 ] || cannot "the daemons are started as root, and this is user $(id -un)"

scratch=$(mktemp -d /tmp/vorkas-slurm-XXXXXX)
log_dir=$scratch
pids=()
stop() {
  # Only the daemons this test started: its own children, in the foreground.
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null; done
  for p in "${pids[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$p" 2> /dev/null || break; sleep 0.1; done
    kill -9 "$p" 2> /dev/null
    wait "$p" 2> /dev/null
  done
  if [ "${keep:-0}" = 1 ]; then echo "slurm test: kept $scratch" >&2; else rm -rf "$scratch"; fi
}
trap stop EXIT

mkdir -p "$scratch/state" "$scratch/spool" "$scratch/work" "$scratch/munge"
chmod 700 "$scratch/munge"
mungekey --create --keyfile="$scratch/munge/munge.key" > /dev/null 2>&1 ||
  dd if=/dev/urandom of="$scratch/munge/munge.key" bs=1024 count=1 status=none
chmod 600 "$scratch/munge/munge.key"
socket=$scratch/munge/munge.socket
munged --foreground --force --key-file="$scratch/munge/munge.key" --socket="$socket" \
  --pid-file="$scratch/munged.pid" --log-file="$scratch/munged.log" \
  --seed-file="$scratch/munge/munge.seed" > "$scratch/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || cannot "munged did not start: $(cat "$scratch/munged.out")"

host=$(hostname -s)
# Ports of its own, so the test never meets a real cluster's daemons.
base=$((20000 + RANDOM % 20000))
conf=$scratch/slurm.conf
cat > "$conf" <<CONF
ClusterName=vorkastest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$base
SlurmdPort=$((base + 1))
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
MinJobAge=60
NodeName=$host NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=movies Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$conf

slurmctld -D -i -f "$conf" > "$scratch/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$conf" > "$scratch/slurmd.out" 2>&1 &
pids+=($!)
ready=0
for _ in $(seq 1 100); do
  if sinfo -h -o %t 2> /dev/null | grep -Eq '^(idle|mix|alloc)'; then ready=1; break; fi
  sleep 0.2
done
[ "$ready" = 1 ] || cannot "the node did not come up: $(sinfo -h 2>&1 | head -3) $(cat "$scratch"/*.out)"

# The daemons listen on the loopback address alone.
if command -v ss > /dev/null; then
  listening=$(ss -ltnH "( sport = :$base or sport = :$((base + 1)) )" | awk '{print $4}')
  [ -n "$listening" ] || fail "no daemon listens on ports $base and $((base + 1))"
  if grep -qv '^127\.0\.0\.1:' <<< "$listening"; then fail "a daemon listens beyond 127.0.0.1: $listening"; fi
fi

# The job scripts are read by /bin/sh (dash here): folders whose names bash
# would quote in its own way ($'...') under LANG=C, or in any locale for a tab.
folders=(plain "Über" $'tab\there' "it's" "50%")
options=(--size 64x36 --fps 12 --seconds 1 --keyint 3)
for name in "${folders[@]}"; do
  dir=$scratch/work/$name
  mkdir -p "$dir"
  (
    cd "$dir" || exit 1
    "$render" VORKAS -3 -1.25 4.5 2.5 40 > /dev/null || exit 1
    "$render" MID -1.3 -0.25 1.125 0.625 60 --parent VORKAS > /dev/null || exit 1
    "$render" DEEP -0.875 0.03 0.28125 0.15625 90 --parent MID > /dev/null || exit 1
    "$movie" DEEP.PIC whole.mp4 "${options[@]}" -q
  ) || fail "$name: the pictures or the one-process movie"
  # Named by absolute paths, so the folder's name is in the job scripts.
  submitted=$(cd "$scratch/work" && LANG=C LC_ALL=C VORKAS_MOVIE=$movie \
    "$submit" "$dir/DEEP.PIC" "$dir/joined.mp4" --parts 4 "${options[@]}") ||
    fail "movie-slurm.sh in $name: $submitted"
  echo "slurm test: $name: $submitted"
  grep -q 'join: job [0-9]' <<< "$submitted" || fail "no join job in: $submitted"
done
for _ in $(seq 1 900); do
  queued=$(squeue -h -o '%i %r' 2> /dev/null)
  [ -z "$queued" ] && break
  # A part that failed leaves the join waiting for ever.
  grep -q DependencyNeverSatisfied <<< "$queued" && break
  sleep 0.2
done
show_logs() { for f in "$scratch"/work/*/*.log; do echo "--- $f"; cat "$f"; done >&2; }
[ -z "$(squeue -h 2> /dev/null)" ] || { show_logs; fail "jobs still queued: $(squeue 2>&1)"; }

decode() { ffmpeg -v error -i "$1" -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -; }
for name in "${folders[@]}"; do
  dir=$scratch/work/$name
  [ -f "$dir/joined.mp4" ] || { show_logs; fail "$name: the join job wrote no joined.mp4"; }
  for k in 1 2 3 4; do
    [ -f "$dir/joined.part-$k-of-4.mkv" ] || fail "$name: part $k is missing"
  done
  whole=$(decode "$dir/whole.mp4" | sha256sum)
  joined=$(decode "$dir/joined.mp4" | sha256sum)
  frames=$(decode "$dir/joined.mp4" | wc -c)
  [ "$frames" -eq $((12 * 64 * 36 * 3)) ] || fail "$name: joined.mp4 decodes to $frames bytes, not 12 frames"
  [ "$whole" = "$joined" ] || fail "$name: the joined movie's frames differ from the one-process movie's"
done
# The spread of the parts: each part's log holds the movie's summary line.
for k in 1 2 3 4; do
  line=$(grep -h 'frames of' "$scratch/work/plain/joined.part-$k-of-4.log")
  echo "slurm test: part $k: $(sed -n 's/.*: \([0-9]* frames\) of .*, in \([0-9.]* s\);.*/\1 in \2/p' <<< "$line")"
done
echo "slurm test: in each of ${#folders[@]} folders, 4 parts on Slurm joined into the one-process movie's 12 frames"
