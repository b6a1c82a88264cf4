#!/usr/bin/env bash
# Serves the web page of build-web/ on this machine only:
#   scripts/serve-web.sh [PORT]    (default 8080; then open http://localhost:PORT/)
# The page is served cross-origin isolated, so that a threaded build may use
# its worker threads.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-8080}
root=${VORKAS_WEB_ROOT:-$here/build-web}
[ -f "$root/index.html" ] || { echo "serve-web: no page in $root (run scripts/build-web.sh)" >&2; exit 1; }
echo "Serving $root at http://localhost:$port/ (Ctrl-C ends it)"
exec /usr/bin/python3 - "$root" "$port" <<'PY'
import functools, http.server, sys
root, port = sys.argv[1], int(sys.argv[2])
class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}
    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", port),
                                         functools.partial(Handler, directory=root))
server.serve_forever()
PY
