// test_support: temporary fixtures, record formatting and running the real binary.
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// The folder of this test process, removed when it ends; a forked death-test child shares the
// name but leaves the folder to the process that made it.
static std::string support_dir_made;
static pid_t support_dir_owner = 0;

static void support_remove_temp_dir() {
    if (getpid() != support_dir_owner) return;
    // The error_code overload reports a failed removal instead of throwing, which would terminate
    // the program in an exit handler.
    std::error_code ignored;
    std::filesystem::remove_all(support_dir_made, ignored);
}

// The folder is made on first use and kept for the process, so the exit handler is registered
// once. mkdtemp writes the final name into pattern, which therefore has to be a modifiable array.
static const std::string &support_temp_dir() {
    if (support_dir_made.empty()) {
        char pattern[] = "/tmp/molvane-test-XXXXXX";
        const char *made = mkdtemp(pattern);
        if (!made) abort();
        support_dir_made = made;
        support_dir_owner = getpid();
        atexit(support_remove_temp_dir);
    }
    return support_dir_made;
}

std::string support_write_file(const std::string &name, const std::string &content) {
    std::string path = support_temp_dir() + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, so the content is flushed and
    // the file closed before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string support_temp_path(const std::string &name) {
    return support_temp_dir() + "/" + name;
}

std::string support_make_dir(const std::string &name) {
    std::string path = support_temp_dir() + "/" + name;
    // A directory that exists already is kept, so repeated calls with one name share it and its
    // files.
    mkdir(path.c_str(), 0755);
    return path;
}

// Copies the binary by itself into a folder under the temporary one. The copy is made once and
// later calls find it with stat; chmod is needed because a stream creates files without execute
// permission.
std::string support_lone_molvane() {
    std::string copy = support_make_dir("bin") + "/molvane";
    struct stat st;
    if (stat(copy.c_str(), &st) != 0) {
        std::ifstream in(std::string(MOLVANE_BINARY_DIR) + "/molvane", std::ios::binary);
        std::ofstream(copy, std::ios::binary) << in.rdbuf();
        chmod(copy.c_str(), 0755);
    }
    return copy;
}

std::string support_read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    ss << in.rdbuf();
    return ss.str();
}

std::string support_atom_line(int serial, const char *name, const char *resName, char chain,
                              int resSeq, float x, float y, float z, const char *element) {
    char line[96];
    // Precisions such as %-4.4s cut as well as pad, so a long name cannot push the coordinates
    // from their fixed columns, where x starts at offset 30. Numbers are not cut and must fit
    // their widths.
    snprintf(line, sizeof line,
             "ATOM  %5d %-4.4s %3.3s %c%4d    %8.3f%8.3f%8.3f  1.00 20.00          %2.2s  \n",
             serial, name, resName, chain, resSeq, x, y, z, element);
    return line;
}

std::string support_master_line(int helices, int sheets, int coords, int seqres) {
    char line[96];
    snprintf(line, sizeof line,
             "MASTER        0    0    0%5d%5d    0    0    0%5d    0    0%5d          \n", helices,
             sheets, coords, seqres);
    return line;
}

std::string support_helix_line(char initChain, int initSeq, char endChain, int endSeq,
                               int helixClass) {
    char line[96];
    snprintf(line, sizeof line,
             "HELIX    1   1 ALA %c %4d  ALA %c %4d %2d                                  10    \n",
             initChain, initSeq, endChain, endSeq, helixClass);
    return line;
}

void support_stdout_to_stderr() {
    // Text still in stdio's buffer would otherwise come out after the switch and land on standard
    // error.
    fflush(stdout);
    dup2(2, 1);
}

SupportRun support_run_molvane(const std::vector<std::string> &args, unsigned time_bound_seconds) {
    // The binary connects to the shared display of the test run, if any, while this holds it.
    const char *shared = getenv("DISPLAY");
    // An open connection keeps a server from resetting when the binary, perhaps its last other
    // client, leaves. Without DISPLAY nothing is held, and the release accepts null.
    Display *held = shared && *shared ? support_hold_display() : nullptr;
    std::string out_path = support_temp_dir() + "/run.out";
    std::string err_path = support_temp_dir() + "/run.err";
    pid_t pid = fork();
    if (pid == 0) {
        FILE *out = freopen(out_path.c_str(), "w", stdout);
        FILE *err = freopen(err_path.c_str(), "w", stderr);
        if (!out || !err) _exit(127);
        std::string binary = std::string(MOLVANE_BINARY_DIR) + "/molvane";
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(binary.c_str()));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        alarm(time_bound_seconds); // Survives execv; 0 sets no bound
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    // The output goes to files, not pipes, so the child cannot block on a full pipe while it is
    // waited for before anything is read.
    waitpid(pid, &wstatus, 0);
    SupportRun run;
    // A signal is reported as shells do it: a run ended by the alarm gives 128 + 14 = 142 on
    // Linux.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.out = support_read_file(out_path);
    run.err = support_read_file(err_path);
    support_release_display(held);
    return run;
}

