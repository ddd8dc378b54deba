// The readers under the fatal hook: every input that ever crashed a fuzz target and every seed
// replays into a sound model, fatal ends leave nothing open, and paths that cannot be read
// twice are refused.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_harness.h"
#include "input/parser.h"
#include "model/fatal.h"
#include "support/test_support.h"

namespace {

// The regular files of a directory, sorted; none when it does not exist.
std::vector<std::string> files_in(const std::string &dir) {
    std::vector<std::string> paths;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            std::string path = dir + "/" + e->d_name;
            struct stat st;
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) paths.push_back(path);
        }
        closedir(d);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Crash inputs first, then the seeds, of one fuzz target.
std::vector<std::string> replay_inputs(const std::string &target) {
    std::vector<std::string> paths = files_in("tests/data/regressions/" + target);
    std::vector<std::string> seeds = files_in("fuzz/corpus/" + target);
    paths.insert(paths.end(), seeds.begin(), seeds.end());
    return paths;
}

const uint8_t *bytes(const std::string &text) {
    return (const uint8_t *)text.data();
}

int open_descriptors() {
    return (int)files_in("/proc/self/fd").size();
}

// Seconds, generous enough for a sanitizer build on one slow core: a test that outlives them
// ends by SIGALRM, which fails it.
constexpr unsigned ROBUSTNESS_TIME_BOUND = 120;

class Robustness : public testing::Test {
  protected:
    void SetUp() override { alarm(ROBUSTNESS_TIME_BOUND); }
    void TearDown() override { alarm(0); }
};

} // namespace

TEST_F(Robustness, GuardTurnsAFatalEndIntoItsStatusAndRestoresThePlainExit) {
    Seqres *s = seqres_new2("A");
    EXPECT_EQ(fuzz_guard([&] { seqres_residue_by_seqnum(s, 7); }), 1);
    EXPECT_EQ(fuzz_guard([] { fatal_exit(101); }), 101);
    EXPECT_EQ(fuzz_guard([] {}), FUZZ_COMPLETED);
    EXPECT_EXIT(fatal_exit(13), testing::ExitedWithCode(13), "");
}

TEST_F(Robustness, StructureInputsThatEverCrashedLoadIntoASoundModel) {
    testing::internal::CaptureStdout();
    const BondData *dictionary = parse_parseConect("data");
    std::vector<std::string> inputs = replay_inputs("pdb");
    std::vector<FuzzResult> results;
    for (const std::string &path : inputs) {
        std::string text = support_read_file(path);
        results.push_back(fuzz_pdb_input(bytes(text), text.size(), dictionary));
    }
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(inputs.empty());
    for (size_t i = 0; i < inputs.size(); i++) {
        EXPECT_EQ(results[i].problem, "") << inputs[i];
        // A load either completes or ends with the status of a refused residue type.
        EXPECT_TRUE(results[i].status == FUZZ_COMPLETED || results[i].status == 1) << inputs[i];
    }
}

// The loader's formats (mmCIF, gzip) through the third fuzz target's path: the seeds load,
// and every input that ever broke an invariant now loads soundly or ends with status 1.
TEST_F(Robustness, StructureInputsOfEveryFormatThatEverCrashedLoadIntoASoundModel) {
    testing::internal::CaptureStdout();
    const BondData *dictionary = parse_parseConect("data");
    std::vector<std::string> inputs = replay_inputs("mmcif");
    std::vector<FuzzResult> results;
    for (const std::string &path : inputs) {
        std::string text = support_read_file(path);
        results.push_back(fuzz_structure_input(bytes(text), text.size(), dictionary));
    }
    testing::internal::GetCapturedStdout();
    ASSERT_GE(inputs.size(), 4u);
    for (size_t i = 0; i < inputs.size(); i++) {
        EXPECT_EQ(results[i].problem, "") << inputs[i];
        bool seed = inputs[i].find("fuzz/corpus/") != std::string::npos;
        EXPECT_TRUE(results[i].status == FUZZ_COMPLETED || (!seed && results[i].status == 1))
            << inputs[i];
    }
}

