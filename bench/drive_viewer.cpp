// drive_viewer: runs one viewer (ours or a peer) on the X display and measures it from outside,
// the same way for every viewer: time from process start to a settled screen and to the first
// picture that shows most of what the settled one draws, frame time from
// buffer swaps while a real drag turns the view, the time of a screenshot request, and the peak
// resident memory of the viewer's processes. With --run-only it times a command that ends by
// itself (wall time and peak memory). Prints key=value lines on standard output.
// Relies on the swap_clock library being preloaded into the viewer (the caller sets LD_PRELOAD;
// this program sets BENCH_SWAP_LOG) and on XTest for input. Knows nothing of any one viewer:
// window name, drag point, view size and screenshot request come from the command line.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace {

struct DriveOptions {
    std::string window;           // Part of the window's name
    double settle = 1.0;          // Seconds without a change on screen and with the CPU idle
    double timeout = 300.0;       // Seconds for any one phase
    int view_w = 0, view_h = 0;   // Resize so that the view (window less its right panel) is this
    int drag_x = -1, drag_y = -1; // Drag point relative to the window's top-left corner
    int frames = 100;             // Frame intervals to take the median of
    std::string shot_key;         // Key that asks for a screenshot
    std::string shot_stdin;       // Or a line written to the viewer's standard input
    std::string shot_line;        // Console text that says the screenshot is written
    std::string log;              // Where the viewer's console output is copied
    std::string preload;          // LD_PRELOAD of the viewer: the swap clock and any shim
    bool run_only = false;
    std::vector<char *> command;
};

// Pixels that must differ between two polls for the screen to count as changed: more than a
// blinking text cursor.
constexpr long DRIVE_CHANGED_PIXELS = 200;
// CPU use of the viewer, in cores, below which it counts as idle.
constexpr double DRIVE_IDLE_CORES = 0.3;
constexpr int DRIVE_POLL_US = 15000;
constexpr int DRIVE_MOTION_US = 2000;  // Between two motion events of the drag
constexpr int DRIVE_DRAG_STEP = 2;     // Pixels per motion event
constexpr int DRIVE_DRAG_SPAN = 100;   // The pointer moves this far either side of the drag point
constexpr int DRIVE_SKIPPED_SWAPS = 5; // Swaps at the start of a drag that are not counted

double drive_now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

// ---- The viewer's processes: one process group, its console on a pipe

struct Viewer {
    pid_t pid = -1; // Leader of the viewer's process group
    int out = -1;   // Its standard output and error, non-blocking
    int in = -1;    // Its standard input
    std::string swap_log;
    std::string pending; // Console text after the last complete line
    std::vector<std::pair<double, std::string>> lines;
    FILE *copy = nullptr;
    std::vector<int> group;    // Its processes, as last listed
    double group_time = -1;    // When they were listed
    std::map<int, double> cpu; // Processor seconds of every process seen in the group
};

bool drive_start(Viewer *v, const DriveOptions &o) {
    char pattern[] = "/tmp/drive-viewer-swaps-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) return false;
    close(fd);
    v->swap_log = pattern;
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return false;
    v->pid = fork();
    if (v->pid == 0) {
        setpgid(0, 0);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[1]);
        close(out[0]);
        setenv("BENCH_SWAP_LOG", v->swap_log.c_str(), 1);
        if (!o.preload.empty()) setenv("LD_PRELOAD", o.preload.c_str(), 1);
        execvp(o.command[0], o.command.data());
        _exit(127);
    }
    setpgid(v->pid, v->pid);
    close(in[0]);
    close(out[1]);
    v->out = out[0];
    v->in = in[1];
    fcntl(v->out, F_SETFL, O_NONBLOCK);
    if (!o.log.empty()) v->copy = fopen(o.log.c_str(), "w");
    return v->pid > 0;
}

