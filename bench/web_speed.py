"""The kernel in a web page against the native plain loop, on the same regions.

    web_speed.py BUILD BUILD_WEB

Runs build/vorkas-kernel-speed natively with the plain loop and the soft
kernel, then the same program in headless Chromium (build-web/speed.html,
served cross-origin isolated on a loopback port): the best kernel (the
certified pass on WebAssembly SIMD) on one thread and on all threads, and the
soft kernel on one thread; prints each region's rates, their ratios to the
native plain loop, and the share of pixels the certified pass decided. The
checksums of the counts must agree: the page computes exactly the native
program's counts.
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
    ("interior", ["-1.7620", "-0.0100", "0.0160", "0.0200", "30000"]),
]
LINE = re.compile(r"kernel (\S+) threads (\d+): (\d+) iterations in ([\d.]+) s, ([\d.]+) G/s, "
                  r"checksum ([0-9a-f]+)(?:, certified (\d+) of (\d+))?")


def parse(text):
    m = LINE.search(text)
    if not m:
        raise SystemExit("web_speed: unexpected output: " + text)
    share = "" if m.group(7) is None else "%.2f%%" % (100.0 * int(m.group(7)) / int(m.group(8)))
    return {"kernel": m.group(1), "rate": float(m.group(5)), "checksum": m.group(6),
            "share": share}


def native_run(args, kernel):
    return parse(subprocess.run([os.path.join(BUILD, "vorkas-kernel-speed")] + args +
                                ["--kernel", kernel], capture_output=True, text=True,
                                check=True).stdout)


def main():
    server = PageServer(WEB, isolated=True)
    driver = chromium()
    cores = os.cpu_count() or 1
    status = 0
    try:
        print("%-14s %10s %9s | %-8s %9s %8s %9s | %9s %8s" % (
            "region", "plain G/s", "soft", "page", "1 thread", "share", "%d thr" % cores,
            "page soft", "scaling"))
        for name, args in SCENES:
            native = native_run(args, "plain")
            soft = native_run(args, "soft")
            page = []
            for kernel, threads in (("auto", 0), ("auto", cores), ("soft", 0)):
                query = urllib.parse.quote_plus(" ".join(
                    args + ["--threads", str(threads), "--kernel", kernel]))
                driver.get(server.url("speed.html?args=" + query))
                end = time.time() + 600
                while not driver.title.startswith("vorkas-speed: ended") and time.time() < end:
                    time.sleep(0.2)
                page.append(parse(driver.find_element(By.ID, "out").text))
            for p in [soft] + page:
                if p["checksum"] != native["checksum"]:
                    print("%s: the counts of %s differ from the native plain loop's" % (
                        name, p["kernel"]))
                    status = 1
            rate = native["rate"]
            print("%-14s %10.4f %8.2fx | %-8s %8.2fx %8s %8.2fx | %8.2fx %8.2f" % (
                name, rate, soft["rate"] / rate, page[0]["kernel"], page[0]["rate"] / rate,
                page[0]["share"], page[1]["rate"] / rate, page[2]["rate"] / rate,
                page[1]["rate"] / page[0]["rate"]))
        print("x: times the native plain loop's rate on one core; share: the pixels the "
              "certified pass decided (the others went to the soft kernel)")
    finally:
        driver.quit()
        server.stop()
    return status


if __name__ == "__main__":
    sys.exit(main())
