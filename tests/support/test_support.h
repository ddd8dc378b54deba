// test_support: fixtures and process helpers shared by the test programs.
// Fixture files go to a fresh temporary directory per test program; the real binary is run
// from the repository root with its output captured.
#pragma once

#include <string>
#include <vector>

typedef struct _XDisplay Display; // As Xlib declares it, without Xlib's macros

// A file with this content in the test program's temporary directory; returns its path.
std::string support_write_file(const std::string &name, const std::string &content);
// An empty directory of that name in the temporary directory; returns its path.
std::string support_make_dir(const std::string &name);
// Where a file of this name goes in this process's temporary folder, not written: a test that
// writes a large file itself, which no other test process (or run) shares.
std::string support_temp_path(const std::string &name);

// One ATOM record in the format's columns; name is the four-column atom name field.
std::string support_atom_line(int serial, const char *name, const char *resName, char chain,
                              int resSeq, float x, float y, float z, const char *element);

// A MASTER record announcing these counts.
std::string support_master_line(int helices, int sheets, int coords, int seqres);

// A HELIX record.
std::string support_helix_line(char initChain, int initSeq, char endChain, int endSeq,
                               int helixClass);

// Sends what the caller prints to standard output to standard error, so that a death test's
// pattern can match messages the program writes to standard output.
void support_stdout_to_stderr();

struct SupportRun {
    int status; // Exit status, or 128 + signal
    std::string out, err;
};

// Runs build/molvane with these arguments in the current directory (the repository root) and
// waits for it; with a time bound, a run that lasts longer is ended by SIGALRM.
SupportRun support_run_molvane(const std::vector<std::string> &args,
                               unsigned time_bound_seconds = 0);

std::string support_read_file(const std::string &path);

// A copy of build/molvane in bin/ of the temporary directory, made once: beside it and one
// folder up there is no run-time data, so that a file missing from its working directory is
// missing from every place it looks in (unless an installed copy or MOLVANE_DATA holds it).
std::string support_lone_molvane();

// A connection to the X display name (DISPLAY when empty), opened with retries for up to
// seconds; null when none succeeds. An X server that resets when its last client leaves
// (Xvfb's default, so xvfb-run's) drops a connection that is still being set up at that moment:
// the client then fails to open the display, or dies of SIGPIPE writing to the closed socket.
// While this connection is held the server cannot reset, so the connections opened meanwhile
// (GLUT's, those of a child process) cannot be dropped that way.
Display *support_hold_display(const std::string &name = "", int seconds = 120);
void support_release_display(Display *held); // Closes a held connection; null is ignored

// A private X server (Xvfb) for one test: real pointer and keyboard input sent with xdotool
// reaches only the windows of that test, and no other test's window can cover them. The
// server stops with the object.
class SupportDisplay {
  public:
    explicit SupportDisplay(int width = 1600, int height = 1200);
    ~SupportDisplay();
    SupportDisplay(const SupportDisplay &) = delete;
    SupportDisplay &operator=(const SupportDisplay &) = delete;
    bool ok() const { return !name_.empty(); }        // The server runs and takes connections
    const std::string &name() const { return name_; } // ":N"
    // Runs xdotool with these arguments on this display and waits for it; its standard output,
    // and its exit status in *status.
    std::string xdotool(const std::vector<std::string> &args, int *status = nullptr) const;

  private:
    int pid_ = -1;
    std::string name_;
};

// The real binary started in the background on a private display, from the repository root or
// from workdir, with its standard output and error read as they come: build/molvane, or the
// binary at that path (an installed copy), with an address-space limit (setrlimit RLIMIT_AS, in
// bytes) when address_space is not 0. Killed with the object if it still runs.
class SupportViewer {
  public:
    explicit SupportViewer(const std::vector<std::string> &args, const std::string &workdir = "",
                           const std::string &binary = "", size_t address_space = 0);
    ~SupportViewer();
    SupportViewer(const SupportViewer &) = delete;
    SupportViewer &operator=(const SupportViewer &) = delete;
    const SupportDisplay &display() const { return display_; }
    // Reads until standard output holds text count times, the binary ends, or the bound passes.
    bool wait_for_output(const std::string &text, int count = 1, int seconds = 180);
    // The same for standard error.
    bool wait_for_error(const std::string &text, int count = 1, int seconds = 180);
    bool wait_for_exit(int seconds = 180); // Reads until the binary has ended
    // Reads what the binary has written so far without waiting, so that a test busy elsewhere
    // never lets its pipes fill up and stall it.
    void read_available() { read_some(0); }
    int status() const { return status_; } // Exit status, 128 + signal, or -1 while it runs
    const std::string &out() const { return out_; }
    const std::string &err() const { return err_; }
    // The X window of the viewer, found by its title; empty until it exists.
    std::string window() const;

  private:
    bool read_some(int timeout_ms); // Reads what is there; false once the binary has ended
    SupportDisplay display_;
    int pid_ = -1, out_fd_ = -1, err_fd_ = -1;
    int status_ = -1;
    std::string out_, err_;
};

int support_count(const std::string &text, const std::string &part); // Occurrences of part

// 1TII with its atoms moved, written to the test's directory: all to one point, the first one
// to 99999.99 Angstrom (the columns' largest), all ten times closer together (a thousand times
// denser).
std::vector<std::string> support_crafted_geometries();