// Reads what the viewer printed since the last call, timing each complete line.
void drive_read_console(Viewer *v) {
    char buffer[4096];
    for (ssize_t n; (n = read(v->out, buffer, sizeof buffer)) > 0;) {
        if (v->copy) fwrite(buffer, 1, (size_t)n, v->copy);
        v->pending.append(buffer, (size_t)n);
        for (size_t end; (end = v->pending.find('\n')) != std::string::npos;) {
            v->lines.emplace_back(drive_now(), v->pending.substr(0, end));
            v->pending.erase(0, end + 1);
        }
    }
}

bool drive_alive(const Viewer &v) {
    return kill(v.pid, 0) == 0 && waitpid(v.pid, nullptr, WNOHANG) == 0;
}

// A file of /proc/<pid>/, whole; empty when the process has gone, even mid-read (a stream
// would throw then: a read of an ended process's file fails with "No such process").
static std::string drive_proc_file(int pid, const char *name) {
    std::string path = "/proc/" + std::to_string(pid) + "/" + name, text;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, (size_t)n);
    close(fd);
    return text;
}

constexpr double DRIVE_GROUP_REFRESH = 0.5; // Seconds between two listings of the group

// The ids of the processes in the viewer's group, from /proc, listed anew twice a second.
const std::vector<int> &drive_group(Viewer &v) {
    if (v.group_time >= 0 && drive_now() - v.group_time < DRIVE_GROUP_REFRESH) return v.group;
    v.group_time = drive_now();
    std::vector<int> &pids = v.group;
    pids.clear();
    DIR *proc = opendir("/proc");
    if (!proc) return pids;
    for (dirent *e; (e = readdir(proc));) {
        int pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::string text = drive_proc_file(pid, "stat");
        size_t close_paren = text.rfind(')');
        if (close_paren == std::string::npos) continue;
        std::istringstream fields(text.substr(close_paren + 2));
        std::string state;
        int ppid = 0, pgrp = 0;
        fields >> state >> ppid >> pgrp;
        if (pgrp == v.pid) pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}

// Processor seconds used so far by the group's processes (user and system). A process that
// a listing missed, or that has ended, keeps its last reading, so the sum never goes down.
double drive_cpu_seconds(Viewer &v) {
    for (int pid : drive_group(v)) {
        std::string text = drive_proc_file(pid, "stat");
        size_t close_paren = text.rfind(')');
        if (close_paren == std::string::npos) continue;
        std::istringstream fields(text.substr(close_paren + 2));
        std::string skip;
        unsigned long long utime = 0, stime = 0;
        for (int k = 3; k <= 13; k++)
            fields >> skip; // Fields 3 to 13
        if (fields >> utime >> stime) {
            double seconds = (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
            v.cpu[pid] = std::max(v.cpu[pid], seconds);
        }
    }
    double total = 0;
    for (auto &entry : v.cpu)
        total += entry.second;
    return total;
}

// The group's peak resident memory in MiB: the sum of every process's high-water mark.
double drive_peak_mib(Viewer &v) {
    v.group_time = -1;
    double kib = 0;
    for (int pid : drive_group(v)) {
        std::istringstream status(drive_proc_file(pid, "status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) kib += atof(line.c_str() + 6);
    }
    return kib / 1024.0;
}

void drive_stop(Viewer *v) {
    kill(-v->pid, SIGTERM);
    double deadline = drive_now() + 3.0;
    while (drive_now() < deadline && waitpid(v->pid, nullptr, WNOHANG) == 0)
        usleep(10000);
    kill(-v->pid, SIGKILL);
    waitpid(v->pid, nullptr, 0);
    if (v->copy) fclose(v->copy);
    unlink(v->swap_log.c_str());
}

struct Swap {
    double time;   // Seconds, on the monotonic clock
    double waited; // Seconds the swapping thread waited for events since its previous swap
};

// Swaps after `since` of the drawable that swapped most often since then.
std::vector<Swap> drive_swaps_since(const Viewer &v, double since) {
    std::map<unsigned long, std::vector<Swap>> by_drawable;
    std::ifstream log(v.swap_log);
    long long ns, waited_ns;
    unsigned long drawable;
    while (log >> ns >> drawable >> waited_ns)
        if (ns * 1e-9 > since) by_drawable[drawable].push_back({ns * 1e-9, waited_ns * 1e-9});
    std::vector<Swap> most;
    for (auto &entry : by_drawable)
        if (entry.second.size() > most.size()) most = entry.second;
    return most;
}

// ---- The window on the X display

struct Box {
    Window window = 0;
    int x = 0, y = 0, w = 0, h = 0; // On the root window
};

// The largest viewable window whose name contains `name`, searched from `parent` down.
void drive_find(Display *d, Window parent, const std::string &name, Box *best) {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, parent, &root, &up, &children, &count)) return;
    for (unsigned i = 0; i < count; i++) {
        XWindowAttributes a;
        char *title = nullptr;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
            XFetchName(d, children[i], &title) && title) {
            if (strstr(title, name.c_str()) && a.width * a.height > best->w * best->h) {
                Window child;
                best->window = children[i];
                XTranslateCoordinates(d, children[i], DefaultRootWindow(d), 0, 0, &best->x,
                                      &best->y, &child);
                best->w = a.width;
                best->h = a.height;
            }
        }
        if (title) XFree(title);
        drive_find(d, children[i], name, best);
    }
    if (children) XFree(children);
}

Box drive_window(Display *d, const std::string &name) {
    Box box;
    drive_find(d, DefaultRootWindow(d), name, &box);
    return box;
}

// Pixels of the window's area on the screen, as the server sends them (32 bits each on a
// 24-bit screen).
std::vector<uint32_t> drive_capture(Display *d, const Box &box) {
    std::vector<uint32_t> pixels;
    // Only the part on the screen can be read (a window may start at -1, -1).
    int x0 = std::max(box.x, 0), y0 = std::max(box.y, 0);
    int x1 = std::min(box.x + box.w, DisplayWidth(d, DefaultScreen(d)));
    int y1 = std::min(box.y + box.h, DisplayHeight(d, DefaultScreen(d)));
    if (x1 <= x0 || y1 <= y0) return pixels;
    int w = x1 - x0, h = y1 - y0;
    XImage *image =
        XGetImage(d, DefaultRootWindow(d), x0, y0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!image) return pixels;
    if (image->bits_per_pixel == 32) {
        pixels.resize((size_t)w * h);
        for (int y = 0; y < h; y++)
            memcpy(&pixels[(size_t)y * w], image->data + (size_t)y * image->bytes_per_line,
                   (size_t)w * 4);
    }
    XDestroyImage(image);
    return pixels;
}

long drive_difference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    if (a.size() != b.size()) return (long)std::max(a.size(), b.size());
    long n = 0;
    for (size_t i = 0; i < a.size(); i++)
        n += a[i] != b[i];
    return n;
}

