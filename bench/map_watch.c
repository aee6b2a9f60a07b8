/* Starts a program and prints the milliseconds until its first top-level X
 * window is mapped, then ends it. An X event watcher: the map is seen as it
 * happens, not by polling.
 *   bench_map_watch [-t SECONDS] [-k] -- PROGRAM ARGS...
 *   -k  leave the program running and print its process id after the time. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double nowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* The _NET_WM_PID of a window, or 0 when it has none. */
static long windowPid(Display* display, Window window) {
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        pid = *(long*)data;
    if (data) XFree(data);
    return pid;
}

static int ignoreErrors(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    return 0;
}

int main(int argc, char** argv) {
    double timeout = 20;
    int keep = 0;
    int opt;
    while ((opt = getopt(argc, argv, "t:k")) != -1) {
        if (opt == 't') timeout = atof(optarg);
        else if (opt == 'k') keep = 1;
        else return 2;
    }
    if (optind >= argc) {
        fprintf(stderr, "usage: %s [-t SECONDS] [-k] -- PROGRAM ARGS...\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    Window root = DefaultRootWindow(display);
    /* Top-level windows are children of the root window (no window manager runs). */
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    double start = nowMs();
    pid_t child = fork();
    if (child == 0) {
        close(ConnectionNumber(display));
        /* Our output is the figure alone: the program writes to our stderr. */
        dup2(2, 1);
        execvp(argv[optind], argv + optind);
        perror(argv[optind]);
        _exit(127);
    }
    double mapped = -1;
    struct pollfd pfd = {ConnectionNumber(display), POLLIN, 0};
    while (mapped < 0) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify) continue;
            /* Windows of other clients (none expected) are skipped by their process id. */
            long pid = windowPid(display, event.xmap.window);
            if (pid != 0 && pid != child) continue;
            if (event.xmap.override_redirect) continue; /* menus and tooltips, not the window */
            mapped = nowMs() - start;
            break;
        }
        if (mapped >= 0) break;
        double left = start + timeout * 1e3 - nowMs();
        int status;
        if (left <= 0 || waitpid(child, &status, WNOHANG) == child) break;
        poll(&pfd, 1, left > 100 ? 100 : (int)left);
    }
    if (mapped < 0) {
        fprintf(stderr, "no window was mapped\n");
        kill(child, SIGTERM);
        waitpid(child, NULL, 0);
        return 1;
    }
    if (keep) {
        printf("%.1f %d\n", mapped, (int)child);
        return 0;
    }
    printf("%.1f\n", mapped);
    fflush(stdout);
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    return 0;
}
