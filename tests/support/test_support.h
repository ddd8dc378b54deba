// test_support: fixtures and process helpers shared by the test programs.
// Fixture files go to a fresh temporary directory per test program; the real binary is run
// from the repository root with its output captured.
#pragma once

#include <string>
#include <vector>

// A file with this content in the test program's temporary directory; returns its path.
std::string support_write_file(const std::string &name, const std::string &content);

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

// Runs build/molvane with these arguments in the repository root and waits for it.
SupportRun support_run_molvane(const std::vector<std::string> &args);

std::string support_read_file(const std::string &path);
