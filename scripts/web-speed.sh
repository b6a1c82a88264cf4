#!/usr/bin/env bash
# The kernel's speed in a web page (one thread, all threads) against the
# native plain loop on the same regions: builds build/ and build-web/, then
# runs bench/web_speed.py (the fastest of 3 rounds, or of the number
# given). Takes a few minutes a round.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" build > /dev/null
"$here/scripts/build-web.sh" > /dev/null
exec /usr/bin/python3 "$here/bench/web_speed.py" "$here/build" "$here/build-web/speed" "$@"