TEST_F(Robustness, DictionaryInputsThatEverCrashedReadIntoASoundDictionary) {
    std::vector<std::string> inputs = replay_inputs("conect");
    ASSERT_FALSE(inputs.empty());
    for (const std::string &path : inputs) {
        std::string text = support_read_file(path);
        testing::internal::CaptureStdout();
        FuzzResult r = fuzz_conect_input(bytes(text), text.size());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.problem, "") << path;
        EXPECT_NE(r.status, FUZZ_SKIPPED) << path;
    }
}

TEST_F(Robustness, FatalEndsThroughTheHookLeaveNoFileOpen) {
    int before = open_descriptors();
    // A missing dictionary file and a missing index line, each met with the index file open.
    const std::string inputs[] = {"2\nA\nC\n--\nRESIDUE   ALA       0\n", "3\nA\n--\n"};
    testing::internal::CaptureStdout();
    for (const std::string &text : inputs)
        EXPECT_EQ(fuzz_conect_input(bytes(text), text.size()).status, 1) << text;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(Robustness, PipesAndDevicesAreRefusedLikeMissingFiles) {
    std::string fifo = support_write_file("pipe.pdb", "");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {fifo, std::string("/dev/zero")}) {
        testing::internal::CaptureStdout();
        int status = fuzz_guard([&] { parser_parsePDB(path.c_str()); });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open file " + path + "\n");
        EXPECT_EQ(status, 1) << path;
    }
}

TEST_F(Robustness, AbsurdFileCountOfTheIndexNeedsNoMemoryForIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    // Room for nine hundred million templates would be about 7 GB; the process gets 1 GB.
    const std::string text = "888888888\nA\n--\nRESIDUE   ALA       0\n";
    auto read_in_one_gigabyte = [&] {
        const rlimit limit = {1L << 30, 1L << 30};
        setrlimit(RLIMIT_AS, &limit);
        support_stdout_to_stderr();
        fuzz_conect_input(bytes(text), text.size());
        fflush(stdout);
        _exit(0);
    };
    EXPECT_EXIT(read_in_one_gigabyte(), testing::ExitedWithCode(0),
                "Going to read 888888888 conect records\nExpected another line\n$");
#endif
}

// Memory made to run out at the n-th checked allocation, for n from the first to past the
// last, of reading, bonding and sampling 1TII and of reading the dictionary: each ends with
// status 101 and one line that names what could not be allocated and its size, or completes.
TEST_F(Robustness, AllocationFailingAtAnyCallEndsWithOneLineAndStatus101) {
    testing::internal::CaptureStdout();
    const BondData *dictionary = parse_parseConect("data");
    testing::internal::GetCapturedStdout();
    const std::string text = support_read_file("tests/data/1tii.pdb");
    const std::regex line("Out of memory: [a-z' ]+ \\([1-9][0-9]* bytes\\)\n");
    struct Load {
        const char *name;
        std::function<int()> run;
    };
    const Load loads[] = {
        {"1TII",
         [&] {
             FuzzResult r = fuzz_pdb_input(bytes(text), text.size(), dictionary);
             EXPECT_EQ(r.problem, "");
             return r.status;
         }},
        {"dictionary", [] { return fuzz_guard([] { parse_parseConect("data"); }); }},
    };
    for (const Load &load : loads) {
        SCOPED_TRACE(load.name);
        int failed = 0;
        long n = 1;
        // Every call at first, then ever wider steps, up to the run that needs no failure.
        for (int status = 0; status != FUZZ_COMPLETED; n += 1 + n / 16) {
            fatal_fail_allocation(n);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            status = load.run();
            std::string err = testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();
            fatal_fail_allocation(0);
            if (status == FUZZ_COMPLETED) break;
            ASSERT_EQ(status, FATAL_OUT_OF_MEMORY) << "failing call " << n;
            ASSERT_TRUE(std::regex_match(err, line)) << "failing call " << n << ": " << err;
            failed++;
        }
        EXPECT_GT(failed, 20) << "calls up to " << n;
    }
}
