// x_window.cpp — a plain X11 window of another client, as a screensaver program makes one for
// the program it starts: black, at the top-left corner, its owner taking the pointer's buttons,
// the keys and its structure events (a second client asking for button presses is refused by
// the server). Prints its id in hex once it is mapped, then keeps it until SIGTERM or SIGINT.
// Usage: x_window WIDTH HEIGHT
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace {

volatile sig_atomic_t done = 0;

void on_signal(int) { done = 1; }

}  // namespace

int main(int argc, char** argv) {
    const int w = argc == 3 ? std::atoi(argv[1]) : 0, h = argc == 3 ? std::atoi(argv[2]) : 0;
    if (w <= 0 || h <= 0) {
        std::fprintf(stderr, "usage: x_window WIDTH HEIGHT\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_window: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes a{};
    a.background_pixel = BlackPixel(display, screen);
    a.override_redirect = True;  // no window manager places it: it stays where it is made
    a.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | ExposureMask | StructureNotifyMask;
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    XMapWindow(display, window);
    for (XEvent e;;) {
        XNextEvent(display, &e);
        if (e.type == MapNotify) break;
    }
    std::printf("0x%lx\n", window);
    std::fflush(stdout);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    while (!done) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
        }
        poll(&p, 1, -1);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