// One changed picture while settling: its time and every DRIVE_SHOT_STEP-th pixel of every
// DRIVE_SHOT_STEP-th row.
struct DriveShot {
    double t;
    std::vector<uint32_t> pixels;
};
constexpr int DRIVE_SHOT_STEP = 4;
constexpr size_t DRIVE_SHOTS_MOST = 400;
constexpr double DRIVE_PICTURE_SHARE = 0.9;

std::vector<uint32_t> drive_subsample(const std::vector<uint32_t> &pixels, const Box &box) {
    std::vector<uint32_t> few;
    int w = std::min(box.w, (int)pixels.size() / std::max(box.h, 1));
    for (int y = 0; w > 0 && y < box.h; y += DRIVE_SHOT_STEP)
        for (int x = 0; x < w; x += DRIVE_SHOT_STEP)
            if ((size_t)y * w + x < pixels.size())
                few.push_back(pixels[(size_t)y * w + x] & 0xffffff);
    return few;
}

// The first picture among the changes: the first one that shows, in their final colour's place,
// most of the pixels that the settled picture draws apart from its background (its most
// frequent colour), neither as background nor as black (a window not drawn yet). A picture
// that only its shading tells from the settled one (occlusion arriving later) counts.
double drive_first_picture(const std::vector<DriveShot> &shots) {
    if (shots.empty()) return -1;
    const std::vector<uint32_t> &final = shots.back().pixels;
    std::map<uint32_t, long> counts;
    for (uint32_t p : final)
        counts[p]++;
    uint32_t background = 0;
    long most = -1;
    for (const auto &c : counts)
        if (c.second > most) background = c.first, most = c.second;
    std::vector<size_t> drawn;
    for (size_t i = 0; i < final.size(); i++)
        if (final[i] != background) drawn.push_back(i);
    for (const DriveShot &shot : shots) {
        if (shot.pixels.size() != final.size()) continue;
        long shown = 0;
        for (size_t i : drawn)
            shown += shot.pixels[i] != background && shot.pixels[i] != 0;
        if (shown >= DRIVE_PICTURE_SHARE * drawn.size()) return shot.t;
    }
    return shots.back().t;
}

