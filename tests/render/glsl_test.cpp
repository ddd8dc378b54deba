// The GLSL functions that several program files share: each program's files are loaded on
// their own, so a shared function is written out in every file that uses it. The test reads
// the files as they are now and fails when two definitions of one name differ, apart from the
// intended variants listed below (each group of files agrees within itself).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A function that is meant to differ between programs: the groups of files that each share
// one version of it. Files not in a group share the remaining version.
struct GlslVariant {
    const char *name;
    std::vector<std::set<std::string>> groups;
};
const GlslVariant VARIANTS[] = {
    // Blocks per atom against strips per bond of the occlusion texture.
    {"occlusion",
     {{"fragment-sphere.glsl", "fragment-sphere-realistic.glsl"}, {"fragment-cylinder.glsl"}}},
    // The atoms' and bonds' quads also hand on their plane's depth, which their fragment
    // programs read back to find a point sprite's points.
    {"emit_cover", {{"geometry-sphere.glsl", "geometry-cylinder.glsl"}}},
    // Each geometry stage hands on its own program's varyings.
    {"pass_item",
     {{"geometry-sphere.glsl"},
      {"geometry-cylinder.glsl"},
      {"id-sphere.geom"},
      {"id-cylinder.geom"}}},
    // The smooth ribbon's segments reach over no corner and no round start.
    {"emit_sample", {{"geometry-ribbon.glsl"}, {"geometry-ribbon-smooth.glsl"}}},
    // The ribbon's pastel shading against the atoms' and bonds' realistic one.
    {"shade", {{"fragment-ribbon.glsl", "fragment-ribbon-smooth.glsl"}}},
    // The depth views look along the light's orthographic box, not the camera.
    {"view_direction", {{"id-sphere.geom", "id-cylinder.geom"}}},
};

std::string glsl_strip_comments(const std::string &text) {
    static const std::regex line("//[^\n]*"), block("/\\*[\\s\\S]*?\\*/");
    return std::regex_replace(std::regex_replace(text, block, " "), line, "");
}

std::string glsl_squeeze(const std::string &text) {
    std::istringstream in(text);
    std::string word, out;
    while (in >> word)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// Every function definition but main: name to its text with whitespace squeezed.
std::multimap<std::string, std::string> glsl_functions(const std::string &source) {
    std::multimap<std::string, std::string> found;
    const std::string text = glsl_strip_comments(source);
    static const std::regex head(
        "(^|\n)[ \t]*[A-Za-z_]\\w*[ \t]+([A-Za-z_]\\w*)[ \t]*\\([^)]*\\)\\s*\\{");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), head);
         it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[2].str();
        size_t at = (size_t)(it->position() + it->length()), depth = 1;
        while (depth && at < text.size()) {
            depth += text[at] == '{' ? 1 : text[at] == '}' ? -1 : 0;
            at++;
        }
        if (name != "main")
            found.emplace(name, glsl_squeeze(text.substr(it->position(), at - it->position())));
    }
    return found;
}

// name -> file -> definition, over every program file under glsl/.
std::map<std::string, std::map<std::string, std::string>> glsl_all() {
    std::map<std::string, std::map<std::string, std::string>> all;
    for (const auto &entry : fs::directory_iterator("glsl")) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        for (const auto &[name, body] : glsl_functions(text.str()))
            all[name][entry.path().filename().string()] = body;
    }
    return all;
}

const GlslVariant *glsl_variant(const std::string &name) {
    for (const GlslVariant &v : VARIANTS)
        if (name == v.name) return &v;
    return nullptr;
}

// The group a file belongs to for this function: its listed group's index, or -1.
int glsl_group(const GlslVariant *variant, const std::string &file) {
    if (!variant) return -1;
    for (size_t g = 0; g < variant->groups.size(); g++)
        if (variant->groups[g].count(file)) return (int)g;
    return -1;
}

} // namespace

TEST(Glsl, SharedFunctionsAreWrittenAlikeInEveryFile) {
    auto all = glsl_all();
    ASSERT_GT(all.size(), 10u) << "run in the repository root, beside glsl/";
    int shared = 0;
    for (const auto &[name, files] : all) {
        if (files.size() < 2) continue;
        shared++;
        const GlslVariant *variant = glsl_variant(name);
        std::map<int, std::pair<std::string, std::string>> first; // Group -> file, definition
        for (const auto &[file, body] : files) {
            int group = glsl_group(variant, file);
            auto [it, fresh] = first.emplace(group, std::make_pair(file, body));
            EXPECT_TRUE(fresh || it->second.second == body)
                << name << " differs between " << it->second.first << " and " << file;
        }
    }
    EXPECT_GT(shared, 15) << "the files share their helpers";
}

TEST(Glsl, TheScanFindsDefinitionsAndTellsThemApart) {
    const std::string a = "float f(float x) { return x; } // one\nvoid main() { }\n";
    const std::string b = "/* two */ float f(float x)\n{\n    return x;\n}\n";
    const std::string c = "float f(float x) { return -x; }\n";
    auto fa = glsl_functions(a), fb = glsl_functions(b), fc = glsl_functions(c);
    ASSERT_EQ(fa.size(), 1u) << "main is not counted";
    EXPECT_EQ(fa.find("f")->second, fb.find("f")->second) << "layout and comments do not count";
    EXPECT_NE(fa.find("f")->second, fc.find("f")->second);
}
