"""The kernel in a web page against the native plain loop, on the same regions.

    web_speed.py BUILD BUILD_WEB

Runs build/vorkas-kernel-speed natively with the plain loop, then the same
program in headless Chromium (build-web/speed.html, served cross-origin
isolated on a loopback port) on one thread and on all threads, and prints
each region's rates and their ratios. The checksums of the counts must agree:
the page computes exactly the native program's counts.
"""
import os
import re
import subprocess
import sys
import time
import urllib.parse

from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from web_page import PageServer, chromium  # noqa: E402

BUILD, WEB = sys.argv[1:3]
SCENES = [
    ("whole set", ["-2", "-1.25", "2.5", "2.5", "1000"]),
    ("cardioid edge", ["-0.7410", "0.1126", "0.0004", "0.0003", "5000"]),
    ("julia", ["-1.6", "-1", "3.2", "2", "1000", "--julia", "-0.75", "0.1"]),
]
LINE = re.compile(r"kernel (\S+) threads (\d+): (\d+) iterations in ([\d.]+) s, ([\d.]+) G/s, "
                  r"checksum ([0-9a-f]+)")


def parse(text):
    m = LINE.search(text)
    if not m:
        raise SystemExit("web_speed: unexpected output: " + text)
    return {"kernel": m.group(1), "rate": float(m.group(5)), "checksum": m.group(6)}


def main():
    server = PageServer(WEB, isolated=True)
    driver = chromium()
    cores = os.cpu_count() or 1
    status = 0
    try:
        print("%-14s %10s %12s %8s %14s %8s %8s" % ("region", "plain G/s", "page 1 thr",
                                                    "x plain", "page %d thr" % cores,
                                                    "x plain", "scaling"))
        for name, args in SCENES:
            native = parse(subprocess.run([os.path.join(BUILD, "vorkas-kernel-speed")] + args +
                                          ["--kernel", "plain"], capture_output=True, text=True,
                                          check=True).stdout)
            page = []
            for threads in (0, cores):
                query = urllib.parse.quote_plus(" ".join(args + ["--threads", str(threads)]))
                driver.get(server.url("speed.html?args=" + query))
                end = time.time() + 600
                while not driver.title.startswith("vorkas-speed: ended") and time.time() < end:
                    time.sleep(0.2)
                page.append(parse(driver.find_element(By.ID, "out").text))
            for p in page:
                if p["checksum"] != native["checksum"]:
                    print("%s: the page's counts differ from the native plain loop's" % name)
                    status = 1
            print("%-14s %10.4f %12.4f %8.2f %14.4f %8.2f %8.2f   (%s)" % (
                name, native["rate"], page[0]["rate"], page[0]["rate"] / native["rate"],
                page[1]["rate"], page[1]["rate"] / native["rate"],
                page[1]["rate"] / page[0]["rate"], page[0]["kernel"]))
    finally:
        driver.quit()
        server.stop()
    return status


if __name__ == "__main__":
    sys.exit(main())
