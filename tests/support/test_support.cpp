// test_support: temporary fixtures, record formatting and running the real binary.
#include "support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

static const std::string &support_temp_dir() {
    static std::string dir = [] {
        char pattern[] = "/tmp/molvane-test-XXXXXX";
        const char *made = mkdtemp(pattern);
        if (!made) abort();
        return std::string(made);
    }();
    return dir;
}

std::string support_write_file(const std::string &name, const std::string &content) {
    std::string path = support_temp_dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string support_read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string support_atom_line(int serial, const char *name, const char *resName, char chain,
                              int resSeq, float x, float y, float z, const char *element) {
    char line[96];
    snprintf(line, sizeof line, "ATOM  %5d %-4.4s %3.3s %c%4d    %8.3f%8.3f%8.3f  1.00 20.00          %2.2s  \n",
             serial, name, resName, chain, resSeq, x, y, z, element);
    return line;
}

std::string support_master_line(int helices, int sheets, int coords, int seqres) {
    char line[96];
    snprintf(line, sizeof line,
             "MASTER        0    0    0%5d%5d    0    0    0%5d    0    0%5d          \n",
             helices, sheets, coords, seqres);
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
    fflush(stdout);
    dup2(2, 1);
}

SupportRun support_run_molvane(const std::vector<std::string> &args) {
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
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    SupportRun run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.out = support_read_file(out_path);
    run.err = support_read_file(err_path);
    return run;
}
