#!/usr/bin/env python3
"""The measuring half of window_ping.sh and window_stop.sh, which build the programs, start the
virtual X display (DISPLAY) and the slow share, and make the sources.

  window_bench.py ping ROUNDS PROGRAM PINGER CASE...
      For each round and case, starts PROGRAM with the case's source named REPEAT times on its
      command line while PINGER (netwm_ping) pings its main window every 50 ms, from the moment
      the window is shown until the last conversion has read the whole source and its output
      exists; prints the longest unanswered ping of every run, medians and the maximum.

  window_bench.py stop ROUNDS PROGRAM CASE...
      For each round, case and way of stopping (Escape, the Stop button, the Close button, the
      title bar's close, SIGTERM, SIGINT, SIGHUP), starts PROGRAM converting the case's source,
      with an earlier output beside it, stops it once the progress strip shows, and measures
      when the reading of the source stopped and, for the ways that end the program, when it
      exited and with which status. Afterwards the source's folder must hold exactly what it held
      before (the source and the unchanged earlier output).

A CASE is NAME:SOURCE[:REPEAT[:READ_LOG]]: READ_LOG is the slow share's log, whose reads of the
source give a second measure of when reading stopped. For ping, a CASE of NAME alone is the window
with nothing to convert, pinged for IDLE_SECONDS (4): what the machine allows at the moment.
PING_LOGS=DIR keeps netwm_ping's log of every run there (one line per ping).

For ping, a SOURCE that is a folder is a library: the window is pinged until every .L and .R file
in it has its output and then until its log has shown the last of them (the progress strip goes
away with the command's last report); with CONVERT=PATH (quillon-convert) each round also times
PATH converting the same folder, for the ratio of the two."""
import ctypes
import os
import signal
import statistics
import subprocess
import sys
import threading
import time

TITLE = "Valdren's Impulse Response Conversion"
# Places in the main window's client area: the "Close" button (136,424 75x25) and the "Stop"
# button of the progress strip (246,397 75x23).
CLOSE_BUTTON = (173, 436)
STOP_BUTTON = (283, 408)
# The log (24,160 297x233).
LOG = (24, 160, 297, 233)
# The pings of the first moments after the window shows (seconds) meet its first paint.
SETTLED = 0.2


class XImage(ctypes.Structure):
    """The start of Xlib's XImage: enough to read its pixels as bytes."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class Desk:
    """What a user (or a window manager) does to a window, sent from this process over a
    connection opened beforehand, so that the time it is sent is known to the millisecond
    (starting xdotool or a script takes tens to hundreds of milliseconds on a busy machine):
    real key presses and clicks through the XTEST extension, the title bar's close as the
    WM_DELETE_WINDOW message, and a look at the window's pixels."""

    def __init__(self):
        x11 = ctypes.CDLL("libX11.so.6")
        self.xtest = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(XEvent)]
        x11.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                     ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_int,
                                     ctypes.c_int]
        x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_ulong]
        x11.XGetImage.restype = ctypes.c_void_p
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XGetPixel.restype = ctypes.c_ulong
        x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                 ctypes.c_ulong]
        self.xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                    ctypes.c_ulong]
        self.x11 = x11
        # A window that goes away between two requests must not end this process.
        self.ignore = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
            lambda display, error: 0)
        x11.XSetErrorHandler(self.ignore)
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            sys.exit("cannot open the display")
        self.escape = x11.XKeysymToKeycode(self.display, 0xFF1B)  # XK_Escape
        self.protocols = x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.delete = x11.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)

    def point(self, window, x, y):
        """Moves the pointer over the window's point x,y and gives the window the keyboard."""
        self.x11.XWarpPointer(self.display, 0, window, 0, 0, 0, 0, x, y)
        self.x11.XSetInputFocus(self.display, window, 1, 0)  # RevertToPointerRoot, CurrentTime
        self.x11.XSync(self.display, 0)

    def press_escape(self):
        self.xtest.XTestFakeKeyEvent(self.display, self.escape, 1, 0)
        self.xtest.XTestFakeKeyEvent(self.display, self.escape, 0, 0)
        self.x11.XFlush(self.display)

    def click(self):
        self.xtest.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.xtest.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XFlush(self.display)

    def close(self, window):
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.delete
        self.x11.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.x11.XFlush(self.display)

    def pixels(self, window, x, y, width, height):
        """The window's pixels in a rectangle, as bytes (None when it cannot be read)."""
        image = self.x11.XGetImage(self.display, window, x, y, width, height, 0xFFFFFFFF, 2)
        if not image:
            return None
        header = ctypes.cast(image, ctypes.POINTER(XImage)).contents
        data = ctypes.string_at(header.data, header.bytes_per_line * header.height)
        self.x11.XDestroyImage(image)
        return data

    def darkest(self, window, x, y, width, height):
        """The lowest of the red, green and blue values of the window's pixels in a rectangle."""
        image = self.x11.XGetImage(self.display, window, x, y, width, height, 0xFFFFFFFF, 2)
        if not image:
            return 255
        darkest = 255
        for row in range(height):
            for column in range(width):
                pixel = self.x11.XGetPixel(image, column, row)
                darkest = min(darkest, pixel >> 16 & 255, pixel >> 8 & 255, pixel & 255)
        self.x11.XDestroyImage(image)
        return darkest