Display *support_hold_display(const std::string &name, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // A connection dropped while its setup request is written raises SIGPIPE: here that is a
    // failed attempt, not the end of the test program.
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    Display *held = nullptr;
    for (;;) {
        held = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        // The deadline is checked after the attempt, so even a bound of 0 seconds tries once.
        if (held || std::chrono::steady_clock::now() > deadline) break;
        poll(nullptr, 0, 20); // The server is resetting or busy: try again shortly
    }
    sigaction(SIGPIPE, &before, nullptr);
    return held;
}

void support_release_display(Display *held) {
    if (held) XCloseDisplay(held);
}

int support_count(const std::string &text, const std::string &part) {
    int n = 0;
    // Searching on from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

namespace {

using SupportClock = std::chrono::steady_clock;

// The pointers lead into the strings of args, so args must outlive the array. The closing null is
// what the exec calls stop at.
std::vector<char *> support_argv(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Waits for a child with a bound; its status as support_run_molvane reports it, or -1.
int support_wait_child(int pid, int seconds) {
    auto deadline = SupportClock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int wstatus = 0;
        int done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        // A negative result means there is no such child to wait for, for example because it was
        // reaped before; waiting longer would not help.
        if (done < 0 || SupportClock::now() > deadline) return -1;
        poll(nullptr, 0, 10); // A child that has not ended yet: look again shortly
    }
}

// Appends what the descriptor holds to text; false at its end.
bool support_drain(int fd, std::string &text) {
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, (size_t)n);
    // EAGAIN means a non-blocking descriptor has nothing at the moment, so it counts as still
    // open. One call takes at most 4096 bytes; callers repeat it to get the rest.
    return n > 0 || (n < 0 && errno == EAGAIN);
}

} // namespace

SupportDisplay::SupportDisplay(int width, int height) {
    int ready[2];
    if (pipe(ready) != 0) return;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The write end stays open across exec, so the server can be told its descriptor number as
    // text.
    std::string fd = std::to_string(ready[1]);
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // The server picks a free display number and writes it to the pipe once it listens.
        // -noreset: by default the server resets when its last client leaves, and drops a
        // connection being set up meanwhile (the viewer's, while an xdotool call ends).
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                         screen, "-nolisten",  "tcp", "-noreset"};
        execvp("Xvfb", support_argv(args).data());
        _exit(127);
    }
    // With the parent's copy closed, the pipe ends if the server dies early, and the loop stops
    // then instead of running to its deadline.
    close(ready[1]);
    std::string number;
    auto deadline = SupportClock::now() + std::chrono::seconds(60);
    // The newline shows that the number is complete; without it a "1" could be the start of "12".
    while (number.find('\n') == std::string::npos && SupportClock::now() < deadline) {
        pollfd p = {ready[0], POLLIN, 0};
        if (poll(&p, 1, 1000) > 0 && !support_drain(ready[0], number)) break;
    }
    close(ready[0]);
    size_t nl = number.find('\n');
    // "99" followed by a newline becomes ":99". Otherwise name_ is not set here.
    if (nl != std::string::npos && nl > 0) name_ = ":" + number.substr(0, nl);
}

SupportDisplay::~SupportDisplay() {
    // A failed fork leaves -1, and kill with -1 would signal every process this user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // SIGTERM lets the server remove its socket and lock file. SIGKILL follows if it has not ended
    // in 30 seconds, and the second wait reaps it.
    if (support_wait_child(pid_, 30) < 0) {
        kill(pid_, SIGKILL);
        support_wait_child(pid_, 30);
    }
}

std::string SupportDisplay::xdotool(const std::vector<std::string> &args, int *status) const {
    int out[2];
    if (pipe(out) != 0) return "";
    int pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], 1);
        // Set in the child, so the test program's own DISPLAY is unchanged.
        setenv("DISPLAY", name_.c_str(), 1);
        std::vector<std::string> all = {"xdotool"};
        all.insert(all.end(), args.begin(), args.end());
        execvp("xdotool", support_argv(all).data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    // Reading blocks until the pipe ends, and comes before the wait so that long output cannot
    // fill the pipe and stall xdotool.
    while (support_drain(out[0], text)) {
    }
    close(out[0]);
    int code = support_wait_child(pid, 60);
    if (status) *status = code;
    return text;
}

