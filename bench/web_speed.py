"""The kernel in a web page against the native plain loop, on the same regions.

    web_speed.py BUILD BUILD_WEB [ROUNDS]

Runs build/vorkas-kernel-speed natively with the plain loop and the soft
kernel, then the same program in headless Chromium (build-web/speed.html,
served cross-origin isolated on a loopback port): the best kernel (the
certified pass on WebAssembly SIMD) on one thread and on all threads, and the
soft kernel on one thread; prints each region's rates, their ratios to the
native plain loop, and the share of pixels the certified pass decided. The
checksums of the counts must agree: the page computes exactly the native
program's counts.

On a shared machine one run of a figure can be a fifth slower than the next.
So every region is run ROUNDS times (3 unless given), each round all five
runs one after another; the table gives the fastest run of each, and a line
below it each round's own ratio of the page on one thread to the plain loop.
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
ROUNDS = max(1, int(sys.argv[3])) if len(sys.argv) > 3 else 3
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


def page_run(driver, server, args):
    driver.get(server.url("speed.html?args=" + urllib.parse.quote_plus(" ".join(args))))
    end = time.time() + 600
    while not driver.title.startswith("vorkas-speed: ended") and time.time() < end:
        time.sleep(0.2)
    return parse(driver.find_element(By.ID, "out").text)


def fastest(runs):
    return max(runs, key=lambda run: run["rate"])


def main():
    server = PageServer(WEB, isolated=True)
    driver = chromium()
    cores = os.cpu_count() or 1
    status = 0
    try:
        print("%-14s %10s %9s | %-8s %9s %8s %9s | %9s %8s" % (
            "region", "plain G/s", "soft", "page", "1 thread", "share", "%d thr" % cores,
            "page soft", "scaling"))
        rounds_seen = []
        for name, args in SCENES:
            runs = []  # per round: native plain, native soft, the three page runs
            for _ in range(ROUNDS):
                run = [native_run(args, "plain"), native_run(args, "soft")]
                for kernel, threads in (("auto", 0), ("auto", cores), ("soft", 0)):
                    run.append(page_run(driver, server, args + [
                        "--threads", str(threads), "--kernel", kernel]))
                for p in run[1:]:
                    if p["checksum"] != run[0]["checksum"]:
                        print("%s: the counts of %s differ from the native plain loop's" % (
                            name, p["kernel"]))
                        status = 1
                runs.append(run)
            native, soft, *page = [fastest([run[k] for run in runs]) for k in range(5)]
            rounds_seen.append((name, [run[2]["rate"] / run[0]["rate"] for run in runs]))
            rate = native["rate"]
            print("%-14s %10.4f %8.2fx | %-8s %8.2fx %8s %8.2fx | %8.2fx %8.2f" % (
                name, rate, soft["rate"] / rate, page[0]["kernel"], page[0]["rate"] / rate,
                page[0]["share"], page[1]["rate"] / rate, page[2]["rate"] / rate,
                page[1]["rate"] / page[0]["rate"]))
        print("x: times the native plain loop's rate on one core, the fastest of %d runs each; "
              "share: the pixels the certified pass decided (the others went to the soft "
              "kernel)" % ROUNDS)
        for name, ratios in rounds_seen:
            print("%-14s page on one thread, round by round: %s" % (
                name, " ".join("%.2fx" % r for r in ratios)))
    finally:
        driver.quit()
        server.stop()
    return status


if __name__ == "__main__":
    sys.exit(main())
