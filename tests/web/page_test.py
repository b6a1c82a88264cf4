"""The explorer's web page in headless Chromium, against the native program.

    page_test.py BUILD_WEB VORKAS_SCRIPT VORKAS_RENDER [--shard K/N | unittest's arguments]

Serves BUILD_WEB on a loopback port of its own, drives the page with
Selenium and Debian's chromedriver, and compares what the page shows with
vorkas-script's screen after the same keys.
"""
import base64
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import zlib

from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "scripts"))
from web_page import PageServer, chromium  # noqa: E402

WEB, SCRIPT, RENDER = (os.path.abspath(p) for p in sys.argv[1:4])
del sys.argv[1:4]

WIDTH, HEIGHT = 640, 350
# The picture area: columns 50..590, screen rows 35..315.
AREA = (50, 591, 35, 316)
ROOT = ["VORKAS"]  # vorkas-render's default: the root picture the page makes


def area_of(screen):
    x0, x1, y0, y1 = AREA
    return b"".join(screen[y * WIDTH + x0:y * WIDTH + x1] for y in range(y0, y1))


def differing_pixels(a, b):
    return sum(1 for p, q in zip(area_of(a), area_of(b)) if p != q)


def screen_point(driver, fx, fy):
    """A viewport point at about (fx, fy) of the screen's canvas and the
    screen pixel under it, as ((x, pixel x), (y, pixel y)): as the page maps
    it (the offset into the canvas and its size in whole CSS pixels, to the
    pixel whose span holds that offset's centre), where the rounding of a
    fractional canvas position to a whole offset cannot matter."""
    left, top, width, height = driver.execute_script(
        "const r = document.getElementById('screen').getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height];")

    def point(fraction, origin, size, pixels):
        def pixel(offset):
            return ((2 * offset + 1) * pixels) // (2 * int(size))

        for coordinate in range(int(origin + size * fraction), int(origin + size)):
            low, high = math.floor(coordinate - origin), math.ceil(coordinate - origin)
            if pixel(low) == pixel(high):
                return coordinate, pixel(low)
        raise AssertionError("no coordinate maps steadily")

    return point(fx, left, width, WIDTH), point(fy, top, height, HEIGHT)


def png_rows(data):
    """The rows of an 8-bit RGB or RGBA PNG without interlacing, as lists of
    (r, g, b)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return rows


def native_screen(folder, tokens, out=None):
    """vorkas-script's colour numbers after the tokens, in folder (written
    to out, by default a file in folder)."""
    out = out or os.path.join(folder, "native.idx")
    subprocess.run([SCRIPT, "--screen", out] + tokens, cwd=folder, check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    with open(out, "rb") as f:
        data = f.read()
    os.remove(out)
    return data


class Browser:
    """One Chromium with a profile of its own: its storage outlives a reload.
    bypass_workers: requests go past service workers, as with DevTools'
    "Bypass for network"; prefs: the profile's preferences."""

    def __init__(self, profile, bypass_workers=False, prefs=None):
        self.driver = chromium(profile, prefs=prefs)
        if bypass_workers:
            self.driver.execute_cdp_cmd("Network.enable", {})
            self.driver.execute_cdp_cmd("Network.setBypassServiceWorker", {"bypass": True})

    def open(self, url, until="", seconds=90):
        """Opens url; with until, waits for the page's signal to begin so
        ("keys done", "ended 1"); with "", for the program to have started;
        with None, only for the page to have chosen its program (past the
        reload a first visit may make for its service worker)."""
        self.driver.get(url)
        if until is None:
            return self.wait_for("the program chosen", "return !!document.getElementById("
                                 "'program')", seconds)
        if not until:
            return self.wait_for("program started", "return Module.calledRun === true", seconds)
        return self.wait_signal(until, seconds)

    def signal(self):
        return self.driver.execute_script("return document.documentElement.dataset.vorkas || ''")

    def wait_signal(self, until, seconds=90):
        return self.wait_for("the signal " + until, "return document.documentElement.dataset."
                             "vorkas || ''", seconds, lambda got: got.startswith(until))

    def wait_for(self, what, script, seconds=90, test=bool, asynchronous=False):
        end = time.time() + seconds
        got = None
        while time.time() < end:
            got = (self.driver.execute_async_script if asynchronous else
                   self.driver.execute_script)(script)
            if test(got):
                return got
            time.sleep(0.1)
        raise AssertionError("no %s in %d s (last %.200r; notice %r)" % (
            what, seconds, got, self.text("notice")))

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).get_attribute("textContent")

    def screen(self):
        return base64.b64decode(self.text("vorkas-screen"))

    def quit(self):
        self.driver.quit()


