#!/usr/bin/env bash
# Builds the web page (build-web/, the page itself in build-web/page/) and
# runs its tests: the server, then the page in headless Chromium against the
# native programs of build/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$here/build-web"
"$here/scripts/build-web.sh" > "$here/build-web/build.log" 2>&1 || { cat "$here/build-web/build.log"; exit 1; }
# The certified pass's units in the page: no fused multiply-add (relaxed SIMD).
"$here/tests/kernels/check_vector_units.sh" "$here/build-web" emcc
# Debian's own python3, which has Selenium (python3-selenium), whatever else is first on the PATH.
/usr/bin/python3 "$here/tests/web/server_test.py" "$here/build-web"
# The page's tests wait on browsers most of the time: three parts side by side.
parts=3
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
for ((k = 0; k < parts; ++k)); do
  /usr/bin/python3 "$here/tests/web/page_test.py" "$here/build-web/page" \
    "$here/build/vorkas-script" "$here/build/vorkas-render" --shard "$k/$parts" \
    > "$logs/$k.log" 2>&1 &
done
failed=0
for ((k = 0; k < parts; ++k)); do
  wait -n || failed=1
done
cat "$logs"/*.log
exit "$failed"
