// make install into a temporary prefix, then the installed viewer used as a user would: started
// from an empty folder on 1TII, it draws, writes its screenshot under that folder and ends on
// Escape; with a data file missing from every place, its message names the places looked in;
// make uninstall then leaves no file or folder of the install behind. The install is a build of its
// own (the prefix is compiled in), so it is one test: each test of a program runs as a process of
// its own.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/support_picture.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int WAIT_SECONDS = 600; // Bound of each wait: a first frame on a slow, busy machine
constexpr const char *BUILD_LINE = "============= "; // Start-up, then the first frame's build
constexpr SupportRgb WHITE = {255, 255, 255};
// The outer make's job server and a packager's DESTDIR stay out of the inner make.
constexpr const char *MAKE = "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u DESTDIR make "
                             "--no-print-directory";

// Runs a shell command with its output in log; the exit status, or -1.
int run_logged(const std::string &command, const fs::path &log) {
    int status = std::system((command + " >'" + log.string() + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::set<std::string> files_under(const fs::path &dir) {
    std::set<std::string> files;
    if (!fs::exists(dir)) return files;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory()) files.insert(e.path().string());
    return files;
}

std::set<std::string> manifest_of(const fs::path &build) {
    std::set<std::string> files;
    std::ifstream in(build / "install_manifest.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) files.insert(line);
    return files;
}

// The share of a picture's pixels that are not background, over its left part (the view).
double molecule_coverage(const SupportPicture &picture, int width) {
    if (picture.empty()) return 0;
    return support_shape(support_crop(picture, 0, 0, width, picture.height), WHITE).coverage;
}

// The installed layout: the program, every run-time file as in the tree, the documentation and
// the desktop files; the manifest lists exactly the files under the prefix.
void expect_installed_layout(const fs::path &prefix, const fs::path &build) {
    EXPECT_EQ(fs::status(prefix / "bin/molvane").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    const fs::path data = prefix / "share/molvane";
    for (const char *folder : {"glsl", "data", "colors"})
        for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
            const fs::path installed = data / folder / e.path().filename();
            EXPECT_EQ(support_read_file(installed.string()), support_read_file(e.path().string()))
                << installed;
        }
    EXPECT_EQ(support_read_file((prefix / "share/doc/molvane/README.md").string()),
              support_read_file("README.md"));
    const std::string desktop =
        support_read_file((prefix / "share/applications/molvane.desktop").string());
    for (const char *line : {"Exec=molvane %f\n", "Icon=molvane\n", "Type=Application\n"})
        EXPECT_NE(desktop.find(line), std::string::npos) << line;
    const std::string mime =
        support_read_file((prefix / "share/mime/packages/molvane.xml").string());
    for (const char *type :
         {"chemical/x-pdb", "chemical/x-mmcif", "chemical/x-pdb-gzip", "chemical/x-mmcif-gzip"}) {
        EXPECT_NE(desktop.find(std::string(type) + ";"), std::string::npos) << type;
        EXPECT_NE(mime.find("type=\"" + std::string(type) + "\""), std::string::npos) << type;
    }
    for (const char *glob : {"*.pdb", "*.ent", "*.cif", "*.pdb.gz", "*.ent.gz", "*.cif.gz"})
        EXPECT_NE(mime.find("pattern=\"" + std::string(glob) + "\""), std::string::npos) << glob;
    SupportPicture icon =
        support_read_png((prefix / "share/icons/hicolor/256x256/apps/molvane.png").string());
    EXPECT_EQ(icon.width, 256);
    EXPECT_EQ(icon.height, 256);
    EXPECT_EQ(manifest_of(build), files_under(prefix));
}

// The installed viewer from an empty folder: the first frame shows 1TII, key p writes the
// screenshot into screenshots/ there, Escape ends it with status 0, and nothing else is written.
void expect_run_from_empty_folder(const fs::path &viewer, const fs::path &dir) {
    SupportViewer run({fs::absolute("tests/data/1tii.pdb").string()}, dir.string(),
                      viewer.string());
    ASSERT_TRUE(run.display().ok()) << "no private X server";
    ASSERT_TRUE(run.wait_for_output(BUILD_LINE, 2, WAIT_SECONDS)) << run.out() << run.err();
    const std::string window = run.window();
    ASSERT_FALSE(window.empty()) << "no viewer window";
    run.display().xdotool({"windowmove", window, "10", "10"});
    double coverage = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WAIT_SECONDS);
    while (coverage < 0.02 && std::chrono::steady_clock::now() < deadline) {
        run.read_available();
        SupportPicture picture = support_capture_window(run.display().name(), window);
        coverage = molecule_coverage(picture, picture.width / 2);
        if (coverage < 0.02) poll(nullptr, 0, 100); // Between captures of a window not drawn yet
    }
    EXPECT_GE(coverage, 0.02) << "the view shows no molecule";

    run.display().xdotool({"mousemove", "--window", window, "100", "100", "key", "p"});
    ASSERT_TRUE(run.wait_for_output("Screenshot saved as ", 1, WAIT_SECONDS)) << run.err();
    std::smatch saved;
    ASSERT_TRUE(std::regex_search(
        run.out(), saved, std::regex("Screenshot saved as (screenshots/[0-9._-]+\\.png)\n")))
        << run.out();
    SupportPicture shot = support_read_png((dir / saved[1].str()).string());
    EXPECT_GE(molecule_coverage(shot, shot.width), 0.02) << "the screenshot shows no molecule";

    run.display().xdotool({"mousemove", "--window", window, "100", "100", "key", "Escape"});
    ASSERT_TRUE(run.wait_for_exit(WAIT_SECONDS));
    EXPECT_EQ(run.status(), 0) << run.err();
    const std::string last = "Exiting...\n";
    ASSERT_GE(run.out().size(), last.size());
    EXPECT_EQ(run.out().substr(run.out().size() - last.size()), last);
    EXPECT_EQ(files_under(dir), std::set<std::string>{(dir / saved[1].str()).string()});
}

// Each data file kind missing from the installed data, and so from every place: the reader's
// message as before, then the places looked in, and status 1.
void expect_missing_files_name_the_places(const fs::path &prefix, const fs::path &scratch) {
    struct Missing {
        const char *file;
        bool on_stderr;
        const char *message; // The reader's own, before the places
    };
    const Missing cases[] = {
        {"glsl/vertex-sphere.glsl", true, "Cannot open shader file glsl/vertex-sphere.glsl\n"},
        {"data/config", false, "Cannot open config-file data/config\n"},
        {"colors/colormap.png", false, "Error reading in png image: 48\n"},
    };
    for (const Missing &c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path installed = prefix / "share/molvane" / c.file;
        const fs::path aside = installed.string() + ".aside";
        fs::rename(installed, aside);
        const fs::path dir = scratch / fs::path(c.file).filename();
        fs::create_directories(dir);
        SupportViewer run({fs::absolute("tests/data/1tii.pdb").string()}, dir.string(),
                          (prefix / "bin/molvane").string());
        ASSERT_TRUE(run.display().ok()) << "no private X server";
        const bool ended = run.wait_for_exit(WAIT_SECONDS);
        fs::rename(aside, installed); // Before any check can end the test
        ASSERT_TRUE(ended);
        EXPECT_EQ(run.status(), 1) << run.out() << run.err();
        const std::string expected =
            std::string(c.message) + "Looked for " + c.file + " in: " + dir.string() + ", " +
            (prefix / "bin").string() + ", " + prefix.string() + ", " +
            (prefix / "share/molvane").string() + ", MOLVANE_DATA (not set)\n";
        const std::string &stream = c.on_stderr ? run.err() : run.out();
        ASSERT_GE(stream.size(), expected.size()) << stream;
        EXPECT_EQ(stream.substr(stream.size() - expected.size()), expected);
    }
}

} // namespace

TEST(Install, InstalledViewerRunsFromAnEmptyFolderAndUninstallLeavesNothing) {
    unsetenv("MOLVANE_DATA");
    const fs::path root = fs::canonical(support_make_dir("install"));
    const fs::path prefix = root / "prefix", build = root / "build";
    ASSERT_EQ(run_logged(std::string(MAKE) + " install PREFIX='" + prefix.string() + "' BUILD='" +
                             build.string() + "' JOBS=4",
                         root / "install.log"),
              0)
        << support_read_file((root / "install.log").string());
    expect_installed_layout(prefix, build);
    const std::set<std::string> installed = manifest_of(build);

    const fs::path empty = root / "empty";
    fs::create_directories(empty);
    expect_run_from_empty_folder(prefix / "bin/molvane", empty);
    expect_missing_files_name_the_places(prefix, root / "missing");

    ASSERT_EQ(run_logged(std::string(MAKE) + " uninstall BUILD='" + build.string() + "'",
                         root / "uninstall.log"),
              0)
        << support_read_file((root / "uninstall.log").string());
    for (const std::string &file : installed)
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
    // The install made every folder from the prefix down: none is left.
    EXPECT_EQ(files_under(prefix), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(prefix));
    fs::remove_all(root); // The build tree of the install is the bulk of the test's files
}