class PageCase(unittest.TestCase):
    """A page server, the native root picture, and a browser for each test."""

    isolated = False

    @classmethod
    def setUpClass(cls):
        cls.server = PageServer(WEB, cls.isolated)
        cls.scratch = tempfile.mkdtemp(prefix="vorkas-web-")
        # The native side starts from the root picture the page makes on its first visit.
        cls.native = os.path.join(cls.scratch, "native")
        os.mkdir(cls.native)
        subprocess.run([RENDER] + ROOT, cwd=cls.native, check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.browser = self.new_browser()

    def new_browser(self, **options):
        # A page served without the isolation headers runs on one thread
        # here: its service worker, which would isolate it, is passed by.
        options.setdefault("bypass_workers", not self.isolated)
        return Browser(tempfile.mkdtemp(prefix="profile-", dir=self.scratch), **options)

    def tearDown(self):
        self.browser.quit()

    def url(self, tokens=None):
        base = self.server.url("index.html")
        if tokens is None:
            return base
        return base + "?keys=" + urllib.parse.quote(" ".join(tokens))

    def run_keys(self, tokens):
        signal = self.browser.open(self.url(tokens), until="keys done")
        self.assertEqual(signal, "keys done", self.browser.text("vorkas-output"))
        screen = self.browser.screen()
        self.assertEqual(len(screen), WIDTH * HEIGHT)
        return screen

    def native_folder(self, name):
        folder = os.path.join(self.scratch, name)
        shutil.copytree(self.native, folder)
        return folder

    def upload(self, paths, expect, answers=()):
        """Uploads the files and waits for the notice to hold expect; each
        question the page asks meanwhile gets the next of answers (True:
        OK), and the questions are returned."""
        asked = []
        answers = list(answers)
        driver = self.browser.driver
        driver.find_element(By.ID, "upload").send_keys("\n".join(paths))
        end = time.time() + 60
        while time.time() < end:
            try:
                alert = driver.switch_to.alert
                asked.append(alert.text)
                if not answers:
                    raise AssertionError("an unexpected question: " + alert.text)
                alert.accept() if answers.pop(0) else alert.dismiss()
                continue
            except NoAlertPresentException:
                pass
            if expect in self.browser.text("notice"):
                return asked
            time.sleep(0.1)
        raise AssertionError("the notice stayed %r" % self.browser.text("notice"))

    def type_tokens(self, tokens):
        """Types a key script's characters, Enter and arrows as a user does."""
        named = {"Enter": Keys.ENTER, "Up": Keys.UP, "Down": Keys.DOWN, "Left": Keys.LEFT,
                 "Right": Keys.RIGHT, "Esc": Keys.ESCAPE, "Backspace": Keys.BACKSPACE}
        actions = ActionChains(self.browser.driver)
        for token in tokens:
            actions.send_keys(named.get(token, token.strip('"')))
        actions.perform()

    def wait_root(self):
        """Waits for the first visit's root picture."""
        self.browser.wait_for("the root picture", "try { return Module.FS.stat("
                              "'/pictures/VORKAS.PIC').size; } catch (e) { return 0; }")

    def stored(self, name):
        """The bytes of a file of the page's folder, or None."""
        data = self.browser.driver.execute_script(
            "try { const a = Module.FS.readFile('/pictures/' + arguments[0]); let s = '';"
            "for (const b of a) s += String.fromCharCode(b); return btoa(s); }"
            "catch (e) { return null; }", name)
        return None if data is None else base64.b64decode(data)


def picture(folder, name, *region):
    """vorkas-render's picture NAME.PIC of the region in folder, and its bytes."""
    subprocess.run([RENDER, name] + list(region), cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)
    path = os.path.join(folder, name + ".PIC")
    with open(path, "rb") as f:
        return path, f.read()


class PageTest(PageCase):

    def test_the_page_runs_the_program_its_isolation_allows(self):
        self.browser.open(self.url(["x"]), until="keys done")
        src, isolated = self.browser.driver.execute_script(
            "return [document.scripts[document.scripts.length - 1].src, self.crossOriginIsolated]")
        self.assertEqual(isolated, self.isolated)
        self.assertTrue(src.endswith("vorkas-web-mt.js" if self.isolated else "vorkas-web.js"), src)
        self.assertEqual(self.browser.text("threads"), "" if self.isolated else
                         "One thread, so slower: the page is not cross-origin isolated, not even "
                         "through its service worker.")

    def test_key_scripts_give_the_native_programs_picture_area(self):
        cases = {
            "root": ["x"],
            "zoom": ["x", "Down", "Down", "M", "Right", "Right", "Down", "G", "Up", "Enter",
                     '"ZOOM1"', "Enter"],
            "julia banded": ["x", "J", "B", "C", '"-1.6"', "Enter", '"-1"', "Enter", '"3.2"',
                             "Enter", '"2"', "Enter", "Enter", '"JUL"', "Enter"],
            # Count 2030, where binary128 in place of the x87 format gets other counts.
            "cardioid edge": ["x", "C", '"-0.7410"', "Enter", '"0.1126"', "Enter", '"0.0004"',
                              "Enter", '"0.0003"', "Enter"] + ["Up"] * 200 +
                             ["Enter", '"EDGE"', "Enter"],
        }
        for name, tokens in cases.items():
            with self.subTest(name):
                page = self.run_keys(tokens)
                native = native_screen(self.native_folder("keys-" + name.replace(" ", "-")),
                                       tokens)
                self.assertEqual(differing_pixels(page, native), 0)
                # A picture area of one colour would match a blank native run too.
                self.assertGreater(len(set(area_of(page))), 3)

    def test_the_pointer_on_the_screen_does_what_the_scripts_pointer_does(self):
        cases = {
            "click": ((0.3, 0.6), None),
            "drag": ((0.3, 0.3), (0.6, 0.7)),
        }
        for name, (press, release) in cases.items():
            with self.subTest(name):
                self.run_keys(["x"])
                driver = self.browser.driver
                (x0, ex0), (y0, ey0) = screen_point(driver, *press)
                actions = ActionBuilder(driver)
                actions.pointer_action.move_to_location(x0, y0).pointer_down()
                if release is None:
                    token = "@click=%d,%d" % (ex0, ey0)
                else:
                    (x1, ex1), (y1, ey1) = screen_point(driver, *release)
                    actions.pointer_action.move_to_location(x1, y1)
                    token = "@drag=%d,%d,%d,%d" % (ex0, ey0, ex1, ey1)
                actions.pointer_action.pointer_up()
                actions.perform()
                native = native_screen(self.native_folder("pointer-" + name), ["x", token])
                end = time.time() + 10
                page = b""
                while time.time() < end:
                    page = base64.b64decode(driver.execute_script("return Module.vorkasScreen()"))
                    if page == native:
                        break
                    time.sleep(0.2)
                self.assertEqual(page, native)

    def test_the_first_visit_makes_the_root_picture_vorkas_render_makes(self):
        self.run_keys(["x"])
        page = base64.b64decode(self.browser.driver.execute_script(
            "const a = Module.FS.readFile('/pictures/VORKAS.PIC'); let s = '';"
            "for (const b of a) s += String.fromCharCode(b); return btoa(s);"))
        with open(os.path.join(self.native, "VORKAS.PIC"), "rb") as f:
            native = f.read()
        self.assertEqual(len(page), len(native))
        # Everything but the computing time the trailer records.
        elapsed = 4 * 28032 + 52
        self.assertEqual(page[:elapsed], native[:elapsed])
        self.assertEqual(page[elapsed + 4:], native[elapsed + 4:])

    def test_a_picture_saved_in_the_page_is_there_after_a_reload(self):
        make = ["x", "C", '"-0.75"', "Enter", '"0.05"', "Enter", '"0.1"', "Enter", '"0.08"',
                "Enter", "Enter", '"KEPT"', "Enter"]
        made = self.run_keys(make)
        load = ["x", "L", '"KEPT"', "Enter"]
        loaded = self.run_keys(load)
        self.assertEqual(differing_pixels(made, loaded), 0)
        before = self.run_keys(["x"])
        self.assertGreater(differing_pixels(loaded, before), 1000)
        self.assertIn("KEPT.PIC", self.browser.driver.execute_script(
            "return Module.FS.readdir('/pictures')"))

    def test_an_uploaded_picture_loads_with_its_planes(self):
        folder = self.native_folder("upload")
        subprocess.run([RENDER, "SEA", "-0.7513", "0.1055", "0.012", "0.0085", "300", "--bands"],
                       cwd=folder, check=True, stdout=subprocess.DEVNULL)
        # At once, while the program may still be starting: the page takes
        # the file when its folder is ready. (Into the key scripts' folder,
        # where the scripts below look for it.)
        self.browser.open(self.url(["x"]), until=None)
        self.upload([os.path.join(folder, "SEA.PIC")], "SEA")
        self.assertIn("Added SEA.PIC", self.browser.text("notice"))
        tokens = ["x", "L", '"SEA"', "Enter"]
        page = self.run_keys(tokens)
        native = native_screen(folder, tokens)
        self.assertEqual(differing_pixels(page, native), 0)
        self.assertGreater(len(set(area_of(page))), 5)

    def test_a_file_that_is_not_a_picture_is_refused(self):
        self.browser.open(self.url(), until=None)
        bad = os.path.join(self.scratch, "NOTE.PIC")
        with open(bad, "wb") as f:
            f.write(b"not a picture")
        self.browser.driver.find_element(By.ID, "upload").send_keys(bad)
        end = time.time() + 60
        while "NOTE" not in self.browser.text("notice") and time.time() < end:
            time.sleep(0.1)
        self.assertIn("NOTE.PIC is not a picture file.", self.browser.text("notice"))
        self.assertNotIn("NOTE.PIC", self.browser.driver.execute_script(
            "return Module.FS.readdir('/pictures')"))

    def test_control_break_ends_the_program_with_its_message(self):
        signal = self.browser.open(self.url(["x", "Ctrl+Break"]), until="ended")
        self.assertEqual(signal, "ended 1")
        native = subprocess.run([SCRIPT, "x", "Ctrl+Break"], cwd=self.native_folder("break"),
                                capture_output=True, timeout=60)
        self.assertEqual(native.returncode, 1)
        message = native.stdout.decode("latin-1").strip()
        self.assertTrue(message)
        self.assertIn(message, self.browser.text("vorkas-output"))


SAVE_KEPT = ["x", "C", '"-0.75"', "Enter", '"0.05"', "Enter", '"0.1"', "Enter", '"0.08"',
             "Enter", "Enter", '"KEPT"', "Enter"]


class PictureStorageTest(PageCase):
    """The browser's storage as the user's only copy of their pictures."""

    def pictures(self, name, count):
        """count pictures NAME1.PIC ... of their own regions, paths and bytes."""
        folder = os.path.join(self.scratch, name)
        os.makedirs(folder, exist_ok=True)
        return [picture(folder, "%s%d" % (name, i), "-0.75", str(0.01 * i), "0.2", "0.15", "40")
                for i in range(1, count + 1)]

    def test_two_tabs_keep_what_each_other_stored(self):
        (one, one_bytes), = self.pictures("ONE", 1)
        (two, two_bytes), = self.pictures("TWO", 1)
        driver = self.browser.driver
        self.browser.open(self.url())
        first = driver.current_window_handle
        driver.switch_to.new_window("tab")
        self.browser.open(self.url())
        second = driver.current_window_handle
        self.upload([two], "Added TWO1.PIC")
        driver.switch_to.window(first)
        self.upload([one], "Added ONE1.PIC")
        # Longer than any tab takes to store or to hear of the other's store.
        time.sleep(3)
        for tab in (first, second):
            driver.switch_to.window(tab)
            with self.subTest("each tab sees both", tab=tab):
                self.assertEqual(self.stored("ONE1.PIC"), one_bytes)
                self.assertEqual(self.stored("TWO1.PIC"), two_bytes)
                self.browser.wait_for("both in the list", "return Array.from(document."
                                      "getElementById('files').options, (o) => o.value)",
                                      10, lambda names: {"ONE1.PIC", "TWO1.PIC"} <= set(names))
        driver.switch_to.new_window("tab")
        self.browser.open(self.url())
        self.assertEqual(self.stored("ONE1.PIC"), one_bytes)
        self.assertEqual(self.stored("TWO1.PIC"), two_bytes)

    def test_a_link_with_a_key_script_leaves_the_users_pictures_alone(self):
        (kept, kept_bytes), = self.pictures("KEPT", 1)
        os.rename(kept, os.path.join(os.path.dirname(kept), "KEPT.PIC"))
        self.browser.open(self.url())
        self.wait_root()
        root = self.stored("VORKAS.PIC")
        self.upload([os.path.join(os.path.dirname(kept), "KEPT.PIC")], "Added KEPT.PIC")
        # A link that saves over both of them.
        self.run_keys(SAVE_KEPT)
        self.assertNotEqual(self.stored("KEPT.PIC"), kept_bytes)
        self.browser.open(self.url())
        self.assertEqual(self.stored("KEPT.PIC"), kept_bytes)
        self.assertEqual(self.stored("VORKAS.PIC"), root)

    def test_an_upload_asks_before_it_replaces_a_picture(self):
        (first, first_bytes), = self.pictures("SAME", 1)
        other = os.path.join(self.scratch, "other")
        os.mkdir(other)
        second, second_bytes = picture(other, "SAME1", "-1.5", "-0.1", "0.2", "0.2", "40")
        root_path, root_bytes = picture(other, "VORKAS", "-1", "-1", "1", "1", "30")
        self.browser.open(self.url())
        self.wait_root()
        self.upload([first], "Added SAME1.PIC")
        stored_root = self.stored("VORKAS.PIC")
        cases = [
            # (file, answer, what the page then says, the picture's bytes then)
            ("kept", second, False, "SAME1.PIC kept as it was.", "SAME1.PIC", first_bytes),
            ("replaced", second, True, "Added SAME1.PIC", "SAME1.PIC", second_bytes),
            ("root kept", root_path, False, "VORKAS.PIC kept as it was.", "VORKAS.PIC",
             stored_root),
        ]
        for name, path, answer, said, target, after in cases:
            with self.subTest(name):
                asked = self.upload([path], said, [answer])
                self.assertEqual(len(asked), 1)
                self.assertIn("Replace " + target, asked[0])
                if target == "VORKAS.PIC":
                    self.assertIn("root picture", asked[0])
                self.assertEqual(self.stored(target), after)
        self.assertNotEqual(stored_root, root_bytes)
        self.browser.open(self.url())
        self.assertEqual(self.stored("SAME1.PIC"), second_bytes)
        self.assertEqual(self.stored("VORKAS.PIC"), stored_root)

    def test_full_storage_refuses_a_picture_and_keeps_the_others(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs for the browser's profile needs root")
        disk = tempfile.mkdtemp(prefix="full-", dir=self.scratch)
        native = tempfile.mkdtemp(prefix="native-full-", dir=self.scratch)
        mounted = []
        try:
            for where, size in ((disk, "3m"), (native, "160k")):
                subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", where],
                               check=True)
                mounted.append(where)
            self.browser.quit()
            self.browser = Browser(os.path.join(disk, "profile"), bypass_workers=True)
            # The folder gets its root first; then it is filled with pictures
            # until the storage refuses them, and the program saves one.
            self.run_keys(["x"])
            uploads = os.path.join(self.scratch, "uploads")
            os.mkdir(uploads)
            paths = {}
            for i in range(1, 41):
                path = os.path.join(uploads, "FULL%d.PIC" % i)
                with open(path, "wb") as f:
                    f.write(os.urandom(4 * 28032 + 80))
                with open(path, "rb") as f:
                    paths["FULL%d.PIC" % i] = (path, f.read())
            self.upload([p for p, _ in paths.values()], "FULL40.PIC")
            said = self.browser.text("notice")
            refused = {n for n in paths if "File %s not saved." % n in said}
            added = set(paths) - refused
            self.assertTrue(refused, said)
            self.assertTrue(added, said)
            self.assertIn("Added " + ", ".join(sorted(added, key=lambda n: int(n[4:-4]))), said)
            # Pictures compress: the last room goes to pictures like the one saved below.
            _, like = picture(uploads, "LIKE", "-0.75", "0.05", "0.1", "0.08", "100")
            fills = []
            for i in range(1, 31):
                fills.append(os.path.join(uploads, "FILL%d.PIC" % i))
                with open(fills[-1], "wb") as f:
                    f.write(like)
                paths["FILL%d.PIC" % i] = (fills[-1], like)
            self.upload(fills, "FILL30.PIC")
            said = self.browser.text("notice")
            self.assertIn("File FILL30.PIC not saved.", said)
            refused |= {n for n in paths if "File %s not saved." % n in said}
            # The program's save then says what a full disk says, and the page goes on.
            shutil.copy(os.path.join(self.native, "VORKAS.PIC"), native)
            try:
                with open(os.path.join(native, "filler"), "wb") as f:
                    while True:
                        f.write(b"\0" * 4096)
                        f.flush()
            except OSError:
                pass
            expected = native_screen(native, SAVE_KEPT, os.path.join(self.scratch, "full.idx"))
            self.type_tokens(SAVE_KEPT[1:])
            self.browser.wait_for("the program's screen after its save",
                                  "return Module.vorkasScreen()", 60,
                                  lambda got: base64.b64decode(got) == expected)
            self.assertIn("File KEPT.PIC not saved.", self.browser.text("notice"))
            self.assertIsNone(self.stored("KEPT.PIC"))
            # Everything stored before is still there, and nothing refused;
            # or, where the browser dropped its database, the page names
            # every picture lost; or, where the browser cannot open its
            # storage on the full disk, the page says so.
            self.run_keys(["x"])
            said = self.browser.text("notice")
            if said.startswith("The browser gives the page no storage (QuotaExceededError"):
                return
            for name, (_, data) in paths.items():
                with self.subTest(name):
                    if name in refused:
                        self.assertIsNone(self.stored(name))
                    elif self.stored(name) is None:
                        self.assertRegex(said, r"The browser lost \d+ stored files \(.*\b%s\b"
                                         % name)
                    else:
                        self.assertEqual(self.stored(name), data)
        finally:
            self.browser.quit()
            self.browser = self.new_browser()
            for where in mounted:
                subprocess.run(["umount", where], check=False)


class StaticHostTest(PageCase):
    """The page on a host that sends no isolation headers, with its service
    worker, without it, and offline."""

    def program(self):
        return self.browser.driver.execute_script(
            "return [document.getElementById('program').src, self.crossOriginIsolated]")

    def test_a_plain_host_runs_the_threaded_program_through_the_worker(self):
        self.browser.quit()
        self.browser = self.new_browser(bypass_workers=False)
        page = self.run_keys(["x"])
        src, isolated = self.program()
        self.assertTrue(isolated)
        self.assertTrue(src.endswith("vorkas-web-mt.js"), src)
        self.assertEqual(self.browser.text("threads"), "")
        self.assertEqual(differing_pixels(page, native_screen(self.native_folder("plain"),
                                                              ["x"])), 0)

    def test_without_the_worker_the_one_thread_program_says_why(self):
        cases = {
            "refused": ({"prefs": {"profile.default_content_setting_values.cookies": 2}},
                        "One thread, so slower: the browser refused the page's service worker"),
            "passed by": ({"bypass_workers": True},
                          "One thread, so slower: the page is not cross-origin isolated, not "
                          "even through its service worker."),
        }
        for name, (options, said) in cases.items():
            with self.subTest(name):
                self.browser.quit()
                self.browser = self.new_browser(**options)
                page = self.run_keys(["x"])
                src, isolated = self.program()
                self.assertFalse(isolated)
                self.assertTrue(src.endswith("vorkas-web.js"), src)
                self.assertTrue(self.browser.text("threads").startswith(said),
                                self.browser.text("threads"))
                self.assertEqual(differing_pixels(page, native_screen(
                    self.native_folder("one-thread-" + name.replace(" ", "-")), ["x"])), 0)

    def test_the_page_works_offline_once_visited(self):
        server = PageServer(WEB, isolated=False)
        try:
            self.browser.quit()
            self.browser = self.new_browser(bypass_workers=False)
            driver = self.browser.driver
            driver.get(server.url("index.html"))
            self.browser.wait_for("the root picture", "try { return Module.FS.stat("
                                  "'/pictures/VORKAS.PIC').size; } catch (e) { return 0; }")
            kept = self.browser.wait_for(
                "the page's files kept", "const done = arguments[0]; caches.keys().then((k) => "
                "k.length ? caches.open(k[0]).then((c) => c.keys()) : []).then((r) => "
                "done(r.map((q) => new URL(q.url).pathname.slice(1))))", 30,
                lambda names: len(names) >= 12, asynchronous=True)
            self.assertIn("vorkas-web-mt.wasm", kept)
        finally:
            server.stop()
        driver.refresh()
        self.browser.wait_for("the program offline", "return window.Module && Module.calledRun")
        title = native_screen(self.native_folder("offline"), [])
        self.browser.wait_for("the title screen offline", "return Module.vorkasScreen()", 30,
                              lambda got: base64.b64decode(got) == title)
        self.assertTrue(self.program()[1])
        self.assertIsNotNone(self.stored("VORKAS.PIC"))


class PeoplePageTest(PageCase):
    """Phones and tablets, touch and the key pad, the end, links and PNGs."""

    isolated = True

    def emulate(self, width, height):
        driver = self.browser.driver
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 2, "mobile": True})
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                               {"enabled": True, "maxTouchPoints": 5})

    def touch(self, points):
        """A finger down at the first of points (viewport coordinates), moved
        through the others, and up."""
        driver = self.browser.driver
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": "touchStart", "touchPoints": [{"x": points[0][0], "y": points[0][1]}]})
        for x, y in points[1:]:
            driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
                "type": "touchMove", "touchPoints": [{"x": x, "y": y}]})
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def wait_screen(self, native, what):
        self.browser.wait_for(what, "return Module.vorkasScreen()", 20,
                              lambda got: base64.b64decode(got) == native)

    def wait_title_screen(self):
        self.browser.wait_for("the title screen", "return window.Module && Module.calledRun &&"
                              " Module.vorkasMode === 3")

    def start_on_the_title(self):
        self.browser.open(self.url())
        self.wait_root()
        self.wait_title_screen()

    def test_phones_and_tablets_show_the_screen_first_as_wide_as_it_fits(self):
        for width, height in [(390, 844), (844, 390), (768, 1024), (1024, 768)]:
            with self.subTest(size="%dx%d" % (width, height)):
                self.emulate(width, height)
                self.browser.open(self.url())
                box = self.browser.driver.execute_script(
                    "const r = (id) => document.getElementById(id).getBoundingClientRect();"
                    "const s = r('screen'), f = r('files'), k = r('keypad');"
                    "return [innerWidth, innerHeight, s.left, s.top, s.width, s.height, f.top,"
                    " document.getElementById('keypad').hidden, k.top, k.height];")
                vw, vh, left, top, w, h, files_top, pad_hidden, pad_top, pad_height = box
                self.assertAlmostEqual(w, min(vw, vh * 4 / 3), delta=1.5)
                self.assertAlmostEqual(h, w * 3 / 4, delta=1.5)
                self.assertGreaterEqual(left, -0.5)
                self.assertLessEqual(left + w, vw + 0.5)
                self.assertGreaterEqual(top, -0.5)
                self.assertFalse(pad_hidden)
                self.assertGreater(pad_height, 40)
                self.assertGreaterEqual(pad_top, top + h - 0.5)
                self.assertGreaterEqual(files_top, top + h - 0.5)

    def test_touch_taps_and_drags_as_the_pointer_and_the_key_pad_types(self):
        self.emulate(390, 844)
        self.start_on_the_title()
        driver = self.browser.driver
        folder = self.native_folder("touch")
        (x0, ex0), (y0, ey0) = screen_point(driver, 0.3, 0.6)
        (x1, ex1), (y1, ey1) = screen_point(driver, 0.6, 0.7)
        (x2, ex2), (y2, ey2) = screen_point(driver, 0.35, 0.3)
        steps = [
            # (what, the touch or the pad's keys, the native script so far)
            ("a tap where any key will do", [(x0, y0)], ["x"]),
            ("a tap moves the cursor", [(x0, y0)], ["x", "@click=%d,%d" % (ex0, ey0)]),
            ("a drag marks a box", [(x2, y2), ((x2 + x1) / 2, (y2 + y1) / 2), (x1, y1)],
             ["x", "@click=%d,%d" % (ex0, ey0), "@drag=%d,%d,%d,%d" % (ex2, ey2, ex1, ey1)]),
            ("the pad's arrow", "ArrowRight", ["Right"]),
            ("the pad's arrow by one pixel", "shift ArrowRight ArrowUp shift",
             ["Shift+Right", "Shift+Up"]),
        ]
        script = []
        for what, action, tokens in steps:
            with self.subTest(what):
                if isinstance(action, str):
                    for code in action.split():
                        driver.find_element(By.CSS_SELECTOR,
                                            "#keypad button[data-code='%s']" % code).click()
                    script = script + tokens
                else:
                    self.touch(action)
                    script = tokens
                self.wait_screen(native_screen(folder, script), what)
        # The pad hides, and stays hidden after a reload.
        driver.find_element(By.ID, "toggle-keypad").click()
        self.assertTrue(driver.execute_script("return document.getElementById('keypad').hidden"))
        self.browser.open(self.url())
        self.assertTrue(driver.execute_script("return document.getElementById('keypad').hidden"))

    def test_a_link_computes_its_picture_under_a_new_name_and_copies_back(self):
        cases = [
            # (link fields, vorkas-render's arguments for the same picture)
            ("-0.75,0.05,0.1,0.08,100", ["-0.75", "0.05", "0.1", "0.08", "100"]),
            ("-0.7453,0.11270000000000001,0.30000000000000004,0.3333333333333333,2030",
             ["-0.7453", "0.11270000000000001", "0.30000000000000004", "0.3333333333333333",
              "2030"]),
            ("-1.6,-1,3.2,2,300,julia,-0.75,0.1", ["-1.6", "-1", "3.2", "2", "300", "--julia",
                                                   "-0.75", "0.1"]),
            ("-0.7513,0.1055,0.012,0.0085,300,julia,-0.123,0.745,bands",
             ["-0.7513", "0.1055", "0.012", "0.0085", "300", "--julia", "-0.123", "0.745",
              "--bands"]),
            ("1e-7,-2.5e-8,3e-9,2e-9,40,bands", ["1e-7", "-2.5e-8", "3e-9", "2e-9", "40",
                                                 "--bands"]),
        ]
        driver = self.browser.driver
        folder = os.path.join(self.scratch, "links")
        os.mkdir(folder)
        for n, (fields, args) in enumerate(cases, start=1):
            with self.subTest(fields):
                name = "LINK%d" % n
                driver.get("about:blank")
                driver.get(self.server.url("index.html#picture=" + fields))
                self.browser.wait_signal("keys done")
                self.assertEqual(driver.title, "Vorkas \u2014 " + name)
                self.assertEqual(driver.execute_script("return location.hash"), "")
                _, native = picture(folder, name, *args, "--parent", "VORKAS")
                page = self.stored(name + ".PIC")
                elapsed = 4 * 28032 + 52
                self.assertEqual(page[:elapsed], native[:elapsed])
                self.assertEqual(page[elapsed + 4:], native[elapsed + 4:])
                driver.find_element(By.ID, "copy-link").click()
                self.assertEqual(self.browser.text("link-text"),
                                 self.server.url("index.html#picture=" + fields))
        self.assertIsNotNone(self.stored("LINK1.PIC"))

    def test_a_bad_link_says_what_is_wrong_and_opens_the_root(self):
        cases = {
            "1,2,3": "it wants X,Y,XSIDE,YSIDE,COUNT",
            "a,0,1,1,100": "its x is not a number: a",
            "0,0,1e999,1,100": "its xside is not a number: 1e999",
            "0,0,1,1,0": "its count is not a whole number from 1 to 32767: 0",
            "0,0,1,1,40000": "its count is not a whole number from 1 to 32767: 40000",
            "0,0,1,1,100,julia,1": "julia wants the seed's SX,SY",
            "0,0,1,1,100,julia,1,x": "its seed's y is not a number: x",
            "0,0,1,1,100,bands,julia,1,1": "it ends in what it does not know: julia",
        }
        driver = self.browser.driver
        root = native_screen(self.native_folder("bad-links"), ["x"])
        for fields, said in cases.items():
            with self.subTest(fields):
                driver.get("about:blank")
                driver.get(self.server.url("index.html#picture=" + fields))
                self.browser.wait_for("the notice", "return document.getElementById('notice')"
                                      ".textContent", 60, bool)
                self.assertEqual(self.browser.text("notice"),
                                 "The link's picture is not opened: " + said + ".")
                # The program starts as without a link: on its title, the root next.
                self.wait_title_screen()
                self.type_tokens(["x"])
                self.wait_screen(root, "the root")
                self.assertIsNone(self.stored("LINK1.PIC"))

    def test_the_pngs_are_the_screenshot_and_the_picture_area(self):
        tokens = ["x", "L", '"VORKAS"', "Enter"]
        self.run_keys(tokens)
        folder = self.native_folder("png")
        native = png_rows(native_screen(folder, tokens, os.path.join(folder, "native.png")))
        get = ("const done = arguments[1]; screenPng(arguments[0]).then((b) => b.arrayBuffer())"
               ".then((a) => { let s = ''; for (const x of new Uint8Array(a)) "
               "s += String.fromCharCode(x); done(btoa(s)); });")
        screen = png_rows(base64.b64decode(self.browser.driver.execute_async_script(get, False)))
        area = png_rows(base64.b64decode(self.browser.driver.execute_async_script(get, True)))
        self.assertEqual((len(screen[0]), len(screen)), (640, 480))
        # The window's 4:3 rule: row y shows the screen row its centre falls in.
        self.assertEqual(screen, [native[(2 * y + 1) * 350 // 960] for y in range(480)])
        x0, x1, y0, y1 = AREA
        self.assertEqual(area, [row[x0:x1] for row in native[y0:y1]])
        self.assertGreater(len({p for row in area for p in row}), 3)

    def test_the_end_shows_the_last_screen_and_start_again(self):
        last = self.run_keys(["x", "C", '"-0.75"', "Enter", '"0.05"', "Enter", '"0.1"', "Enter",
                              '"0.08"', "Enter", "Enter", '"ENDS"', "Enter"])
        driver = self.browser.driver
        self.assertEqual(self.browser.open(self.url(["x", "L", '"ENDS"', "Enter", "Q"]),
                                           until="ended"), "ended 0")
        self.assertEqual(driver.title, "Vorkas \u2014 ENDS")
        # The canvas shows the last picture, not the empty text screen.
        lit = driver.execute_script(
            "const c = document.getElementById('screen'); const d = c.getContext('2d')"
            ".getImageData(0, 0, c.width, c.height).data; let n = 0;"
            "for (let i = 0; i < d.length; i += 4) if (d[i] || d[i + 1] || d[i + 2]) ++n;"
            "return n / (d.length / 4);")
        self.assertGreater(lit, 0.01)
        shown = base64.b64decode(driver.execute_script("return Module.vorkasScreen()"))
        self.assertEqual(differing_pixels(shown, last), 0)
        self.assertGreater(len(set(area_of(last))), 3)
        self.assertFalse(driver.execute_script("return document.getElementById('ended').hidden"))
        driver.find_element(By.ID, "start-again").click()
        self.browser.wait_for("a fresh start", "return location.search === '' && window.Module"
                              " && Module.calledRun && !document.documentElement.dataset.vorkas")


class ProgramThreadTest(PageCase):
    """The threaded program on a thread of its own: the page's thread never
    waits for it, nor it for the page's thread."""

    isolated = True

    # The cardioid edge at count 2030, up to the Enter that takes the count.
    EDGE = ["x", "C", '"-0.7410"', "Enter", '"0.1126"', "Enter", '"0.0004"', "Enter", '"0.0003"',
            "Enter"] + ["Up"] * 200

    def console(self):
        """What the page said in the console at warning and error level."""
        return [entry["message"] for entry in self.browser.driver.get_log("browser")
                if entry["level"] in ("WARNING", "SEVERE")]

    def test_a_key_script_leaves_no_warning_in_the_console(self):
        # The first visit's root, the cardioid edge and its save.
        self.run_keys(self.EDGE + ["Enter", '"EDGE"', "Enter"])
        self.assertTrue(self.browser.driver.execute_script("return self.crossOriginIsolated"))
        self.assertEqual(self.console(), [])

    def test_the_program_computes_while_the_page_thread_is_busy(self):
        # The picture's computation begins, and stops at once to ask "Abort
        # this picture?". The page's thread then answers N and stays in one
        # task, doing only what the program asks of the page (its folder
        # lives there), until the program has computed the whole picture and
        # written it into the folder, however long that takes. A program
        # that needs turns of the page's event loop (on the page's own
        # thread) cannot go on meanwhile.
        save = self.EDGE + ["Enter", '"EDGE"', "Enter"]
        self.run_keys(save + ["A"])
        self.browser.driver.set_script_timeout(150)
        written = self.browser.driver.execute_script(
            "const end = performance.now() + 120000;"
            "padKey('KeyN');"
            "while (performance.now() < end) {"
            "  Module._emscripten_main_thread_process_queued_calls();"
            "  if (Module.FS.analyzePath('/pictures/EDGE.PIC').exists) return true;"
            "}"
            "return false;")
        self.assertTrue(written)
        native = native_screen(self.native_folder("busy-page"), save)
        self.browser.wait_for("the picture computed", "return Module.vorkasScreen()", 60,
                              lambda got: differing_pixels(base64.b64decode(got), native) == 0)
        self.assertIsNotNone(self.stored("EDGE.PIC"))
        self.assertEqual(self.console(), [])


class IsolatedPageTest(PageTest):
    """The same page served cross-origin isolated: the threaded program."""

    isolated = True


class IsolatedPictureStorageTest(PictureStorageTest):
    """The storage with the threaded program, whose saves wait for the page
    on a thread of their own."""

    isolated = True


class OneThreadPeoplePageTest(PeoplePageTest):
    """Touch, the key pad, links, PNGs and the end with the one-thread program."""

    isolated = False


def shard_suite(shard):
    """The test classes of shard "K/N": every N-th, from the K-th, by name."""
    k, n = (int(x) for x in shard.split("/"))
    cases = sorted((c for c in globals().values() if isinstance(c, type) and
                    issubclass(c, unittest.TestCase)), key=lambda c: c.__name__)
    loader = unittest.defaultTestLoader
    return unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in cases[k::n])


if __name__ == "__main__":
    # --shard K/N: a part of the classes, so that parts run side by side.
    if len(sys.argv) == 3 and sys.argv[1] == "--shard":
        result = unittest.TextTestRunner(verbosity=2).run(shard_suite(sys.argv[2]))
        sys.exit(0 if result.wasSuccessful() else 1)
    unittest.main(verbosity=2)