// Waits until the window has shown a change and then neither changed nor kept the viewer busy
// for the settle time. Returns the time of the last change, or a negative value when the
// viewer ended or the timeout passed first. With `shots`, keeps each changed picture.
double drive_settle(Display *d, Viewer *v, const DriveOptions &o, Box *box,
                    std::vector<DriveShot> *shots = nullptr) {
    double deadline = drive_now() + o.timeout, last_change = -1;
    std::vector<uint32_t> previous;
    std::vector<std::pair<double, double>> cpu; // (time, processor seconds) of each poll
    while (drive_now() < deadline && drive_alive(*v)) {
        drive_read_console(v);
        Box now = drive_window(d, o.window);
        double t = drive_now();
        cpu.emplace_back(t, drive_cpu_seconds(*v));
        if (now.window) {
            std::vector<uint32_t> pixels = drive_capture(d, now);
            bool moved = now.x != box->x || now.y != box->y || now.w != box->w || now.h != box->h;
            if (moved || drive_difference(pixels, previous) > DRIVE_CHANGED_PIXELS) {
                last_change = t;
                if (shots && shots->size() < DRIVE_SHOTS_MOST)
                    shots->push_back({t, drive_subsample(pixels, now)});
            }
            previous.swap(pixels);
            *box = now;
        }
        while (cpu.size() > 1 && cpu[1].first <= t - o.settle)
            cpu.erase(cpu.begin());
        bool window_full = cpu.front().first <= t - o.settle * 0.95;
        double busy = (cpu.back().second - cpu.front().second) / (t - cpu.front().first + 1e-9);
        if (last_change > 0 && t - last_change >= o.settle && window_full &&
            busy < DRIVE_IDLE_CORES)
            return last_change;
        usleep(DRIVE_POLL_US);
    }
    return -1;
}

// Resizes the window so that the area left of its right-docked child windows (a control
// panel) is view_w x view_h.
void drive_resize_view(Display *d, const Box &box, int view_w, int view_h) {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    int panel = 0;
    if (XQueryTree(d, box.window, &root, &up, &children, &count)) {
        for (unsigned i = 0; i < count; i++) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.x > 0)
                panel = std::max(panel, box.w - a.x);
        }
        if (children) XFree(children);
    }
    XResizeWindow(d, box.window, (unsigned)(view_w + panel), (unsigned)view_h);
    XFlush(d);
}

struct DragFigures {
    double busy_ms = -1;     // Median of interval less waiting: the time spent on a frame
    double interval_ms = -1; // Median time from swap to swap
    int frames = 0;          // Intervals behind the medians
};