class Case:
    def __init__(self, text):
        fields = text.split(":")
        self.name = fields[0]
        self.source = os.path.realpath(fields[1]) if len(fields) > 1 and fields[1] else None
        self.repeat = int(fields[2]) if len(fields) > 2 and fields[2] else 1
        self.read_log = fields[3] if len(fields) > 3 else None
        self.library = None
        if self.source is None:  # the window with nothing to convert
            self.repeat, self.size, self.output, self.folder = 0, 0, None, None
            return
        if os.path.isdir(self.source):  # a library: its .L and .R files
            self.library = sorted(os.path.join(root, name)
                                  for root, _, names in os.walk(self.source) for name in names
                                  if name.lower().endswith((".l", ".r")))
            self.size = sum(os.path.getsize(path) for path in self.library)
            self.output, self.folder = None, self.source
            return
        self.size = os.path.getsize(self.source)
        self.output = self.source + ".16bit.wav"
        self.folder = os.path.dirname(self.source)


def environment():
    env = dict(os.environ)
    for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    return env


def start(program, case, log):
    return subprocess.Popen([program] + [case.source] * case.repeat, env=environment(),
                            stdout=log, stderr=subprocess.STDOUT)


def find_window(timeout=30):
    found = subprocess.run(["timeout", str(timeout), "xdotool", "search", "--sync", "--onlyvisible",
                            "--name", f"^{TITLE}$"], capture_output=True, text=True, check=False)
    if not found.stdout.split():
        sys.exit("the main window did not show")
    return found.stdout.split()[0]


def read_bytes(pid):
    """Bytes the process has read (rchar), or None once it has ended."""
    try:
        with open(f"/proc/{pid}/io", encoding="ascii") as io:
            for line in io:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def source_descriptor(pid, path):
    """The process's descriptor open on `path`, or None."""
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == path:
                    return fd
            except OSError:
                pass
    except OSError:
        pass
    return None


class SourceWatch(threading.Thread):
    """Follows the file position of the process's descriptor on the source every 2 ms: when it
    last moved, and when the descriptor was closed."""

    def __init__(self, pid, path):
        super().__init__(daemon=True)
        self.pid, self.path = pid, path
        self.fd = None
        self.position = -1
        self.moved = None  # monotonic time of the last change of position
        self.closed = None  # monotonic time the descriptor was seen closed
        self.finish = threading.Event()

    def position_now(self):
        try:
            if os.readlink(f"/proc/{self.pid}/fd/{self.fd}") != self.path:
                return None
            with open(f"/proc/{self.pid}/fdinfo/{self.fd}", encoding="ascii") as info:
                return int(info.readline().split()[1])  # "pos:\t<offset>"
        except (OSError, ValueError, IndexError):
            return None

    def run(self):
        while not self.finish.is_set():
            now = time.monotonic()
            if self.fd is None:
                self.fd = source_descriptor(self.pid, self.path)
            elif self.closed is None:
                position = self.position_now()
                if position is None:
                    self.closed = now
                elif position != self.position:
                    self.position, self.moved = position, now
            time.sleep(0.002)


def last_read(read_log, path):
    """Monotonic times (asked, served) of the last read of the source in the slow share's log."""
    if read_log is None:
        return None
    name = "/" + os.path.basename(path)
    last = None
    with open(read_log, encoding="utf-8") as log:
        for line in log:
            fields = line.split()
            if len(fields) >= 6 and fields[2] == "read" and fields[5] == name:
                last = (float(fields[0]), float(fields[1]))
    return last


