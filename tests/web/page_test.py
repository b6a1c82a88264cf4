"""The explorer's web page in headless Chromium, against the native program.

    page_test.py BUILD_WEB VORKAS_SCRIPT VORKAS_RENDER

Serves BUILD_WEB on a loopback port of its own, drives the page with
Selenium and Debian's chromedriver, and compares what the page shows with
vorkas-script's screen after the same keys.
"""
import base64
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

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
ROOT = ["VORKAS", "-2.0", "-1.25", "2.5", "2.5", "100"]


def area_of(screen):
    x0, x1, y0, y1 = AREA
    return b"".join(screen[y * WIDTH + x0:y * WIDTH + x1] for y in range(y0, y1))


def differing_pixels(a, b):
    return sum(1 for p, q in zip(area_of(a), area_of(b)) if p != q)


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
    """One Chromium with a profile of its own: its storage outlives a reload."""

    def __init__(self, profile):
        self.driver = chromium(profile)

    def open(self, url, until="", seconds=90):
        """Opens url; with until, waits for the page's signal to begin so
        ("keys done", "ended 1"); with "", for the program to have started;
        with None, only for the page to have loaded."""
        self.driver.get(url)
        if until is None:
            return None
        if not until:
            return self.wait_for("program started", "return Module.calledRun === true", seconds)
        return self.wait_signal(until, seconds)

    def signal(self):
        return self.driver.execute_script("return document.documentElement.dataset.vorkas || ''")

    def wait_signal(self, until, seconds=90):
        return self.wait_for("the signal " + until, "return document.documentElement.dataset."
                             "vorkas || ''", seconds, lambda got: got.startswith(until))

    def wait_for(self, what, script, seconds=90, test=bool):
        end = time.time() + seconds
        got = None
        while time.time() < end:
            got = self.driver.execute_script(script)
            if test(got):
                return got
            time.sleep(0.1)
        raise AssertionError("no %s in %d s (last %r; notice %r)" % (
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
        self.browser = Browser(tempfile.mkdtemp(prefix="profile-", dir=self.scratch))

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
                left, top, width, height = driver.execute_script(
                    "const r = document.getElementById('screen').getBoundingClientRect();"
                    "return [r.left, r.top, r.width, r.height];")

                def point(fraction, origin, size, pixels):
                    # A viewport coordinate and the screen pixel under it, as the
                    # page maps it (the offset into the canvas and its size in
                    # whole CSS pixels, to the pixel whose span holds that
                    # offset's centre), where the rounding of a fractional
                    # canvas position to a whole offset cannot matter.
                    def pixel(offset):
                        return ((2 * offset + 1) * pixels) // (2 * int(size))

                    for coordinate in range(int(origin + size * fraction), int(origin + size)):
                        low, high = math.floor(coordinate - origin), math.ceil(coordinate - origin)
                        if pixel(low) == pixel(high):
                            return coordinate, pixel(low)
                    raise AssertionError("no coordinate maps steadily")

                (x0, ex0), (y0, ey0) = point(press[0], left, width, 640), point(press[1], top,
                                                                                 height, 350)
                actions = ActionBuilder(driver)
                actions.pointer_action.move_to_location(x0, y0).pointer_down()
                if release is None:
                    token = "@click=%d,%d" % (ex0, ey0)
                else:
                    (x1, ex1), (y1, ey1) = point(release[0], left, width, 640), point(
                        release[1], top, height, 350)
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
            self.browser = Browser(os.path.join(disk, "profile"))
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
            # every picture lost.
            self.run_keys(["x"])
            said = self.browser.text("notice")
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
            self.browser = Browser(tempfile.mkdtemp(prefix="profile-", dir=self.scratch))
            for where in mounted:
                subprocess.run(["umount", where], check=False)


class IsolatedPageTest(PageTest):
    """The same page served cross-origin isolated: the threaded program."""

    isolated = True


if __name__ == "__main__":
    unittest.main(verbosity=2)