// Holds the left button at the drag point and moves the pointer back and forth until the
// viewer has swapped enough frames. The medians stay negative when too few frames came.
DragFigures drive_drag(Display *d, Viewer *v, const DriveOptions &o, const Box &box) {
    int x0 = box.x + o.drag_x, y0 = box.y + o.drag_y, offset = 0, step = DRIVE_DRAG_STEP;
    XTestFakeMotionEvent(d, -1, x0, y0, 0);
    XFlush(d);
    usleep(100000);
    double start = drive_now(), deadline = start + o.timeout;
    XTestFakeButtonEvent(d, 1, True, 0);
    XFlush(d);
    std::vector<Swap> swaps;
    for (int k = 0; drive_now() < deadline && drive_alive(*v); k++) {
        if (offset + step > DRIVE_DRAG_SPAN || offset + step < -DRIVE_DRAG_SPAN) step = -step;
        offset += step;
        XTestFakeMotionEvent(d, -1, x0 + offset, y0, 0);
        XFlush(d);
        usleep(DRIVE_MOTION_US);
        if (k % 50 == 0) {
            drive_read_console(v);
            swaps = drive_swaps_since(*v, start);
            if ((int)swaps.size() > o.frames + DRIVE_SKIPPED_SWAPS) break;
        }
    }
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    std::vector<double> busy, intervals;
    for (size_t i = DRIVE_SKIPPED_SWAPS + 1; i < swaps.size(); i++) {
        double interval = swaps[i].time - swaps[i - 1].time;
        intervals.push_back(1000.0 * interval);
        busy.push_back(1000.0 * std::max(0.0, interval - swaps[i].waited));
    }
    DragFigures figures;
    figures.frames = (int)intervals.size();
    if (figures.frames >= o.frames) {
        figures.busy_ms = bench_median(busy);
        figures.interval_ms = bench_median(intervals);
    }
    return figures;
}

// Asks for a screenshot and waits for its console line. Returns the seconds from the request
// to the line, and in *after_swap the part after the last buffer swap before the line (the
// read-back and the writing, when the capture frame swaps before it saves); negative values
// when the line did not come or no swap was seen.
double drive_screenshot(Display *d, Viewer *v, const DriveOptions &o, const Box &box,
                        double *after_swap) {
    *after_swap = -1;
    drive_read_console(v);
    size_t seen = v->lines.size();
    double start = drive_now();
    if (!o.shot_key.empty()) {
        XSetInputFocus(d, box.window, RevertToPointerRoot, CurrentTime);
        KeyCode key = XKeysymToKeycode(d, XStringToKeysym(o.shot_key.c_str()));
        XTestFakeKeyEvent(d, key, True, 0);
        XTestFakeKeyEvent(d, key, False, 0);
        XFlush(d);
    } else {
        std::string line = o.shot_stdin + "\n";
        if (write(v->in, line.data(), line.size()) != (ssize_t)line.size()) return -1;
    }
    double deadline = start + o.timeout;
    while (drive_now() < deadline && drive_alive(*v)) {
        drive_read_console(v);
        for (size_t i = seen; i < v->lines.size(); i++) {
            if (v->lines[i].second.find(o.shot_line) == std::string::npos) continue;
            double done = v->lines[i].first;
            std::vector<Swap> swaps = drive_swaps_since(*v, start);
            if (!swaps.empty() && swaps.back().time < done) *after_swap = done - swaps.back().time;
            return done - start;
        }
        usleep(1000);
    }
    return -1;
}

// ---- Whole runs

int drive_run_only(const DriveOptions &o) {
    double start = drive_now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(o.command[0], o.command.data());
        _exit(127);
    }
    int status = 0;
    rusage usage = {};
    // The usage of a waited-for child includes the descendants it waited for.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 1;
    printf("wall_s=%.4f\npeak_mb=%.1f\nstatus=%d\n", drive_now() - start, usage.ru_maxrss / 1024.0,
           WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}

// Windows come and go between a query and the next request; such errors are no reason to end
// (and leave the viewer running).
int drive_ignore_x_error(Display *, XErrorEvent *) {
    return 0;
}

