"""scripts/serve-web.sh: what it publishes, and many idle connections.

    server_test.py BUILD_WEB

BUILD_WEB is the page's build folder (build-web/); the server is started as a
user starts it, with no folder named, and must serve only its page/.
"""
import os
import resource
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SERVE = os.path.join(HERE, "..", "..", "scripts", "serve-web.sh")
BUILD_WEB = os.path.abspath(sys.argv[1])
del sys.argv[1]

# What a host publishes: the page, its programs, their workers, and the
# files that make it installable.
PUBLISHED = {".html", ".js", ".wasm", ".css", ".webmanifest", ".png", ".svg", ".ico"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(url, seconds=5):
    try:
        with urllib.request.urlopen(url, timeout=seconds) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as e:
        return e.code, b""


class ServerTest(unittest.TestCase):
    IDLE = 2

    def setUp(self):
        self.port = free_port()
        self.output = tempfile.TemporaryFile()
        self.server = subprocess.Popen([SERVE, str(self.port), str(self.IDLE)],
                                       env={k: v for k, v in os.environ.items()
                                            if k != "VORKAS_WEB_ROOT"},
                                       stdout=self.output, stderr=subprocess.STDOUT)
        end = time.time() + 20
        while time.time() < end:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        self.fail("serve-web.sh did not start")

    def tearDown(self):
        self.server.kill()
        self.server.wait(10)
        self.output.close()

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def test_only_the_published_folder_is_served(self):
        status, body = get(self.url("index.html"))
        self.assertEqual(status, 200)
        self.assertIn(b"<canvas", body)
        # What the build folder holds beside the page, and ways out of the folder.
        for path in ["CMakeCache.txt", "compile_commands.json", "build.log", "Makefile",
                     "../CMakeCache.txt", "%2e%2e/CMakeCache.txt", "speed/speed.html",
                     "page/index.html"]:
            with self.subTest(path):
                self.assertEqual(get(self.url(path))[0], 404)
        page = os.path.join(BUILD_WEB, "page")
        for root, _, files in os.walk(page):
            for name in files:
                with self.subTest(name):
                    self.assertIn(os.path.splitext(name)[1], PUBLISHED,
                                  os.path.relpath(os.path.join(root, name), page))

    def test_idle_connections_neither_wedge_the_server_nor_fill_its_output(self):
        wanted = 2000
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < wanted + 100:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, wanted + 100), hard))
        idle = []
        try:
            started = time.time()
            for _ in range(wanted):
                try:
                    idle.append(socket.create_connection(("127.0.0.1", self.port), timeout=5))
                except OSError as e:
                    self.fail("connection %d refused: %s" % (len(idle) + 1, e))
                if time.time() - started > 30:
                    self.fail("only %d connections taken in 30 s" % len(idle))
            # Half say nothing, half begin a request and stop.
            for s in idle[::2]:
                s.sendall(b"GET /index.html HTTP/1.1\r\nHost: x\r\n")
            started = time.time()
            try:
                status, _ = get(self.url("index.html"), seconds=10)
            except OSError as e:
                self.fail("no answer with %d connections idle: %s" % (wanted, e))
            self.assertEqual(status, 200)
            self.assertLess(time.time() - started, 5)
            # Every idle connection is closed once its time is up.
            time.sleep(self.IDLE + 1)
            deadline = time.time() + 20
            for s in idle:
                s.settimeout(max(0.1, deadline - time.time()))
                try:
                    closed = s.recv(1024) == b""
                except socket.timeout:
                    closed = False
                except ConnectionResetError:
                    closed = True
                if not closed:
                    self.fail("an idle connection was still open after %d s" % self.IDLE)
        finally:
            for s in idle:
                s.close()
        # And the server is still there, and said nothing but its first line.
        self.assertEqual(get(self.url("index.html"))[0], 200)
        self.server.kill()
        self.server.wait(10)
        self.output.seek(0)
        output = self.output.read().decode(errors="replace").splitlines()
        self.assertLessEqual(len(output), 1, "\n".join(output[:20]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
