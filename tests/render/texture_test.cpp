// The abstraction texture and the colour map of a viewer started on 1TII, read back from GL;
// PNG files of other colour types; colour maps that cannot be decoded.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <lodepng.h>

#include "input/loader.h"
#include "model/protein.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "render/viewer_window.h"
#include "support/test_support.h"

namespace {

// 1TII's sequences in file order are D E F G H A C: one texel each; seven sequences, then the
// entries of ligands, ions and waters (1TII has waters).
constexpr int TEXELS_1TII = 10, SEQUENCE_D = 0, SEQUENCE_A = 5;

// The four floats must stay adjacent and in this order, because glGetTexImage writes RGBA float
// data straight into an array of these.
struct Texel {
    float r, g, b, a;
};

// What texel k holds before any control is used: sequences at 0, the waters hidden.
Texel initial_texel(int k) {
    // Texels 0 to 6 are the sequences and start at 0, as does texel 8; only 7 and 9 start from a
    // hetero constant. The level goes into red and green, while blue and alpha start at 0.
    float level = k == 7 ? HETERO_BALL_AND_STICK : k == 9 ? HETERO_HIDDEN : 0.0f;
    return {level, level, 0, 0};
}

// The abstraction texture stores floats, so a level reads back as it was set.
float stored(float level) {
    return level;
}

bool same_texel(const Texel &t, const Texel &expected) {
    return std::fabs(t.r - stored(expected.r)) < 1e-6f &&
           std::fabs(t.g - stored(expected.g)) < 1e-6f &&
           std::fabs(t.b - stored(expected.b)) < 1e-6f &&
           std::fabs(t.a - stored(expected.a)) < 1e-6f;
}

// The abstraction texture as GL holds it.
std::vector<Texel> abstraction_texels() {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_1D, local_abstraction_texture);
    // A failed query leaves -1, which gives an empty vector just as width 0 does. The read is then
    // skipped, so GL is not handed the data pointer of an empty vector.
    GLint width = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_1D, 0, GL_TEXTURE_WIDTH, &width);
    std::vector<Texel> texels(width > 0 ? (size_t)width : 0);
    if (width > 0) glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_FLOAT, texels.data());
    glActiveTexture(GL_TEXTURE4);
    return texels;
}

// Reads from whatever is bound to the target on the active unit, so callers bind first. If the
// query fails, -1 comes back, which equals none of the expected GL constants.
GLint parameter(GLenum target, GLenum name) {
    GLint value = -1;
    glGetTexParameteriv(target, name, &value);
    return value;
}

