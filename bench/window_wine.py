#!/usr/bin/env python3
"""The measuring half of window_wine.sh: quillon.exe under wine converting a library named on its
command line, clicked as a person would while it converts.

  window_wine.py ROUNDS QUILLON_EXE WINE LIBRARY

For each round, starts QUILLON_EXE with the LIBRARY folder, and from the moment its main window
shows clicks "Please, read this first!" every CLICK_EVERY seconds (1.5), timing how long the
read-me window takes to show after the click, then closes it with Escape; until every output
exists and the progress strip has gone (the log has shown its last line). Prints the click
latencies (median, max), when the last output existed, when the log ended and the difference.
Goals: every click answered within 0.5 s; the log's last line within 2 s of the last output.

The display must have no window manager (each X window of a wine window is then its client
area), and the prefix's wine server must run on it."""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_bench import Desk, strip_shown  # noqa: E402

MAIN_TITLE = "Valdren's Impulse Response Conversion"
ABOUT_TITLE = "About..."
README_BUTTON = (172, 32)  # BitBtn2 "Please, read this first!" (40,16 265x33) in mainform.ui


def visible(title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                           capture_output=True, text=True, check=False)
    ids = found.stdout.split()
    return int(ids[0]) if ids else None


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def sources(library):
    return sorted(os.path.join(library, name) for name in os.listdir(library)
                  if name.lower().endswith((".l", ".r")))


def run(exe, wine, library):
    for source in sources(library):
        if os.path.exists(source + ".16bit.wav"):
            os.remove(source + ".16bit.wav")
    env = dict(os.environ, WINEDEBUG="-all")
    started = time.monotonic()
    process = subprocess.Popen([wine, exe, windows_path(library)], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    desk = Desk()
    main = None
    while main is None:
        if time.monotonic() - started > 60:
            process.kill()
            sys.exit("the main window did not show")
        main = visible(MAIN_TITLE)
        time.sleep(0.05)
    every = float(os.environ.get("CLICK_EVERY", "1.5"))
    clicks, seen, converted, log_done = [], False, None, None
    next_click = time.monotonic() + 0.5
    outputs = [s + ".16bit.wav" for s in sources(library)]
    while log_done is None:
        now = time.monotonic()
        if now - started > 900:
            process.kill()
            sys.exit("not converted within 900 s")
        if converted is None and all(os.path.exists(o) for o in outputs):
            converted = now - started
        shown = strip_shown(desk, main)
        seen = seen or shown
        if converted is not None and seen and not shown:
            log_done = now - started
            break
        if now >= next_click:
            desk.point(main, *README_BUTTON)
            clicked = time.monotonic()
            desk.click()
            about = None
            while about is None and time.monotonic() - clicked < 600:
                about = visible(ABOUT_TITLE)
                if about is None:
                    time.sleep(0.005)
            clicks.append((clicked - started, time.monotonic() - clicked))
            print(f"    click at {clicked - started:6.2f} s: read-me after "
                  f"{clicks[-1][1] * 1000:7.0f} ms", file=sys.stderr)
            desk.point(about, 20, 20)
            desk.press_escape()
            while visible(ABOUT_TITLE) is not None and time.monotonic() - clicked < 600:
                time.sleep(0.01)
            next_click = time.monotonic() + every
        time.sleep(0.02)
    process.terminate()
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
    return clicks, converted, log_done


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    rounds, exe, wine, library = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    latencies, gaps, converted_all = [], [], []
    for round_number in range(rounds):
        clicks, converted, log_done = run(exe, wine, library)
        worst = max((c[1] for c in clicks), default=0)
        print(f"  round {round_number + 1}: every output in {converted:.2f} s, the log's last line "
              f"at {log_done:.2f} s; {len(clicks)} clicks, slowest {worst * 1000:.0f} ms",
              file=sys.stderr)
        latencies += [c[1] * 1000 for c in clicks]
        gaps.append(log_done - converted)
        converted_all.append(converted)
    print(f"library of {len(sources(library))} files under wine, {rounds} rounds")
    print(f"  every output in {statistics.median(converted_all):.2f} s (median)")
    print(f"  read-me after a click: median {statistics.median(latencies):.0f} ms, "
          f"max {max(latencies):.0f} ms ({len(latencies)} clicks); goal 500 ms or less: "
          f"{'met' if max(latencies) <= 500 else 'MISSED'}")
    print(f"  the log's last line after the last output: median {statistics.median(gaps):.2f} s, "
          f"max {max(gaps):.2f} s; goal 2 s or less: {'met' if max(gaps) <= 2 else 'MISSED'}")


if __name__ == "__main__":
    main()
