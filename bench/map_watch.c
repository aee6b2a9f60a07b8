/* Starts a program and prints the milliseconds until its first top-level X
 * window is mapped, then ends it. An X event watcher: the map is seen as it
 * happens, not by polling.
 *   bench_map_watch [-t SECONDS] [-c] [-k | -w TEXT] -- PROGRAM ARGS...
 *   -k  leave the program running and print its process id after the time.
 *   -w  stop the clock instead when, after the map, the program's output has
 *       shown a line holding TEXT (e.g. a debug line about its first frame).
 *   -c  print, after the time, the CPU time in ms the program's threads had
 *       used when the clock stopped (from the scheduler: robust under load). */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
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
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1 && format == 32)
        pid = *(long*)data;
    if (data) XFree(data);
    return pid;
}

/* CPU time of a process's live threads, from /proc/PID/task/TID/schedstat (ns on CPU). */
static double cpuMs(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* tasks = opendir(path);
    if (!tasks) return -1;
    double total = 0;
    struct dirent* entry;
    while ((entry = readdir(tasks))) {
        if (entry->d_name[0] == '.') continue;
        char statPath[400];
        snprintf(statPath, sizeof statPath, "%s/%s/schedstat", path, entry->d_name);
        FILE* f = fopen(statPath, "r");
        if (!f) continue;
        unsigned long long ns = 0;
        if (fscanf(f, "%llu", &ns) == 1) total += ns / 1e6;
        fclose(f);
    }
    closedir(tasks);
    return total;
}

static int ignoreErrors(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    return 0;
}

int main(int argc, char** argv) {
    double timeout = 20;
    int keep = 0, cpu = 0;
    const char* waitText = NULL;
    int opt;
    while ((opt = getopt(argc, argv, "t:kw:c")) != -1) {
        if (opt == 't')
            timeout = atof(optarg);
        else if (opt == 'k')
            keep = 1;
        else if (opt == 'w')
            waitText = optarg;
        else if (opt == 'c')
            cpu = 1;
        else
            return 2;
    }
    if (optind >= argc || (keep && waitText)) {
        fprintf(stderr, "usage: %s [-t SECONDS] [-c] [-k | -w TEXT] -- PROGRAM ARGS...\n", argv[0]);
        return 2;
    }
    int out[2] = {-1, -1};
    if (waitText && pipe(out) != 0) return 1;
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
        if (waitText) {
            /* All its output comes to us, to be searched and passed on. */
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            close(out[1]);
        } else {
            /* Our output is the figure alone: the program writes to our stderr. */
            dup2(2, 1);
        }
        execvp(argv[optind], argv + optind);
        perror(argv[optind]);
        _exit(127);
    }
    if (waitText) close(out[1]);
    double mapped = -1, seen = -1, used = -1;
    /* The output seen so far, enough of it to find TEXT across reads. */
    char tail[8192] = "";
    size_t tailLength = 0, textLength = waitText ? strlen(waitText) : 0;
    struct pollfd pfds[2] = {{ConnectionNumber(display), POLLIN, 0}, {out[0], POLLIN, 0}};
    while (mapped < 0 || (waitText && seen < 0)) {
        if (waitText && out[0] >= 0 && (pfds[1].revents & (POLLIN | POLLHUP))) {
            char chunk[4096];
            ssize_t got = read(out[0], chunk, sizeof chunk);
            if (got <= 0) {
                close(out[0]);
                out[0] = pfds[1].fd = -1;
            } else {
                fwrite(chunk, 1, (size_t)got, stderr);
                if (tailLength + (size_t)got >= sizeof tail) {
                    size_t keepBytes = textLength < tailLength ? textLength : tailLength;
                    memmove(tail, tail + tailLength - keepBytes, keepBytes);
                    tailLength = keepBytes;
                }
                size_t take = (size_t)got < sizeof tail - 1 - tailLength ? (size_t)got : sizeof tail - 1 - tailLength;
                memcpy(tail + tailLength, chunk + got - take, take);
                tailLength += take;
                tail[tailLength] = 0;
                if (mapped >= 0 && strstr(tail, waitText)) {
                    seen = nowMs() - start;
                    if (cpu) used = cpuMs(child);
                }
            }
            pfds[1].revents = 0;
        }
        if (mapped >= 0 && seen < 0 && waitText && strstr(tail, waitText)) {
            seen = nowMs() - start;
            if (cpu) used = cpuMs(child);
        }
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify) continue;
            /* Windows of other clients (none expected) are skipped by their process id. */
            long pid = windowPid(display, event.xmap.window);
            if (pid != 0 && pid != child) continue;
            if (event.xmap.override_redirect) continue; /* menus and tooltips, not the window */
            mapped = nowMs() - start;
            if (cpu) used = cpuMs(child);
            /* Text seen before the map counts at the map: a frame needs a window. */
            if (waitText && strstr(tail, waitText)) seen = mapped;
            break;
        }
        if (mapped >= 0 && (!waitText || seen >= 0)) break;
        double left = start + timeout * 1e3 - nowMs();
        int status;
        if (left <= 0 || waitpid(child, &status, WNOHANG) == child) break;
        poll(pfds, waitText ? 2 : 1, left > 100 ? 100 : (int)left);
    }
    if (mapped < 0 || (waitText && seen < 0)) {
        fprintf(stderr, mapped < 0 ? "no window was mapped\n" : "the awaited output did not come\n");
        kill(child, SIGTERM);
        waitpid(child, NULL, 0);
        return 1;
    }
    if (waitText) mapped = seen;
    if (keep) {
        printf("%.1f %d\n", mapped, (int)child);
        return 0;
    }
    if (cpu)
        printf("%.1f %.1f\n", mapped, used);
    else
        printf("%.1f\n", mapped);
    fflush(stdout);
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    return 0;
}
