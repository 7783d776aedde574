// netwm_ping [--window ID | --name TITLE] [--interval MS] [--duration SECONDS] [--wait SECONDS]
//            [--log FILE]
// Asks an X11 window whether it still answers, as a window manager does before it calls a window
// "not responding": sends it _NET_WM_PING every interval (50 ms), one ping in flight at a time,
// and reads the answers, which the window sends back to the root window. Runs until SIGTERM or
// SIGINT, the duration, or the window's end; then prints one line:
//   pings=N answered=N median_ms=M p99_ms=M max_ms=M max_at_s=S over_100ms=N pending_ms=M
// max_ms is the longest time a ping waited for its answer, sent S seconds after the first ping;
// pending_ms is how long the last ping
// had waited without an answer when the run ended (0 when it was answered); both count towards
// the window's longest silence, which is the larger of the two.
// The window is found by its WM_NAME (default: the main window's caption) once it is shown, or
// given by its id. --log FILE writes one line per ping: seconds since the first ping, then the
// milliseconds it waited (or "-" when unanswered).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t stop_requested = 0;

void RequestStop(int) {
    stop_requested = 1;
}

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// X errors (a window that went away between two requests) must not end the program.
int x_errors = 0;
int CountError(Display *, XErrorEvent *) {
    ++x_errors;
    return 0;
}

bool NameIs(Display *display, Window window, const std::string &title) {
    char *name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr)
        return false;
    const bool same = title == name;
    XFree(name);
    return same;
}

bool Viewable(Display *display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// The first shown window below the root (depth first) whose WM_NAME is the title.
Window FindWindow(Display *display, Window parent, const std::string &title) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned i = count; i-- > 0 && found == 0;) { // topmost first
        if (NameIs(display, children[i], title) && Viewable(display, children[i]))
            found = children[i];
        else
            found = FindWindow(display, children[i], title);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

bool Advertises(Display *display, Window window, Atom protocol) {
    Atom *protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) == 0)
        return false;
    const bool found = std::find(protocols, protocols + count, protocol) != protocols + count;
    XFree(protocols);
    return found;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    if (fraction == 0.5 && values.size() % 2 == 0)
        return (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

int Usage() {
    std::fprintf(stderr, "usage: netwm_ping [--window ID | --name TITLE] [--interval MS] "
                         "[--duration SECONDS] [--wait SECONDS] [--log FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string title = "Valdren's Impulse Response Conversion";
    Window window = 0;
    double interval = 0.050, duration = 0, wait = 20;
    const char *log_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const char *value = argv[++i];
        if (option == "--window")
            window = static_cast<Window>(std::strtoul(value, nullptr, 0));
        else if (option == "--name")
            title = value;
        else if (option == "--interval")
            interval = std::atof(value) / 1000;
        else if (option == "--duration")
            duration = std::atof(value);
        else if (option == "--wait")
            wait = std::atof(value);
        else if (option == "--log")
            log_path = value;
        else
            return Usage();
    }
    if (interval <= 0)
        return Usage();

    struct sigaction action {};
    action.sa_handler = RequestStop; // no SA_RESTART: poll() returns at once
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "netwm_ping: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(CountError);
    const Window root = DefaultRootWindow(display);
    const Atom wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom net_wm_ping = XInternAtom(display, "_NET_WM_PING", False);

    const double wait_end = Now() + wait;
    while (window == 0 && stop_requested == 0) {
        window = FindWindow(display, root, title);
        if (window == 0) {
            if (Now() > wait_end) {
                std::fprintf(stderr, "netwm_ping: no window named \"%s\" within %g s\n",
                             title.c_str(), wait);
                return 1;
            }
            usleep(10000);
        }
    }
    if (window == 0)
        return 1;
    if (!Advertises(display, window, net_wm_ping)) {
        std::fprintf(stderr, "netwm_ping: window 0x%lx does not take _NET_WM_PING\n", window);
        return 1;
    }
    // The answer is sent to the root window for the window manager (with SubstructureRedirect
    // and SubstructureNotify, or StructureNotify, by toolkit); without a window manager these
    // notify masks receive it too. Redirection is left alone: it would make this a window
    // manager that must map every window.
    XSelectInput(display, root, SubstructureNotifyMask | StructureNotifyMask);
    XSelectInput(display, window, StructureNotifyMask);
    XSync(display, False);
    std::fprintf(stderr, "netwm_ping: pinging window 0x%lx\n", window);

    std::FILE *log = log_path != nullptr ? std::fopen(log_path, "w") : nullptr;
    std::vector<double> waits;
    double longest_at = 0;
    const double first = Now();
    const double end = duration > 0 ? first + duration : 0;
    double next = first, sent = 0;
    long stamp = 0, in_flight = 0; // the timestamp of the ping awaiting its answer, or 0
    bool gone = false;
    while (stop_requested == 0 && !gone) {
        double now = Now();
        if (end > 0 && now >= end)
            break;
        if (in_flight == 0 && now >= next) {
            // A window manager's timestamp; it only has to come back unchanged.
            stamp = std::max(stamp + 1, static_cast<long>((now - first) * 1000) + 1);
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = wm_protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(net_wm_ping);
            event.xclient.data.l[1] = stamp;
            event.xclient.data.l[2] = static_cast<long>(window);
            XSendEvent(display, window, False, NoEventMask, &event);
            XFlush(display);
            in_flight = stamp;
            sent = now;
            while (next <= now)
                next += interval;
        }
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
                gone = true;
            } else if (event.type == ClientMessage && event.xclient.window == root &&
                       event.xclient.message_type == wm_protocols &&
                       static_cast<Atom>(event.xclient.data.l[0]) == net_wm_ping &&
                       static_cast<Window>(event.xclient.data.l[2]) == window &&
                       event.xclient.data.l[1] == in_flight && in_flight != 0) {
                const double waited = Now() - sent;
                if (waits.empty() || waited * 1000 > *std::max_element(waits.begin(), waits.end()))
                    longest_at = sent - first;
                waits.push_back(waited * 1000);
                if (log != nullptr)
                    std::fprintf(log, "%.3f %.3f\n", sent - first, waited * 1000);
                in_flight = 0;
            }
        }
        if (gone)
            break;
        now = Now();
        double until = in_flight != 0 ? now + interval : next;
        if (end > 0)
            until = std::min(until, end);
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        const int timeout = std::max(0, static_cast<int>((until - now) * 1000 + 0.999));
        if (poll(&descriptor, 1, timeout) < 0 && errno != EINTR)
            break;
    }
    const double pending = in_flight != 0 ? (Now() - sent) * 1000 : 0;
    if (log != nullptr) {
        if (in_flight != 0)
            std::fprintf(log, "%.3f -\n", sent - first);
        std::fclose(log);
    }
    const long pings = static_cast<long>(waits.size()) + (in_flight != 0 ? 1 : 0);
    const double longest = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
    const long over = std::count_if(waits.begin(), waits.end(), [](double w) { return w > 100; }) +
                      (pending > 100 ? 1 : 0);
    std::printf("pings=%ld answered=%zu median_ms=%.1f p99_ms=%.1f max_ms=%.1f max_at_s=%.2f "
                "over_100ms=%ld pending_ms=%.1f%s\n",
                pings, waits.size(), Percentile(waits, 0.5), Percentile(waits, 0.99), longest,
                longest_at, over, pending, gone ? " window_gone=1" : "");
    std::fflush(stdout);
    XCloseDisplay(display);
    return waits.empty() ? 1 : 0;
}
