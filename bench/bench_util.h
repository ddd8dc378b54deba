// bench_util: timing and console helpers shared by the benchmark programs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// Median of the values: the upper of the middle two for an even count; 0 for none.
inline double bench_median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median wall time in seconds of `runs` calls of `work`.
inline double bench_median_seconds(int runs, const std::function<void()> &work) {
    std::vector<double> times;
    for (int i = 0; i < runs; i++) {
        auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return bench_median(times);
}

// Median of `runs` calls of `timed_work`, each in a fresh child process; `timed_work` returns
// the seconds of the part it times, so its set-up stays off the clock. The molecule is never
// freed, so repeated loads in one process would measure an ever larger heap instead of the one
// load a run of the viewer makes. A child that fails counts as -1.
inline double bench_median_seconds_fresh(int runs, const std::function<double()> &timed_work) {
    std::vector<double> times;
    for (int i = 0; i < runs; i++) {
        int fds[2];
        double seconds = -1;
        if (pipe(fds) != 0) return -1;
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            double measured = timed_work();
            ssize_t written = write(fds[1], &measured, sizeof measured);
            _exit(written == (ssize_t)sizeof measured ? 0 : 1);
        }
        close(fds[1]);
        if (pid < 0 || read(fds[0], &seconds, sizeof seconds) != (ssize_t)sizeof seconds)
            seconds = -1;
        close(fds[0]);
        if (pid > 0) waitpid(pid, nullptr, 0);
        times.push_back(seconds);
    }
    return bench_median(times);
}

// Wall time of one call of `work`, in seconds.
inline double bench_seconds(const std::function<void()> &work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sends standard output to /dev/null while alive, so the reader's console lines stay out of
// the table; standard error is left alone.
class BenchQuiet {
  public:
    BenchQuiet() {
        fflush(stdout);
        saved_ = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~BenchQuiet() {
        fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

  private:
    int saved_;
};