void expect_nearest_and_clamped(GLenum target) {
    EXPECT_EQ(parameter(target, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(parameter(target, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(parameter(target, GL_TEXTURE_WRAP_S), GL_CLAMP);
    EXPECT_EQ(parameter(target, GL_TEXTURE_WRAP_T), GL_CLAMP);
}

// The RGB bytes of the 2-D texture bound on the active unit, and its size.
std::vector<unsigned char> rgb_of_bound_texture(GLint *width, GLint *height) {
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, height);
    std::vector<unsigned char> rgb(3 * (size_t)*width * *height);
    // With GL's default pack alignment of 4, a row of 3 RGB pixels would be padded from 9 to 12
    // bytes, and a 3 x 2 read would run past the 18 bytes reserved.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

} // namespace

TEST(AbstractionTexture, StartsAsOneZeroTexelPerSequenceNearestAndClamped) {
    std::vector<Texel> texels = abstraction_texels();
    ASSERT_EQ(texels.size(), (size_t)TEXELS_1TII);
    for (int k = 0; k < TEXELS_1TII; k++)
        EXPECT_TRUE(same_texel(texels[k], initial_texel(k))) << "texel " << k;
    // abstraction_texels() leaves unit 4 active, so unit 0 has to be selected again before the
    // parameters are queried.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_1D, local_abstraction_texture);
    expect_nearest_and_clamped(GL_TEXTURE_1D);
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_1D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    // An 8-bit format would hold 0.25 as 64/255, about 0.251, which is outside the 1e-6 tolerance
    // of same_texel().
    EXPECT_EQ(format, GL_RGBA32F);
    glActiveTexture(GL_TEXTURE4);
}

TEST(AbstractionTexture, ChainTexelTakesItsLevelsAndNothingElseChanges) {
    for (int chain : {SEQUENCE_A, SEQUENCE_D}) {
        SCOPED_TRACE(chain);
        prot->chain_abstraction[chain] = 0.5f;
        prot->chain_illustrativeness[chain] = 0.25f;
        renderer_local_abstraction_changed();
        std::vector<Texel> texels = abstraction_texels();
        // The levels go back to 0 before the first ASSERT, which would leave the test on failure.
        // The texels were copied beforehand, so the checks below still see the changed values.
        prot->chain_abstraction[chain] = 0.0f;
        prot->chain_illustrativeness[chain] = 0.0f;
        ASSERT_EQ(texels.size(), (size_t)TEXELS_1TII);
        for (int k = 0; k < TEXELS_1TII; k++) {
            const Texel &t = texels[k];
            // Abstraction fills red and green, illustrativeness blue and alpha. For chain 5, texel
            // 5 must read 0.5, 0.5, 0.25, 0.25 while texel 7 keeps its initial ball-and-stick
            // level.
            Texel expected = k == chain ? Texel{0.5f, 0.5f, 0.25f, 0.25f} : initial_texel(k);
            EXPECT_TRUE(same_texel(t, expected))
                << "texel " << k << ": " << t.r << " " << t.g << " " << t.b << " " << t.a;
        }
        EXPECT_TRUE(viewer_pump_main_frame()) << "the change asks for a frame";
    }
    // The arrays are already back at 0, but the texture still holds the last chain's levels until
    // this call.
    renderer_local_abstraction_changed();
}

TEST(AbstractionTexture, FallbackMoleculeUploadsNoTexels) {
    // prot and mol_abstraction_max are globals shared with the other tests, so both are kept here
    // and put back after the fallback molecule has been tried.
    Protein *loaded = prot;
    float levels = mol_abstraction_max;
    testing::internal::CaptureStdout();
    mockup_protein();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(prot->chain_table_size, 0);
    build_local_abs_texture();
    EXPECT_EQ(abstraction_texels().size(), 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    prot = loaded;
    mol_abstraction_max = levels;
    // Builds the texture again from the restored protein, as the other tests expect ten texels.
    build_local_abs_texture();
    EXPECT_EQ(abstraction_texels().size(), (size_t)TEXELS_1TII);
}

TEST(ColourMap, IsTheCommittedImageAsRgbOnUnitFour) {
    unsigned char *rgb = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode24_file(&rgb, &w, &h, "colors/colormap.png"), 0u);
    // Copying into a vector lets the decoder's malloc'd buffer be freed at once, before any check.
    std::vector<unsigned char> file(rgb, rgb + 3 * (size_t)w * h);
    free(rgb);
    color_bind_texture();
    GLint active = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(active, GL_TEXTURE4);
    EXPECT_EQ(bound, (GLint)colortex);
    GLint width = 0, height = 0;
    std::vector<unsigned char> texture = rgb_of_bound_texture(&width, &height);
    EXPECT_EQ(width, (GLint)w);
    EXPECT_EQ(height, (GLint)h);
    // Comparing whole vectors also covers row order: the first row of the file must be the first
    // row GL returns, with no vertical flip.
    EXPECT_EQ(texture, file);
    expect_nearest_and_clamped(GL_TEXTURE_2D);
}

// A 3 x 2 image of six colours, stored with a palette or with an alpha channel.
struct PngCase {
    // Used both as the file name stem and as the test name suffix, so it must be unique and hold
    // only characters GoogleTest accepts in a test name.
    const char *name;
    LodePNGColorType type;
};

class PngTexture : public testing::TestWithParam<PngCase> {};

TEST_P(PngTexture, LoadsAsRgbOnTheActiveUnit) {
    // The alphas differ so that blending or premultiplying would show: the third colour has alpha
    // 0 and must still come back as 0, 0, 255.
    const unsigned char colours[6][4] = {{255, 0, 0, 255},  {0, 255, 0, 128},  {0, 0, 255, 0},
                                         {10, 20, 30, 255}, {200, 100, 50, 7}, {255, 255, 255, 90}};
    LodePNGState state;
    lodepng_state_init(&state);
    // info_raw describes the pixels handed to the encoder, info_png the file it writes; only the
    // latter varies with the test parameter.
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = GetParam().type;
    state.info_png.color.bitdepth = 8;
    // Left on, auto_convert lets the encoder choose a colour type itself, and the file might not
    // have the type under test.
    state.encoder.auto_convert = 0;
    if (GetParam().type == LCT_PALETTE) {
        for (const auto &c : colours) {
            lodepng_palette_add(&state.info_png.color, c[0], c[1], c[2], c[3]);
            lodepng_palette_add(&state.info_raw, c[0], c[1], c[2], c[3]);
        }
    }
    unsigned char *png = nullptr;
    size_t size = 0;
    ASSERT_EQ(lodepng_encode(&png, &size, &colours[0][0], 3, 2, &state), 0u);
    lodepng_state_cleanup(&state);
    // PNG data contains zero bytes, so the string is built with an explicit size; otherwise it
    // would end at the first one.
    std::string path = support_write_file(std::string(GetParam().name) + ".png",
                                          std::string((const char *)png, size));
    free(png);

    // Unit 5 keeps the colour map's binding on unit 4 untouched.
    glActiveTexture(GL_TEXTURE5);
    GLuint texture = texture_from_png(path.c_str());
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, (GLint)texture);
    GLint width = 0, height = 0;
    std::vector<unsigned char> rgb = rgb_of_bound_texture(&width, &height);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    // Pixels run row by row, so i = 4 is the middle of the second row, whose bytes 12 to 14 must
    // be 200, 100, 50.
    for (int i = 0; i < 6; i++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(rgb[3 * i + c], colours[i][c]) << i << " " << c;
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    // GL may report either the unsized format or its sized equivalent.
    EXPECT_TRUE(format == GL_RGB || format == GL_RGB8) << format;
    expect_nearest_and_clamped(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE4);
}

INSTANTIATE_TEST_SUITE_P(ColourTypes, PngTexture,
                         testing::Values(PngCase{"Palette", LCT_PALETTE},
                                         PngCase{"Rgba", LCT_RGBA}),
                         [](const testing::TestParamInfo<PngCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(ColourMapDeathTest, UndecodableFileEndsWithTheDecodersErrorAndStatusOne) {
    // In this style the child runs the test program afresh instead of continuing from a bare fork,
    // which is unreliable in a process with several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::string path;
        int error;
        // Inserted into a regular expression, not compared literally. An empty string means that
        // nothing may follow the message.
        std::string then; // What follows the message
    };
    const Case cases[] = {
        // Missing: empty input; a relative path is run-time data, so the places looked in follow.
        {"no/such/colormap.png", 48, "Looked for no/such/colormap.png in: [^\n]*\n"},
        {support_write_file("empty.png", ""), 48, ""},                  // Empty
        {support_write_file("text.png", std::string(64, 'x')), 28, ""}, // No PNG signature
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Other output may come before the message, but it must start on a line of its own, and
        // the closing $ allows nothing after the expected text.
        const std::string message =
            "(^|\n)Error reading in png image: " + std::to_string(c.error) + "\n" + c.then + "$";
        // The statement runs in a child process, and GoogleTest matches only its stderr, so stdout
        // is redirected there before the decoder is called. The redirection does not reach the
        // parent.
        EXPECT_EXIT(
            {
                support_stdout_to_stderr();
                texture_from_png(c.path.c_str());
            },
            testing::ExitedWithCode(1), message);
    }
}