int drive_viewer(const DriveOptions &o) {
    XSetErrorHandler(drive_ignore_x_error);
    Display *d = XOpenDisplay(nullptr);
    int event, error, major, minor;
    if (!d || !XTestQueryExtension(d, &event, &error, &major, &minor)) {
        fprintf(stderr, "drive_viewer: no X display with XTest\n");
        return 1;
    }
    Viewer v;
    double start = drive_now();
    if (!drive_start(&v, o)) return 1;
    Box box;
    std::vector<DriveShot> shots;
    double first = drive_settle(d, &v, o, &box, &shots);
    if (first < 0) {
        fprintf(stderr, "drive_viewer: %s did not settle\n", o.command[0]);
        drive_stop(&v);
        return 1;
    }
    printf("first_frame_s=%.3f\nwindow=%dx%d\n", first - start, box.w, box.h);
    // The settled first frame is the finished picture, occlusion and all where there is one.
    printf("first_picture_s=%.3f\nocclusion_complete_s=%.3f\n", drive_first_picture(shots) - start,
           first - start);
    if (o.view_w > 0) {
        drive_resize_view(d, box, o.view_w, o.view_h);
        if (drive_settle(d, &v, o, &box) < 0) fprintf(stderr, "drive_viewer: no resized frame\n");
        printf("resized_window=%dx%d\n", box.w, box.h);
    }
    if (o.drag_x >= 0) {
        DragFigures drag = drive_drag(d, &v, o, box);
        printf("frame_ms=%.2f\ninterval_ms=%.2f\nframes=%d\n", drag.busy_ms, drag.interval_ms,
               drag.frames);
        drive_settle(d, &v, o, &box);
    }
    printf("peak_mb=%.1f\n", drive_peak_mib(v));
    if (!o.shot_line.empty()) {
        double after_swap = -1;
        double shot = drive_screenshot(d, &v, o, box, &after_swap);
        printf("shot_s=%.3f\nshot_after_swap_s=%.3f\n", shot, after_swap);
        printf("peak_with_shot_mb=%.1f\n", drive_peak_mib(v));
    }
    fflush(stdout);
    drive_stop(&v);
    XCloseDisplay(d);
    return 0;
}

void drive_usage() {
    fprintf(stderr,
            "Usage: drive_viewer --window NAME [--settle S] [--timeout S] [--view WxH]\n"
            "         [--drag X,Y [--frames N]] [--shot-key KEY | --shot-stdin TEXT]\n"
            "         [--shot-line TEXT] [--log FILE] [--preload LIBS] -- command [args...]\n"
            "       drive_viewer --run-only -- command [args...]\n");
}

bool drive_parse(int argc, char **argv, DriveOptions *o) {
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; i++) {
        std::string flag = argv[i];
        if (flag == "--run-only") {
            o->run_only = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char *value = argv[++i];
        if (flag == "--window")
            o->window = value;
        else if (flag == "--settle")
            o->settle = atof(value);
        else if (flag == "--timeout")
            o->timeout = atof(value);
        else if (flag == "--view")
            sscanf(value, "%dx%d", &o->view_w, &o->view_h);
        else if (flag == "--drag")
            sscanf(value, "%d,%d", &o->drag_x, &o->drag_y);
        else if (flag == "--frames")
            o->frames = atoi(value);
        else if (flag == "--shot-key")
            o->shot_key = value;
        else if (flag == "--shot-stdin")
            o->shot_stdin = value;
        else if (flag == "--shot-line")
            o->shot_line = value;
        else if (flag == "--log")
            o->log = value;
        else if (flag == "--preload")
            o->preload = value;
        else
            return false;
    }
    for (i++; i < argc; i++)
        o->command.push_back(argv[i]);
    o->command.push_back(nullptr);
    return o->command.size() > 1 && (o->run_only || !o->window.empty());
}

} // namespace

int main(int argc, char **argv) {
    DriveOptions o;
    if (!drive_parse(argc, argv, &o)) {
        drive_usage();
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    return o.run_only ? drive_run_only(o) : drive_viewer(o);
}
