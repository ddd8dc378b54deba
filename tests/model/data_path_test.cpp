// data_path: the places run-time data is looked for in, their order, and the line naming them.
// The executable's folder and its parent are this test program's: build/tests/model/ holds the
// program itself, so "model_tests" and "model/model_tests" are files those two places hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/data_path.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs a test in an empty working directory of its own, with MOLVANE_DATA as given (or unset),
// and restores both afterwards.
class DataPathTest : public testing::Test {
  protected:
    void SetUp() override {
        back_ = fs::current_path();
        const char *env = getenv("MOLVANE_DATA");
        if (env) env_back_ = env, had_env_ = true;
        unsetenv("MOLVANE_DATA");
        cwd_ = fs::canonical(
            support_make_dir(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::current_path(cwd_);
        exe_ = fs::canonical("/proc/self/exe");
    }
    void TearDown() override {
        fs::current_path(back_);
        if (had_env_)
            setenv("MOLVANE_DATA", env_back_.c_str(), 1);
        else
            unsetenv("MOLVANE_DATA");
    }
    // A file of this relative path under dir, with its parents.
    static void put(const fs::path &dir, const std::string &relative) {
        fs::create_directories((dir / relative).parent_path());
        std::ofstream(dir / relative) << "x";
    }
    fs::path back_, cwd_, exe_;
    std::string env_back_;
    bool had_env_ = false;
};

} // namespace

TEST_F(DataPathTest, PlacesAreTheWorkingDirectoryTheExecutablesFolderItsParentInstalledAndEnv) {
    const std::vector<std::string> without = {cwd_.string(), exe_.parent_path().string(),
                                              exe_.parent_path().parent_path().string(),
                                              MOLVANE_INSTALLED_DATA};
    EXPECT_EQ(data_path_places(), without);
    const fs::path env = support_make_dir("env");
    setenv("MOLVANE_DATA", env.c_str(), 1);
    std::vector<std::string> with = without;
    with.push_back(env.string());
    EXPECT_EQ(data_path_places(), with);
    // A place named twice is looked in once, where it first comes.
    setenv("MOLVANE_DATA", cwd_.c_str(), 1);
    EXPECT_EQ(data_path_places(), without);
}

TEST_F(DataPathTest, TheFirstPlaceHoldingTheFileWins) {
    const fs::path env = support_make_dir("env_places");
    setenv("MOLVANE_DATA", env.c_str(), 1);
    const std::string exe_name = exe_.filename().string();
    const std::string exe_folder = exe_.parent_path().filename().string();
    // Every name is held by MOLVANE_DATA as well, which comes last.
    for (const std::string &name : {std::string("glsl/a.glsl"), std::string("only/env"), exe_name,
                                    exe_folder + "/" + exe_name})
        put(env, name);
    put(cwd_, "glsl/a.glsl");
    struct Case {
        std::string relative;
        std::string path; // Expected
        bool missing;
    };
    const Case cases[] = {
        {"glsl/a.glsl", "glsl/a.glsl", false}, // The working directory's, by the path as given
        {exe_name, exe_.string(), false},      // The executable's folder
        {exe_folder + "/" + exe_name, (exe_.parent_path().parent_path() / exe_folder / exe_name),
         false},                                           // Its parent
        {"only/env", (env / "only/env").string(), false},  // MOLVANE_DATA
        {"no/such/file", "no/such/file", true},            // Nowhere: the path as given
        {"/no/such/absolute", "/no/such/absolute", false}, // Absolute: taken as it is
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.relative);
        DataPath found = data_path_find(c.relative);
        EXPECT_EQ(found.path, c.path);
        EXPECT_EQ(found.missing, c.missing);
    }
}

TEST_F(DataPathTest, TheLineOfPlacesNamesTheFileAndEveryPlaceInOrder) {
    const std::string places = cwd_.string() + ", " + exe_.parent_path().string() + ", " +
                               exe_.parent_path().parent_path().string() + ", " +
                               MOLVANE_INSTALLED_DATA;
    struct Case {
        const char *env; // MOLVANE_DATA, or null for unset
        std::string line;
    };
    const Case cases[] = {
        {nullptr, "Looked for glsl/x.glsl in: " + places + ", MOLVANE_DATA (not set)\n"},
        {"", "Looked for glsl/x.glsl in: " + places + ", MOLVANE_DATA (not set)\n"},
        {"/opt/molvane-data", "Looked for glsl/x.glsl in: " + places + ", /opt/molvane-data\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.env ? c.env : "unset");
        if (c.env)
            setenv("MOLVANE_DATA", c.env, 1);
        else
            unsetenv("MOLVANE_DATA");
        testing::internal::CaptureStdout();
        data_path_print_places(stdout, "glsl/x.glsl");
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}
