"""The web page served on this machine, and Chromium to look at it.

    web_page.py serve ROOT PORT [IDLE]   serves ROOT on 127.0.0.1:PORT, isolated,
                                         closing connections idle IDLE seconds (10)

Imported by the page's tests and its speed comparison for the same two
things: a loopback server (cross-origin isolated, so that the threaded
program may run, or not) and a headless Chromium driven through Selenium and
Debian's chromedriver.
"""
import functools
import http.server
import os
import shutil
import sys
import threading


class QuietServer(http.server.ThreadingHTTPServer):
    """A server that says nothing of what its clients do wrong (a client that
    goes away, one that never speaks): it only closes their connections."""

    daemon_threads = True
    request_queue_size = 128

    def handle_error(self, request, client_address):
        pass


class PageServer:
    """ROOT on a loopback port (0: any free one), in a thread of its own.
    A connection idle for idle seconds is closed."""

    def __init__(self, root, isolated=True, port=0, idle=10):
        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                              ".wasm": "application/wasm", ".js": "text/javascript",
                              ".webmanifest": "application/manifest+json"}
            timeout = idle

            def end_headers(self):
                if isolated:
                    self.send_header("Cross-Origin-Opener-Policy", "same-origin")
                    self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
                self.send_header("Cache-Control", "no-store")
                super().end_headers()

            def log_message(self, *args):
                pass

        self.httpd = QuietServer(("127.0.0.1", port), functools.partial(Handler, directory=root))
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, page):
        return "http://127.0.0.1:%d/%s" % (self.port, page)

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def chromium(profile=None, size="1200,800", prefs=None):
    """A headless Chromium; profile, a folder of its own, keeps its storage;
    prefs, the profile's preferences (content settings)."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    args = ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--window-size=" + size]
    if profile:
        args.append("--user-data-dir=" + profile)
    # Chromium will not start as root inside its sandbox.
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    for arg in args:
        options.add_argument(arg)
    if prefs:
        options.add_experimental_option("prefs", prefs)
    # The console, for the tests that read what the page said there.
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(driver), options=options)


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5) or sys.argv[1] != "serve":
        sys.exit("usage: web_page.py serve ROOT PORT [IDLE]")
    server = PageServer(sys.argv[2], isolated=True, port=int(sys.argv[3]),
                        idle=float(sys.argv[4]) if len(sys.argv) == 5 else 10)
    try:
        server.thread.join()
    except KeyboardInterrupt:
        server.stop()
