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
from selenium.webdriver.common.by import By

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


def native_screen(folder, tokens):
    """vorkas-script's colour numbers after the tokens, in folder."""
    out = os.path.join(folder, "native.idx")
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

    def open(self, url, until="vorkas:", seconds=90):
        self.driver.get(url)
        return self.wait_title(until, seconds)

    def wait_title(self, until, seconds=90):
        end = time.time() + seconds
        while time.time() < end:
            if self.driver.title.startswith(until):
                return self.driver.title
            time.sleep(0.1)
        raise AssertionError("the page's title stayed %r" % self.driver.title)

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).get_attribute("textContent")

    def screen(self):
        return base64.b64decode(self.text("vorkas-screen"))

    def quit(self):
        self.driver.quit()


class PageTest(unittest.TestCase):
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
        title = self.browser.open(self.url(tokens))
        self.assertEqual(title, "vorkas: keys done", self.browser.text("vorkas-output"))
        screen = self.browser.screen()
        self.assertEqual(len(screen), WIDTH * HEIGHT)
        return screen

    def native_folder(self, name):
        folder = os.path.join(self.scratch, name)
        shutil.copytree(self.native, folder)
        return folder

    def test_the_page_runs_the_program_its_isolation_allows(self):
        self.browser.open(self.url(["x"]))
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
        # the file when its folder is ready.
        self.browser.open(self.url(), until="Vorkas")
        upload = self.browser.driver.find_element(By.ID, "upload")
        upload.send_keys(os.path.join(folder, "SEA.PIC"))
        end = time.time() + 60
        while "SEA" not in self.browser.text("notice") and time.time() < end:
            time.sleep(0.1)
        self.assertIn("Added SEA.PIC", self.browser.text("notice"))
        tokens = ["x", "L", '"SEA"', "Enter"]
        page = self.run_keys(tokens)
        native = native_screen(folder, tokens)
        self.assertEqual(differing_pixels(page, native), 0)
        self.assertGreater(len(set(area_of(page))), 5)

    def test_a_file_that_is_not_a_picture_is_refused(self):
        self.browser.open(self.url(), until="Vorkas")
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
        title = self.browser.open(self.url(["x", "Ctrl+Break"]))
        self.assertEqual(title, "vorkas: ended 1")
        native = subprocess.run([SCRIPT, "x", "Ctrl+Break"], cwd=self.native_folder("break"),
                                capture_output=True, timeout=60)
        self.assertEqual(native.returncode, 1)
        message = native.stdout.decode("latin-1").strip()
        self.assertTrue(message)
        self.assertIn(message, self.browser.text("vorkas-output"))


class IsolatedPageTest(PageTest):
    """The same page served cross-origin isolated: the threaded program."""

    isolated = True


if __name__ == "__main__":
    unittest.main(verbosity=2)