SupportViewer::SupportViewer(const std::vector<std::string> &args, const std::string &workdir,
                             const std::string &binary_path, size_t address_space) {
    if (!display_.ok()) return;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    std::string binary =
        binary_path.empty() ? std::string(MOLVANE_BINARY_DIR) + "/molvane" : binary_path;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        setenv("DISPLAY", display_.name().c_str(), 1);
        // After the fork, so the test program keeps its own directory. A relative binary path is
        // resolved from workdir, since execv comes later.
        if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(127);
        const struct rlimit limit = {address_space, address_space};
        // The limit carries over execv to the binary; 0 leaves the address space as it was.
        if (address_space && setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        std::vector<std::string> all = {binary};
        all.insert(all.end(), args.begin(), args.end());
        execv(binary.c_str(), support_argv(all).data());
        _exit(127);
    }
    // The parent must drop its write ends, or the streams would never reach their end and
    // read_some could not notice the exit.
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    // read_some drains both streams whichever one poll reported, so a read from the quiet one must
    // return at once.
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

SupportViewer::~SupportViewer() {
    // A status of 0 or more means the child has been reaped, and its pid may by then belong to
    // another process.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        support_wait_child(pid_, 30);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

bool SupportViewer::read_some(int timeout_ms) {
    if (pid_ <= 0) return false;
    // A stream that has ended is left out (negative descriptor), so poll does not return at once.
    pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    // The result can be ignored: after a timeout the drains meet EAGAIN and leave the streams
    // open.
    poll(p, 2, timeout_ms);
    if (out_fd_ >= 0 && !support_drain(out_fd_, out_)) {
        close(out_fd_);
        out_fd_ = -1;
    }
    if (err_fd_ >= 0 && !support_drain(err_fd_, err_)) {
        close(err_fd_);
        err_fd_ = -1;
    }
    if (out_fd_ >= 0 || err_fd_ >= 0) return true;
    // Both streams have ended: so has the binary, or it is about to.
    if (status_ < 0) status_ = support_wait_child(pid_, 60);
    return false;
}

bool SupportViewer::wait_for_output(const std::string &text, int count, int seconds) {
    auto deadline = SupportClock::now() + std::chrono::seconds(seconds);
    // Matches are counted over all output since the start, so awaiting a second occurrence takes
    // count 2, not another call with 1.
    while (support_count(out_, text) < count && SupportClock::now() < deadline)
        if (!read_some(100)) break;
    return support_count(out_, text) >= count;
}

bool SupportViewer::wait_for_error(const std::string &text, int count, int seconds) {
    auto deadline = SupportClock::now() + std::chrono::seconds(seconds);
    while (support_count(err_, text) < count && SupportClock::now() < deadline)
        if (!read_some(100)) break;
    return support_count(err_, text) >= count;
}

bool SupportViewer::wait_for_exit(int seconds) {
    auto deadline = SupportClock::now() + std::chrono::seconds(seconds);
    // Reading while waiting also keeps the viewer from blocking on a full pipe before it can exit.
    while (status_ < 0 && SupportClock::now() < deadline)
        read_some(100);
    return status_ >= 0;
}

std::string SupportViewer::window() const {
    // The search prints one id per line; the first is used if several windows match, and an empty
    // string comes back if none does.
    std::string found = display_.xdotool({"search", "--name", "^Tessaline$"});
    size_t nl = found.find('\n');
    return nl == std::string::npos ? found : found.substr(0, nl);
}

// 1TII's coordinate columns rewritten: scaled, or all at one point, or the first as far out
// as the columns reach (the reader takes no exponent, so 1e30 cannot be written).
static std::string support_moved_1tii(const std::string &name, double scale, bool one_point,
                                      bool one_far) {
    // The path is relative, so the working directory must contain tests/data.
    std::istringstream in(support_read_file("tests/data/1tii.pdb"));
    std::string text, line;
    bool far_done = false;
    while (std::getline(in, line)) {
        if (line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) {
            // The three coordinates fill offsets 30 to 53 in fields of eight, and the rest of the
            // line from 54 is kept. std::stod throws if a field holds no number.
            double x = std::stod(line.substr(30, 8)), y = std::stod(line.substr(38, 8)),
                   z = std::stod(line.substr(46, 8));
            if (one_point) x = 1, y = 2, z = 3;
            char xyz[64];
            snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", x * scale, y * scale, z * scale);
            std::string columns = xyz;
            // "99999.99" fills the eight columns exactly. Through %8.3f it would become 99999.990,
            // nine characters, and shift y and z. Only the first atom is moved.
            if (one_far && !far_done) columns = "99999.99" + columns.substr(8), far_done = true;
            line = line.substr(0, 30) + columns + line.substr(54);
        }
        text += line + "\n";
    }
    return support_write_file(name, text);
}

std::vector<std::string> support_crafted_geometries() {
    // One file with every atom at (1, 2, 3), one with a single distant atom, and one shrunk to a
    // tenth, where a distance of 1.5 becomes about 0.15.
    return {support_moved_1tii("one_point.pdb", 1.0, true, false),
            support_moved_1tii("one_far.pdb", 1.0, false, true),
            support_moved_1tii("dense.pdb", 0.1, false, false)};
}
