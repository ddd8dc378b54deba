// The view file's text without a window: what is written reads back to the same values, bit
// for bit, and the text stays short enough to edit by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "gui/view.h"
#include "model/colour_scheme.h"

namespace {

// A view whose values are no short decimals: a real turn, thirds, a tiny shift.
View awkward_view() {
    View v = view_default();
    v.structure = "1tii.pdb";
    double a = 0.7, c = std::cos(a), s = std::sin(a);
    const double r[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    for (int k = 0; k < 9; k++)
        v.rotation[k] = (float)r[k];
    v.translation[0] = 1.0f / 3.0f;
    v.translation[1] = -1e-7f;
    v.field_of_view = 24.7f + 1.0f / 3.0f;
    v.eye_distance = 0.9f * 0.9f;
    v.abstraction = {0.125f, {{"A", 1.0f / 3.0f}, {"B", 0.0f}, {"AA1", 1.0f}}};
    v.illustrativeness = {2.0f / 3.0f, {{"A", 0.1f}, {"B", 0.2f}, {"AA1", 0.3f}}};
    v.depth_cueing = 0.3f;
    v.ambient_light = 0.2f;
    v.perspective = 2;
    v.show_waters = 1;
    v.ligand_abstraction = 0.55f;
    v.colour = {COLOUR_CHAIN, {}};
    return v;
}

void expect_levels(const ViewLevels &a, const ViewLevels &b) {
    EXPECT_EQ(a.global, b.global);
    ASSERT_EQ(a.chains.size(), b.chains.size());
    for (size_t k = 0; k < a.chains.size(); k++) {
        EXPECT_EQ(a.chains[k].chain, b.chains[k].chain);
        EXPECT_EQ(a.chains[k].value, b.chains[k].value) << a.chains[k].chain;
    }
}

} // namespace

TEST(View, WrittenTextReadsBackToTheSameValues) {
    const View v = awkward_view();
    const std::string text = view_to_json(v);
    View back;
    std::string problem;
    ASSERT_TRUE(view_from_json(text, &back, &problem)) << problem << "\n" << text;
    EXPECT_EQ(back.structure, v.structure);
    EXPECT_EQ(back.view_size[0], v.view_size[0]);
    EXPECT_EQ(back.view_size[1], v.view_size[1]);
    // Every float itself, to the last bit.
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(back.rotation[k], v.rotation[k]) << k;
    EXPECT_EQ(back.translation[0], v.translation[0]);
    EXPECT_EQ(back.translation[1], v.translation[1]);
    EXPECT_EQ(back.field_of_view, v.field_of_view);
    EXPECT_EQ(back.eye_distance, v.eye_distance);
    expect_levels(back.abstraction, v.abstraction);
    expect_levels(back.illustrativeness, v.illustrativeness);
    EXPECT_EQ(back.depth_cueing, v.depth_cueing);
    EXPECT_EQ(back.ambient_light, v.ambient_light);
    EXPECT_EQ(back.perspective, v.perspective);
    EXPECT_EQ(back.show_ligands, v.show_ligands);
    EXPECT_EQ(back.show_waters, v.show_waters);
    EXPECT_EQ(back.ligand_abstraction, v.ligand_abstraction);
    EXPECT_EQ(back.colour.global, v.colour.global);
    ASSERT_EQ(back.colour.chains.size(), v.colour.chains.size());
    for (size_t k = 0; k < v.colour.chains.size(); k++) {
        EXPECT_EQ(back.colour.chains[k].chain, v.colour.chains[k].chain);
        EXPECT_EQ(back.colour.chains[k].scheme, v.colour.chains[k].scheme);
    }
    // Written again, the same text: saving a view opened from a file changes nothing.
    EXPECT_EQ(view_to_json(back), text);
}

TEST(View, TextIsShortDecimalsAndOneRowPerLine) {
    const std::string text = view_to_json(awkward_view());
    EXPECT_NE(text.find("\"ambient_light\": 0.2,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"perspective\": \"attenuation\""), std::string::npos);
    EXPECT_NE(text.find("[0.7648422, 0.0, 0.64421767],"), std::string::npos) << text;
    EXPECT_NE(text.find("\"view_size\": [580, 600],"), std::string::npos);
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_LT(lines, 45) << text;
}

// The schemes stand in the file by their names; a file from before them (no "colour_scheme")
// opens by element, and a name that is no scheme is the file's problem, named.
TEST(View, ColourSchemesAreWrittenByNameAndOlderFilesAreByElement) {
    View v = awkward_view();
    v.colour = {COLOUR_CHAIN, {{"A", COLOUR_BFACTOR}, {"B", COLOUR_ELEMENT}, {"AA1", 2}}};
    const std::string text = view_to_json(v);
    EXPECT_NE(text.find("\"colour_scheme\""), std::string::npos);
    EXPECT_NE(text.find("\"global\": \"chain\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"A\": \"bfactor\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"AA1\": \"chain-carbons\""), std::string::npos) << text;
    size_t at = text.find("  \"colour_scheme\"");
    ASSERT_NE(at, std::string::npos);
    size_t end = text.find("},\n", text.find("}", at) + 1);
    ASSERT_NE(end, std::string::npos);
    const std::string older = text.substr(0, at) + text.substr(end + 3);
    View back;
    std::string problem;
    ASSERT_TRUE(view_from_json(text, &back, &problem)) << problem;
    ASSERT_EQ(back.colour.chains.size(), 3u);
    for (size_t k = 0; k < 3; k++) {
        EXPECT_EQ(back.colour.chains[k].chain, v.colour.chains[k].chain);
        EXPECT_EQ(back.colour.chains[k].scheme, v.colour.chains[k].scheme);
    }
    ASSERT_TRUE(view_from_json(older, &back, &problem)) << problem << "\n" << older;
    EXPECT_EQ(back.colour.global, COLOUR_ELEMENT);
    EXPECT_TRUE(back.colour.chains.empty());
    std::string bad = text;
    bad.replace(bad.find("\"bfactor\""), 9, "\"rainbow\"");
    EXPECT_FALSE(view_from_json(bad, &back, &problem));
    EXPECT_NE(problem.find("colour_scheme.chains.A"), std::string::npos) << problem;
    EXPECT_NE(problem.find("rainbow"), std::string::npos) << problem;
}
