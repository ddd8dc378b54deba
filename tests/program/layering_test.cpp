// Dependencies point one way: math <- model <- input; oglf <- render <- gui. The compiler sees
// /usr/include from every folder, so include paths alone cannot keep GL out of the core: this
// test reads every source file at test time and fails on an include that points the wrong way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Headers that windowing and drawing bring: none may reach the core.
const std::vector<std::string> GL_HEADERS = {"GL/", "GLES", "EGL/", "KHR/", "imgui", "CLI/"};

struct LayerRule {
    const char *folder;
    std::vector<std::string> forbidden; // Prefixes of the included path
};
const LayerRule RULES[] = {
    {"math", {"model/", "input/", "oglf/", "render/", "gui/"}},
    {"model", {"input/", "oglf/", "render/", "gui/"}},
    {"input", {"oglf/", "render/", "gui/"}},
    {"oglf", {"render/", "gui/"}},
    // The frame is drawn with no window too (the batch mode): the window's calls go through oglf.
    {"render", {"gui/", "GL/glut", "GL/freeglut"}},
};

bool layer_is_core(const std::string &folder) {
    return folder == "math" || folder == "model" || folder == "input";
}

// The includes of one file's text that break the rules of its folder, one line each.
std::vector<std::string> layer_violations(const std::string &folder, const std::string &text) {
    std::vector<std::string> found;
    static const std::regex include("^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]");
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        const std::string path = m[1];
        std::vector<std::string> bad;
        for (const LayerRule &r : RULES)
            if (folder == r.folder) bad = r.forbidden;
        if (layer_is_core(folder)) bad.insert(bad.end(), GL_HEADERS.begin(), GL_HEADERS.end());
        for (const std::string &prefix : bad)
            if (path.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

} // namespace

TEST(Layering, NoSourceFileIncludesAgainstTheDirection) {
    int files = 0;
    for (const LayerRule &r : RULES) {
        for (const auto &entry : fs::directory_iterator(r.folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cpp" && ext != ".hpp") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            files++;
            for (const std::string &line : layer_violations(r.folder, text.str()))
                ADD_FAILURE() << entry.path().string() << ": " << line;
        }
    }
    EXPECT_GT(files, 30) << "run in the repository root";
}

TEST(Layering, TheScanCatchesEachKindOfWrongInclude) {
    struct Case {
        const char *folder, *line;
        bool wrong;
    };
    const Case cases[] = {
        {"model", "#include <GL/glew.h>", true},
        {"input", "#  include \"imgui.h\"", true},
        {"math", "#include \"model/atom.h\"", true},
        {"render", "#include \"gui/gui.h\"", true},
        {"oglf", "#include \"render/ao.h\"", true},
        {"model", "#include <EGL/egl.h>", true},
        {"render", "#include <GL/glut.h>", true},
        {"render", "#include <GL/glew.h>", false},
        {"input", "#include \"model/atom.h\"", false},
        {"gui", "#include \"render/frame.h\"", false},
        {"model", "// #include <GL/gl.h>", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(layer_violations(c.folder, c.line).size(), c.wrong ? 1u : 0u)
            << c.folder << ": " << c.line;
}