def stop_process(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        return process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait()


def summary(values, unit="ms"):
    if not values:
        return "no values"
    return (f"median {statistics.median(values):.1f} {unit}, max {max(values):.1f} {unit} "
            f"({len(values)} runs: " + " ".join(f"{v:.0f}" for v in values) + ")")


# --- ping ---------------------------------------------------------------------------------------


def remove_outputs(case):
    for source in case.library or []:
        if os.path.exists(source + ".16bit.wav"):
            os.remove(source + ".16bit.wav")


def still_converting(process, pinging, case, started):
    """Ends the bench when the program has ended, or has not converted within 600 s."""
    if process.poll() is not None:
        pinging.kill()
        sys.exit(f"{case.name}: the program ended with status {process.returncode}")
    if time.monotonic() - started > 600:
        process.kill()
        pinging.kill()
        sys.exit(f"{case.name}: not converted within 600 s")


def library_run(process, pinging, case, started):
    """Waits until every output of the library exists, then until the window's log has caught
    up, and returns both times from the start. The log has caught up when the progress strip
    (shown from 0.3 s after the command is given, before the window shows, until the window has
    shown the command's last report) is not shown, and the log's pixels have stayed the same for
    half a second: its last change is the time returned, whether the strip was seen or the
    conversions were over before the window first showed."""
    desk, window, converted, shown_at = Desk(), None, None, None
    log, changed = None, None
    wall_started = time.time() - (time.monotonic() - started)
    while True:
        still_converting(process, pinging, case, started)
        if window is None:
            window = int(find_window(), 0)
            shown_at = time.monotonic()
        shown = strip_shown(desk, window)
        now = time.monotonic()
        pixels = desk.pixels(window, *LOG)
        if pixels != log:
            log, changed = pixels, now
        if converted is None and all(os.path.exists(s + ".16bit.wav") for s in case.library):
            # When the last output was written (it may be before this look, even before the
            # window showed).
            converted = max(os.stat(s + ".16bit.wav").st_mtime for s in case.library) - wall_started
        if (converted is not None and not shown and now - changed >= 0.5
                and now - shown_at >= 0.5):
            return converted, max(converted, changed - started)
        time.sleep(0.02)


def convert_run(convert, case):
    remove_outputs(case)
    subprocess.run(["sync"], check=True)
    started = time.monotonic()
    subprocess.run([convert, "-q", case.source], check=True)
    return time.monotonic() - started


def ping_run(program, pinger, case, work, round_number):
    if case.output is not None and os.path.exists(case.output):
        os.remove(case.output)
    remove_outputs(case)
    if case.library:
        subprocess.run(["sync"], check=True)
    logs = os.environ.get("PING_LOGS") or work
    ping_log = os.path.join(logs, f"ping-{case.name}-{round_number + 1}.log")
    idle = ["--duration", os.environ.get("IDLE_SECONDS", "4")] if case.source is None else []
    pinging = subprocess.Popen([pinger, "--wait", "30", "--log", ping_log] + idle,
                               env=environment(), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    with open(os.path.join(work, "program.log"), "a", encoding="utf-8") as log:
        started = time.monotonic()
        process = start(program, case, log)
    needed = case.size * case.repeat
    while case.source is None and pinging.poll() is None:
        time.sleep(0.01)
    log_done = None
    if case.library:
        converted, log_done = library_run(process, pinging, case, started)
    while case.source is not None and not case.library:
        still_converting(process, pinging, case, started)
        done = read_bytes(process.pid)
        if (done is not None and done >= needed and os.path.exists(case.output)
                and source_descriptor(process.pid, case.source) is None):
            break
        time.sleep(0.005)
    if not case.library:
        converted = time.monotonic() - started
    if pinging.poll() is None:
        pinging.send_signal(signal.SIGTERM)
    line = pinging.communicate(timeout=10)[0].strip()
    status = stop_process(process)
    if status not in (0, -signal.SIGTERM):  # an earlier build ends on SIGTERM without cleaning up
        sys.exit(f"{case.name}: the program ended with status {status}")
    figures = dict(field.split("=") for field in line.split())
    if "max_ms" not in figures:
        sys.exit(f"{case.name}: no answer from the window: {line}")
    # The longest wait leaving out the window's first moments (its first paint): only the part
    # of each wait after them counts.
    later = [0.0]
    with open(ping_log, encoding="ascii") as pings:
        for sent, waited in (entry.split() for entry in pings):
            if waited != "-":
                answered = float(sent) + float(waited) / 1000
                later.append(max(0.0, answered - max(float(sent), SETTLED)) * 1000)
    figures["later_max_ms"] = f"{max(later):.1f}"
    if log_done is not None:
        figures["log_done_s"] = f"{log_done:.2f}"
        if os.environ.get("CONVERT"):
            figures["convert_s"] = f"{convert_run(os.environ['CONVERT'], case):.2f}"
    return converted, figures


def ping(rounds, program, pinger, cases, work):
    results = {case.name: [] for case in cases}
    for round_number in range(rounds):
        for case in cases:
            converted, figures = ping_run(program, pinger, case, work, round_number)
            results[case.name].append((converted, figures))
            took = "idle" if case.source is None else f"converted in {converted:.2f} s"
            print(f"  round {round_number + 1} {case.name}: {took}; "
                  + " ".join(f"{k}={v}" for k, v in figures.items()), file=sys.stderr)
    met = True
    for case in cases:
        runs = results[case.name]
        longest = [max(float(f["max_ms"]), float(f["pending_ms"])) for _, f in runs]
        medians = [float(f["median_ms"]) for _, f in runs]
        pings = sum(int(f["pings"]) for _, f in runs)
        seconds = statistics.median(c for c, _ in runs)
        if case.source is None:
            print(f"{case.name}: the window with nothing to convert, {pings} pings in {rounds} "
                  "runs")
        elif case.library:
            print(f"{case.name}: a library of {len(case.library)} files "
                  f"({case.size / 1e6:.1f} MB), every output in {seconds:.2f} s (median), "
                  f"{pings} pings in {rounds} runs")
            log_done = statistics.median(float(f["log_done_s"]) for _, f in runs)
            print(f"  the log's last line shown after {log_done:.2f} s (median), "
                  f"{log_done - seconds:.2f} s after the last output")
            if all("convert_s" in f for _, f in runs):
                convert = statistics.median(float(f["convert_s"]) for _, f in runs)
                print(f"  quillon-convert on the same library: {convert:.2f} s (median); the "
                      f"window's whole run {log_done / convert:.2f}x that (goal 1.5x or less)")
        else:
            print(f"{case.name}: {case.size / 1e6:.0f} MB named {case.repeat}x, converted in "
                  f"{seconds:.2f} s (median), {pings} pings in {rounds} runs")
        print(f"  longest unanswered ping: {summary(longest)}")
        later = [max(float(f["later_max_ms"]), float(f["pending_ms"])) for _, f in runs]
        print(f"  the same from {SETTLED} s after the window showed: {summary(later)}")
        print(f"  median ping of each run: median {statistics.median(medians):.1f} ms, "
              f"max {max(medians):.1f} ms")
        ok = max(longest) <= 100
        if case.source is not None:
            met = met and ok
            print(f"  goal 100 ms or less: {'met' if ok else 'MISSED'}")
    return met


# --- stop ---------------------------------------------------------------------------------------

WAYS = ["escape", "stop-button", "close-button", "title-close", "sigterm", "sigint", "sighup"]
ENDS_PROGRAM = {"close-button", "title-close", "sigterm", "sigint", "sighup"}
EARLIER = b"an earlier output, to be kept\n"


def contents(folder):
    return sorted(os.listdir(folder))


def aim(desk, way, window):
    """Gets ready to act: the pointer over the button to press, the keyboard on the window."""
    x, y = CLOSE_BUTTON if way == "close-button" else STOP_BUTTON
    desk.point(window, x, y)


def act(desk, way, process, window):
    if way == "escape":
        desk.press_escape()
    elif way in ("stop-button", "close-button"):
        desk.click()
    elif way == "title-close":
        desk.close(window)
    else:
        process.send_signal({"sigterm": signal.SIGTERM, "sigint": signal.SIGINT,
                             "sighup": signal.SIGHUP}[way])


def strip_shown(desk, window):
    """Whether the progress strip shows: the "Stop" button's text and frame are dark, where the
    check box leaves the window's plain face."""
    return desk.darkest(window, STOP_BUTTON[0] - 30, STOP_BUTTON[1] - 8, 60, 16) < 100


def stop_run(desk, program, case, way, work):
    with open(case.output, "wb") as earlier:
        earlier.write(EARLIER)
    before = contents(case.folder)
    with open(os.path.join(work, "program.log"), "a", encoding="utf-8") as log:
        started = time.monotonic()
        process = start(program, case, log)
    watch = SourceWatch(process.pid, case.source)
    watch.start()
    window = int(find_window(), 0)
    aim(desk, way, window)
    # Stopped once the progress strip shows (the command has run for 0.3 s).
    result = {"way": way}
    while not strip_shown(desk, window) or watch.position <= 0:
        if watch.closed is not None or process.poll() is not None:
            break
        if time.monotonic() - started > 20:
            result["error"] = "the progress strip did not show within 20 s"
            break
        time.sleep(0.01)
    result["strip_ms"] = (time.monotonic() - started) * 1000
    if watch.closed is not None or process.poll() is not None or watch.moved is None:
        result.setdefault("error", "the conversion ended before it was stopped")
    if "error" in result:
        stop_process(process)
        watch.finish.set()
        return result
    during = contents(case.folder)
    result["temporary"] = [n for n in during if n not in before]
    result["position"] = watch.position
    asked = time.monotonic()
    act(desk, way, process, window)
    if way in ENDS_PROGRAM:
        while process.poll() is None and time.monotonic() - asked < 10:
            time.sleep(0.001)
        if process.poll() is None:
            result["exit_ms"] = None
            stop_process(process)
        else:
            result["exit_ms"] = (time.monotonic() - asked) * 1000
        result["status"] = process.returncode
        time.sleep(0.2)
    else:
        time.sleep(1.5)
        result["running"] = process.poll() is None
    watch.finish.set()
    watch.join()
    result["read_ms"] = (watch.moved - asked) * 1000
    result["closed_ms"] = (watch.closed - asked) * 1000 if watch.closed is not None else None
    read = last_read(case.read_log, case.source)
    if read is not None:
        result["share_asked_ms"] = (read[0] - asked) * 1000
        result["share_served_ms"] = (read[1] - asked) * 1000
    after = contents(case.folder)
    with open(case.output, "rb") as kept:
        result["earlier_kept"] = kept.read() == EARLIER
    result["left"] = [n for n in after if n not in before]
    result["missing"] = [n for n in before if n not in after]
    if way not in ENDS_PROGRAM:
        result["status"] = stop_process(process)
    return result


def stop(rounds, program, cases, work, ways):
    desk = Desk()
    results = {(case.name, way): [] for case in cases for way in ways}
    for round_number in range(rounds):
        for case in cases:
            for way in ways:
                result = stop_run(desk, program, case, way, work)
                results[(case.name, way)].append(result)
                print(f"  round {round_number + 1} {case.name}: " +
                      " ".join(f"{k}={v:.0f}" if isinstance(v, float) else f"{k}={v}"
                               for k, v in result.items()), file=sys.stderr)
    met = True
    for case in cases:
        print(f"{case.name}: {case.size / 1e6:.0f} MB source, an earlier output beside it")
        for way in ways:
            runs = results[(case.name, way)]
            good = [r for r in runs if "error" not in r]
            for error in sorted({r["error"] for r in runs if "error" in r}):
                count = sum(1 for r in runs if r.get("error") == error)
                print(f"  {way}: {count} of {len(runs)} runs not measured: {error}")
                met = False
            if not good:
                met = False
                continue
            reads = [r["read_ms"] for r in good]
            strip = statistics.median(r["strip_ms"] for r in good) / 1000
            line = (f"  {way:12} stopped {strip:.2f} s after the start (median), once the strip "
                    f"showed\n  {'':12} reading stopped after {summary(reads)}")
            ok = max(reads) <= 500
            if "share_asked_ms" in good[0]:
                asked = [r["share_asked_ms"] for r in good]
                line += f"; last read asked of the share: max {max(asked):.0f} ms"
            if way in ENDS_PROGRAM:
                exits = [r["exit_ms"] for r in good if r["exit_ms"] is not None]
                statuses = sorted({r["status"] for r in good})
                line += (f"\n  {'':12} exited after {summary(exits)}; status "
                         + ",".join(str(s) for s in statuses))
                ok = ok and len(exits) == len(good) and max(exits) <= 1000 and statuses == [0]
            else:
                ok = ok and all(r["running"] for r in good)
            left = sorted({n for r in good for n in r["left"]})
            missing = sorted({n for r in good for n in r["missing"]})
            kept = all(r["earlier_kept"] for r in good)
            temporaries = sorted({n for r in good for n in r["temporary"]})
            line += (f"\n  {'':12} left behind: {', '.join(left) or 'nothing'}; earlier output "
                     f"{'kept' if kept and not missing else 'LOST'}; temporary names seen while "
                     f"converting: {', '.join(temporaries) or 'none (unnamed file)'}")
            ok = ok and not left and not missing and kept
            met = met and ok
            print(line + f"\n  {'':12} goal: {'met' if ok else 'MISSED'}")
    return met


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    mode, rounds, program = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    work = os.environ.get("WINDOW_BENCH_WORK", "/tmp")
    if mode == "ping":
        cases = [Case(text) for text in sys.argv[5:]]
        met = ping(rounds, program, sys.argv[4], cases, work)
    elif mode == "stop":
        cases = [Case(text) for text in sys.argv[4:]]
        ways = os.environ.get("WAYS", " ".join(WAYS)).split()
        met = stop(rounds, program, cases, work, ways)
    else:
        sys.exit(__doc__)
    print("every goal met" if met else "a goal was MISSED")


if __name__ == "__main__":
    main()
