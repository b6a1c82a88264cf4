#!/usr/bin/env bash
# Serves the web page of build-web/page/ (the folder a host publishes) on
# this machine only:
#   scripts/serve-web.sh [PORT [IDLE]]   (default 8080; then open http://localhost:PORT/)
# The page is served cross-origin isolated, so that a threaded build may use
# its worker threads. A connection idle for IDLE seconds (10) is closed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-8080}
idle=${2:-10}
root=${VORKAS_WEB_ROOT:-$here/build-web/page}
[ -f "$root/index.html" ] || { echo "serve-web: no page in $root (run scripts/build-web.sh)" >&2; exit 1; }
echo "Serving $root at http://localhost:$port/ (Ctrl-C ends it)"
exec /usr/bin/python3 "$here/scripts/web_page.py" serve "$root" "$port" "$idle"
