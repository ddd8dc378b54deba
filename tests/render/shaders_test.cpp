// The seven programs built from the real glsl/ files in the test window's GL context; broken
// copies of those files in a scratch directory for every exit status; one atom drawn and read
// back.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "input/loader.h"
#include "model/fatal.h"
#include "oglf/oglf_trackball.h"
#include "render/ao.h"
#include "render/shaders.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Builds all seven programs as start-up does, once per test process; returns what it printed.
const std::string &build_programs() {
    static const std::string out = [] {
        testing::internal::CaptureStdout();
        shaders_init(&shader_sphere, &shader_cylinder, &shader_ribbon);
        ao_init();
        return testing::internal::GetCapturedStdout();
    }();
    return out;
}

// A fresh scratch directory holding a copy of glsl/, removed when the process that made it
// ends (a death test's child makes its own).
std::string scratch_copy() {
    static std::vector<std::string> made;
    if (made.empty())
        atexit([] {
            for (const std::string &dir : made)
                fs::remove_all(dir);
        });
    char pattern[] = "/tmp/molvane-glsl-XXXXXX";
    std::string dir = mkdtemp(pattern);
    made.push_back(dir);
    fs::copy("glsl", dir + "/glsl");
    return dir;
}

// A copy of glsl/ in a fresh scratch directory, with every whole-word `from` in the named
// files replaced by `to`; returns the directory. Fails the test when nothing was replaced.
std::string broken_copy(const std::vector<std::string> &files, const std::string &from,
                        const std::string &to) {
    std::string dir = scratch_copy();
    int replaced = 0;
    for (const std::string &file : files) {
        std::string path = dir + "/glsl/" + file;
        std::string text = support_read_file(path);
        std::regex word("\\b" + from + "\\b");
        replaced += std::distance(std::sregex_iterator(text.begin(), text.end(), word),
                                  std::sregex_iterator());
        std::ofstream(path, std::ios::binary) << std::regex_replace(text, word, to);
    }
    EXPECT_GT(replaced, 0) << from << " is not in the files";
    return dir;
}

// The copy of glsl/ with one file's whole text replaced.
std::string replaced_copy(const std::string &file, const std::string &text) {
    std::string dir = scratch_copy();
    std::ofstream(dir + "/glsl/" + file, std::ios::binary) << text;
    return dir;
}

// Start-up's program building in that directory; ends the process with 0 afterwards when
// `location` (if given) reads -1, with 99 when it does not.
[[noreturn]] void build_in(const std::string &dir, GLint (*location)() = nullptr) {
    support_stdout_to_stderr();
    if (chdir(dir.c_str()) != 0) fatal_exit(98);
    shaders_init(&shader_sphere, &shader_cylinder, &shader_ribbon);
    ao_init();
    fatal_exit(!location || location() == -1 ? 0 : 99);
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(ShaderPrograms, StartUpPrintsBannersAndSixLinkStatusesInOrder) {
    const std::vector<std::string> expected = {
        "Compiling sphere shader", "link_status: 1",          "Compiling secondary-bonds shader",
        "link_status: 1",          "Compiling ribbon shader", "link_status: 1",
        "link_status: 1", // Atom depth pass
        "link_status: 1", // Atom accumulation
        "link_status: 1", // Bond accumulation; bond depth prints none
    };
    EXPECT_EQ(lines_of(build_programs()), expected);
}

TEST(ShaderPrograms, AllSevenProgramsLinkAndEveryNameOfTheirRecordsIsActive) {
    build_programs();
    // Every field after the program is a location; the GLSL files use their whole interface.
    auto check = [](const auto *record, const char *what) {
        ASSERT_NE(record, nullptr) << what;
        GLint linked = 0;
        glGetProgramiv(record->program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << what;
        const GLint *field = reinterpret_cast<const GLint *>(record) + 1;
        size_t count = sizeof(*record) / sizeof(GLint) - 1;
        for (size_t i = 0; i < count; i++)
            EXPECT_GE(field[i], 0) << what << " field " << i + 1;
    };
    // Nothing writes the second occlusion texture, so the sphere program does not read it.
    SphereShader sphere = *shader_sphere;
    EXPECT_EQ(sphere.ambient_occlusion1, -1);
    sphere.ambient_occlusion1 = 0;
    check(&sphere, "sphere");
    check(shader_cylinder, "cylinder");
    check(shader_ribbon, "ribbon");
    check(shader_idSphere, "atom depth pass");
    check(shader_idCylinder, "bond depth pass");
    check(shader_aoGen, "atom accumulation");
    check(shader_aoGenCyl, "bond accumulation");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ShaderPrograms, SpriteProgramHasEveryInputOfTheSphereProgramAndTheViewport) {
    build_programs();
    shaders_impostors_use(SHADER_IMPOSTORS_POINTS);
    ASSERT_NE(shader_spherePoints, nullptr);
    SphereShader sprites = shader_spherePoints->sphere;
    GLint linked = 0;
    glGetProgramiv(sprites.program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    EXPECT_EQ(sprites.ambient_occlusion1, -1) << "not read, as in the sphere program";
    sprites.ambient_occlusion1 = 0;
    const GLint *field = reinterpret_cast<const GLint *>(&sprites) + 1;
    for (size_t i = 0; i < sizeof(sprites) / sizeof(GLint) - 1; i++)
        EXPECT_GE(field[i], 0) << "field " << i + 1;
    EXPECT_GE(shader_spherePoints->viewport, 0);
}

TEST(ShaderPrograms, SmoothRibbonProgramHasTheRibbonProgramsInputsButThePolylines) {
    build_programs();
    ASSERT_NE(shader_ribbonSmooth, nullptr);
    RibbonShader smooth = *shader_ribbonSmooth;
    GLint linked = 0;
    glGetProgramiv(smooth.program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    EXPECT_NE(smooth.program, shader_ribbon->program);
    EXPECT_EQ(smooth.linear_vertex, -1) << "the bent backbone's samples are not read";
    EXPECT_EQ(smooth.linear_derivative, -1);
    smooth.linear_vertex = smooth.linear_derivative = 0;
    const GLint *field = reinterpret_cast<const GLint *>(&smooth) + 1;
    for (size_t i = 0; i < sizeof(smooth) / sizeof(GLint) - 1; i++)
        EXPECT_GE(field[i], 0) << "field " << i + 1;
}

TEST(ShaderPrograms, BondSpriteProgramHasEveryInputOfTheCylinderProgramAndTheViewport) {
    build_programs();
    shaders_impostors_use(SHADER_IMPOSTORS_POINTS);
    ASSERT_NE(shader_cylinderPoints, nullptr);
    const CylinderShader &sprites = shader_cylinderPoints->cylinder;
    GLint linked = 0;
    glGetProgramiv(sprites.program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    const GLint *field = reinterpret_cast<const GLint *>(&sprites) + 1;
    const GLint *quads = reinterpret_cast<const GLint *>(shader_cylinder) + 1;
    for (size_t i = 0; i < sizeof(sprites) / sizeof(GLint) - 1; i++)
        EXPECT_EQ(field[i] >= 0, quads[i] >= 0) << "field " << i + 1;
    EXPECT_GE(shader_cylinderPoints->viewport, 0);
}

struct ImpostorChoice {
    const char *renderer, *forced;
    ShaderImpostors path;
    bool reported; // A line on standard error for a forced value that is neither
};

const ImpostorChoice IMPOSTOR_CHOICES[] = {
    {"llvmpipe (LLVM 15.0.6, 256 bits)", nullptr, SHADER_IMPOSTORS_POINTS, false},
    {"softpipe", nullptr, SHADER_IMPOSTORS_POINTS, false},
    {"Mesa X11 swrast", "", SHADER_IMPOSTORS_POINTS, false},
    {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", nullptr, SHADER_IMPOSTORS_GEOMETRY, false},
    {"llvmpipe (LLVM 15.0.6, 256 bits)", "geometry", SHADER_IMPOSTORS_GEOMETRY, false},
    {"NVIDIA GeForce RTX 3060/PCIe/SSE2", "points", SHADER_IMPOSTORS_POINTS, false},
    {"NVIDIA GeForce RTX 3060/PCIe/SSE2", "sprites", SHADER_IMPOSTORS_GEOMETRY, true},
    {nullptr, nullptr, SHADER_IMPOSTORS_GEOMETRY, false},
};

TEST(ShaderPrograms, ImpostorsAreSpritesOnSoftwareRasterisersUnlessForced) {
    for (const ImpostorChoice &c : IMPOSTOR_CHOICES) {
        testing::internal::CaptureStderr();
        ShaderImpostors path = shaders_impostors_choose(c.renderer, c.forced);
        std::string err = testing::internal::GetCapturedStderr();
        const char *renderer = c.renderer ? c.renderer : "(none)";
        EXPECT_EQ(path, c.path) << renderer << ", " << (c.forced ? c.forced : "(unset)");
        EXPECT_EQ(err.empty(), !c.reported) << renderer << ": " << err;
        if (c.reported) {
            EXPECT_EQ(err, std::string("MOLVANE_IMPOSTORS=") + c.forced +
                               " is neither points nor geometry: left aside\n");
        }
    }
}

TEST(ShaderPrograms, RequiredNamesOfTheRecordsHaveLocations) {
    build_programs();
    for (GLint l : {shader_sphere->rank, shader_sphere->abstraction_lookup_pos,
                    shader_sphere->radius, shader_sphere->ao_tex_pos, shader_sphere->atom_coord})
        EXPECT_GE(l, 0);
    for (GLint l :
         {shader_ribbon->depth_cueing, shader_ribbon->protein_radius, shader_ribbon->derivative,
          shader_ribbon->linear_vertex, shader_ribbon->linear_derivative,
          shader_ribbon->abstraction_lookup_pos, shader_ribbon->stripe_coord,
          shader_ribbon->pastel_light, shader_ribbon->pastel_dark})
        EXPECT_GE(l, 0);
    for (GLint l : {shader_idSphere->protein_radius, shader_idSphere->mol_abstractionmax,
                    shader_idSphere->structural_abstraction, shader_idSphere->depth_displacement})
        EXPECT_GE(l, 0);
    for (GLint l : {shader_aoGen->atom_pos, shader_aoGen->atom_radius, shader_aoGenCyl->start,
                    shader_aoGenCyl->dir, shader_aoGenCyl->radius})
        EXPECT_GE(l, 0);
}

TEST(ShaderPrograms, GeometryStagesDeclareTheRequestedPrimitives) {
    build_programs();
    struct Case {
        GLuint program;
        GLint in, out, most;
    };
    GLint ribbon_most = 0;
    glGetIntegerv(GL_MAX_GEOMETRY_OUTPUT_VERTICES, &ribbon_most);
    const Case cases[] = {
        {shader_sphere->program, GL_POINTS, GL_TRIANGLE_STRIP, 4},
        {shader_cylinder->program, GL_POINTS, GL_TRIANGLE_STRIP, 8},
        {shader_ribbon->program, GL_LINES, GL_TRIANGLE_STRIP, ribbon_most},
        {shader_ribbonSmooth->program, GL_LINES, GL_TRIANGLE_STRIP, 4},
        {shader_idSphere->program, GL_POINTS, GL_TRIANGLE_STRIP, 4},
        {shader_idCylinder->program, GL_POINTS, GL_TRIANGLE_STRIP, 4},
    };
    for (const Case &c : cases) {
        GLint in = 0, out = 0, vertices = 0;
        glGetProgramiv(c.program, GL_GEOMETRY_INPUT_TYPE, &in);
        glGetProgramiv(c.program, GL_GEOMETRY_OUTPUT_TYPE, &out);
        glGetProgramiv(c.program, GL_GEOMETRY_VERTICES_OUT, &vertices);
        EXPECT_EQ(in, c.in);
        EXPECT_EQ(out, c.out);
        EXPECT_GE(vertices, 1);
        EXPECT_LE(vertices, c.most);
    }
}

float uniform_f(GLuint program, GLint location) {
    float value = -1;
    glGetUniformfv(program, location, &value);
    return value;
}

GLint uniform_i(GLuint program, GLint location) {
    GLint value = -1;
    glGetUniformiv(program, location, &value);
    return value;
}

TEST(ShaderPrograms, StaticUniformsCarryTheMoleculeAndTheTextureUnits) {
    build_programs();
    static Protein molecule = {};
    molecule.max_radius = 12.5f;
    molecule.ao_block_width = 0.125f;
    molecule.ao_strip_width = 0.0625f;
    prot = &molecule;
    mol_abstraction_max = 7;
    // The ambient level goes back to 0.2 whatever was set before.
    glUseProgram(shader_sphere->program);
    glUniform1f(shader_sphere->ambLight, 0.7f);

    testing::internal::CaptureStdout();
    set_static_uniforms();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "============= 0.125000\n");

    const SphereShader *s = shader_sphere;
    EXPECT_FLOAT_EQ(uniform_f(s->program, s->protein_radius), 12.5f);
    EXPECT_FLOAT_EQ(uniform_f(s->program, s->ao_block_width), 0.125f);
    EXPECT_FLOAT_EQ(uniform_f(s->program, s->mol_abstractionmax), 7.0f);
    EXPECT_FLOAT_EQ(uniform_f(s->program, s->ambLight), 0.2f);
    EXPECT_EQ(uniform_i(s->program, s->abstraction_lookup), 0);
    EXPECT_EQ(uniform_i(s->program, s->ambient_occlusion0), 1);
    EXPECT_EQ(uniform_i(s->program, s->ao_func), 3);
    EXPECT_EQ(uniform_i(s->program, s->colormap), 4);
    const CylinderShader *c = shader_cylinder;
    EXPECT_FLOAT_EQ(uniform_f(c->program, c->protein_radius), 12.5f);
    EXPECT_FLOAT_EQ(uniform_f(c->program, c->mol_abstractionmax), 7.0f);
    EXPECT_FLOAT_EQ(uniform_f(c->program, c->ao_strip_width), 0.0625f);
    EXPECT_FLOAT_EQ(uniform_f(c->program, c->ambLight), 0.2f);
    EXPECT_EQ(uniform_i(c->program, c->colormap), 4);
    EXPECT_EQ(uniform_i(c->program, c->ambient_occlusion0), 1);
    EXPECT_EQ(uniform_i(c->program, c->ao_func), 3);
    EXPECT_FLOAT_EQ(uniform_f(shader_ribbon->program, shader_ribbon->protein_radius), 12.5f);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), c->program);
}

// A name taken out of a copy of the shader files: the start-up either ends with the status, or
// builds (status 0) with the name's location at -1.
struct MissingName {
    const char *what;
    std::vector<std::string> files;
    const char *name;
    int status;
    GLint (*location)();
};

const std::vector<std::string> RIBBON_FILES = {"vertex-ribbon.glsl", "geometry-ribbon.glsl",
                                               "fragment-ribbon.glsl"};
const std::vector<std::string> ID_SPHERE_FILES = {"id-sphere.vert", "id-sphere.geom",
                                                  "id-sphere.frag"};

const MissingName MISSING_NAMES[] = {
    {"RibbonStripeCoord", RIBBON_FILES, "stripe_coord", 9, nullptr},
    {"RibbonPastelDark", RIBBON_FILES, "pastel_dark", 9, nullptr},
    {"RibbonDepthCueing", RIBBON_FILES, "depth_cueing", 8, nullptr},
    {"RibbonProteinRadius", RIBBON_FILES, "protein_radius", 8, nullptr},
    {"SphereRank", {"vertex-sphere.glsl"}, "rank", 3, nullptr},
    {"SphereAtomCoord", {"vertex-sphere.glsl"}, "atom_coord", 3, nullptr},
    // The sprite program, built on this software rasteriser, ends as the sphere program does.
    {"SpritesRank", {"vertex-sphere-points.glsl"}, "rank", 3, nullptr},
    {"SpritesAoTexPos", {"vertex-sphere-points.glsl"}, "ao_tex_pos", 3, nullptr},
    {"IdSphereDepthDisplacement", ID_SPHERE_FILES, "depth_displacement", 12, nullptr},
    {"IdSphereStructuralAbstraction", ID_SPHERE_FILES, "structural_abstraction", 12, nullptr},
    {"AtomAccumulationAtomPos", {"ao-tex-generator.vert"}, "atom_pos", 17, nullptr},
    {"BondAccumulationDir", {"ao-texcyl-generator.vert"}, "dir", 17, nullptr},
    {"RibbonOnHelixBuilds", RIBBON_FILES, "on_helix", 0, [] { return shader_ribbon->on_helix; }},
    {"RibbonHelixDirectionBuilds", RIBBON_FILES, "helix_direction", 0,
     [] { return shader_ribbon->helix_direction; }},
    {"SphereTypeBuilds", {"vertex-sphere.glsl"}, "type", 0, [] { return shader_sphere->type; }},
    {"CylinderRanksBuilds",
     {"vertex-cylinder.glsl"},
     "ranks",
     0,
     [] { return shader_cylinder->ranks; }},
};

void PrintTo(const MissingName &c, std::ostream *os) {
    *os << c.what;
}

class ShaderMissingName : public testing::TestWithParam<MissingName> {};

TEST_P(ShaderMissingName, EndsWithItsStatusOrBuildsWithoutIt) {
    const MissingName &c = GetParam();
    std::string dir = broken_copy(c.files, c.name, std::string(c.name) + "_gone");
    EXPECT_EXIT(build_in(dir, c.location), testing::ExitedWithCode(c.status), "");
}

INSTANTIATE_TEST_SUITE_P(Table, ShaderMissingName, testing::ValuesIn(MISSING_NAMES),
                         [](const auto &info) { return std::string(info.param.what); });

// A fragment stage that compiles but cannot link: its one function has no body anywhere.
const char *UNLINKABLE_FRAGMENT = "#version 150 compatibility\n"
                                  "vec4 colour_nowhere();\n"
                                  "void main() { gl_FragColor = colour_nowhere(); }\n";

struct LinkFailure {
    const char *what;
    const char *fragment;
    int status;
    const char *output; // Pattern of what start-up printed, standard output first
};

const LinkFailure LINK_FAILURES[] = {
    {"Sphere", "fragment-sphere.glsl", 1,
     "Compiling sphere shader\nlink_status: 0\n.*colour_nowhere"},
    {"Cylinder", "fragment-cylinder.glsl", 4,
     "Compiling secondary-bonds shader\nlink_status: 0\n.*colour_nowhere"},
    {"Ribbon", "fragment-ribbon.glsl", 7,
     "Compiling ribbon shader\nlink_status: 0\n.*colour_nowhere"},
    // The smooth ribbon program prints nothing of its own: the last line is the ribbon's.
    {"RibbonSmooth", "fragment-ribbon-smooth.glsl", 7,
     "Compiling ribbon shader\nlink_status: 1\n[^\n]*colour_nowhere"},
    {"AtomDepth", "id-sphere.frag", 11, "link_status: 0\n.*colour_nowhere"},
    {"AtomAccumulation", "ao-tex-generator.frag", 15, "link_status: 0\n.*colour_nowhere"},
    {"BondAccumulation", "ao-texcyl-generator.frag", 15, "link_status: 0\n.*colour_nowhere"},
    // The bond depth pass prints no status line: the last one is the bond accumulation's.
    {"BondDepth", "id-cylinder.frag", 1,
     "ribbon shader\n(link_status: 1\n){4}[^\n]*colour_nowhere"},
};

void PrintTo(const LinkFailure &c, std::ostream *os) {
    *os << c.what;
}

class ShaderLinkFailure : public testing::TestWithParam<LinkFailure> {};

TEST_P(ShaderLinkFailure, PrintsTheLogAndEndsWithTheProgramsLinkStatus) {
    const LinkFailure &c = GetParam();
    std::string dir = replaced_copy(c.fragment, UNLINKABLE_FRAGMENT);
    EXPECT_EXIT(build_in(dir), testing::ExitedWithCode(c.status), c.output);
}

INSTANTIATE_TEST_SUITE_P(Table, ShaderLinkFailure, testing::ValuesIn(LINK_FAILURES),
                         [](const auto &info) { return std::string(info.param.what); });

// A geometry stage whose layout differs from what its program asks for.
struct GeometryMismatch {
    const char *what;
    const char *file;
    const char *from, *to;
    int status; // 0: within the request, builds
};

const GeometryMismatch GEOMETRY_MISMATCHES[] = {
    {"CylinderNineVertices", "geometry-cylinder.glsl", "max_vertices = 4", "max_vertices = 9", 4},
    {"CylinderEightVerticesBuilds", "geometry-cylinder.glsl", "max_vertices = 4",
     "max_vertices = 8", 0},
    {"SphereFiveVertices", "geometry-sphere.glsl", "max_vertices = 4", "max_vertices = 5", 1},
    {"SphereFromLines", "geometry-sphere.glsl", "layout(points) in", "layout(lines) in", 1},
    {"RibbonToLineStrip", "geometry-ribbon.glsl", "triangle_strip", "line_strip", 7},
    {"RibbonSmoothFiveVertices", "geometry-ribbon-smooth.glsl", "max_vertices = 4",
     "max_vertices = 5", 7},
    {"AtomDepthFromTriangles", "id-sphere.geom", "layout(points) in", "layout(triangles) in", 11},
    {"BondDepthFiveVertices", "id-cylinder.geom", "max_vertices = 4", "max_vertices = 5", 1},
};

void PrintTo(const GeometryMismatch &c, std::ostream *os) {
    *os << c.what;
}

class ShaderGeometryMismatch : public testing::TestWithParam<GeometryMismatch> {};

TEST_P(ShaderGeometryMismatch, EndsWithTheProgramsLinkStatus) {
    const GeometryMismatch &c = GetParam();
    std::string text = support_read_file(std::string("glsl/") + c.file);
    size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    std::string dir = replaced_copy(c.file, text.replace(at, strlen(c.from), c.to));
    const char *message = c.status ? "declares input .* at most" : "";
    EXPECT_EXIT(build_in(dir), testing::ExitedWithCode(c.status), message);
}

INSTANTIATE_TEST_SUITE_P(Table, ShaderGeometryMismatch, testing::ValuesIn(GEOMETRY_MISMATCHES),
                         [](const auto &info) { return std::string(info.param.what); });

// Pictures: items drawn one at a time in the test window and read back from its back buffer.
constexpr int W = 800, H = 600;
constexpr float ATOM_RADIUS = 1.5f; // Angstrom; 0.3 model units with the molecule below
constexpr float BOND_START[3] = {-0.3f, 0.0f, 0.0f};
constexpr float BOND_DIR[3] = {0.6f, 0.0f, 0.0f};

// Programs built, the static uniforms of a molecule of radius 5 Angstrom with 4 ranks, every
// chain at abstraction `level` on unit 0 and one orange colour on unit 4.
void scene_setup(float level) {
    build_programs();
    static Protein molecule = {};
    molecule.max_radius = 5.0f;
    prot = &molecule;
    mol_abstraction_max = 4;
    testing::internal::CaptureStdout();
    set_static_uniforms();
    testing::internal::GetCapturedStdout();

    static GLuint textures[2] = {0, 0};
    if (!textures[0]) glGenTextures(2, textures);
    std::vector<float> chains(256 * 4, level);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_1D, textures[0]);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 256, 0, GL_RGBA, GL_FLOAT, chains.data());
    const unsigned char orange[3] = {230, 120, 20};
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, orange);
    glActiveTexture(GL_TEXTURE0);
}

// The viewer's camera at its start (perspective), or the occlusion pass's light box seen from
// +z (orthographic, 0.1 to 5 in front of the eye at distance 2).
void camera_setup(bool perspective) {
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (perspective) {
        oglf_trackball_init();
        oglf_trackball_reshape(W, H);
        oglf_trackball_updateView();
        return;
    }
    glMatrixMode(GL_PROJECTION);
    glOrtho(-4.0 / 3, 4.0 / 3, -1, 1, 0.1, 5.0);
    glMatrixMode(GL_MODELVIEW);
    gluLookAt(0, 0, 2, 0, 0, 0, 0, 1, 0);
}

void clear_to_white() {
    glClearColor(1, 1, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
}

// One atom at the origin with the atom impostor.
void draw_atom(float rank) {
    const SphereShader *s = shader_sphere;
    glUseProgram(s->program);
    glBegin(GL_POINTS);
    glVertexAttrib1f(s->rank, rank);
    glVertexAttrib1f(s->abstraction_lookup_pos, 65 / 255.0f);
    glVertexAttrib1f(s->radius, ATOM_RADIUS);
    glVertexAttrib1f(s->type, 1.5f);
    glVertexAttrib2f(s->ao_tex_pos, 0.5f, 0.5f);
    glVertexAttrib1f(s->atom_coord, 0.5f);
    glVertex3f(0, 0, 0);
    glEnd();
}

// The same atom with the atom depth pass.
void draw_depth_atom(float displacement) {
    const IdSphereShader *s = shader_idSphere;
    glUseProgram(s->program);
    glUniform1f(s->protein_radius, prot->max_radius);
    glUniform1f(s->mol_abstractionmax, mol_abstraction_max);
    glUniform1f(s->structural_abstraction, 0.0f);
    glUniform1f(s->depth_displacement, displacement);
    glBegin(GL_POINTS);
    glVertexAttrib1f(s->radius, ATOM_RADIUS);
    glVertexAttrib1f(s->rank, 0.0f);
    glVertex3f(0, 0, 0);
    glEnd();
}

// One bond along x through the origin with the bond impostor.
void draw_bond() {
    const CylinderShader *c = shader_cylinder;
    glUseProgram(c->program);
    glBegin(GL_POINTS);
    glVertexAttrib3fv(c->direction, BOND_DIR);
    glVertexAttrib2f(c->ranks, 0.0f, 1.0f);
    glVertexAttrib1f(c->abstraction_lookup_pos, 65 / 255.0f);
    glVertexAttrib2f(c->element_coords, 0.5f, 0.5f);
    glVertexAttrib2f(c->ao_tex_pos, 0.5f, 0.5f);
    glVertex3fv(BOND_START);
    glEnd();
}

// The same bond with the bond depth pass.
void draw_depth_bond() {
    const IdCylinderShader *c = shader_idCylinder;
    glUseProgram(c->program);
    glUniform1f(c->protein_radius, prot->max_radius);
    glUniform1f(c->mol_abstractionmax, mol_abstraction_max);
    glUniform1f(c->structural_abstraction, 0.0f);
    glBegin(GL_POINTS);
    glColor4f(0.1f, 0.2f, 0.3f, 1.0f);
    glVertexAttrib3fv(c->direction, BOND_DIR);
    glVertexAttrib2f(c->ranks, 0.0f, 1.0f);
    glVertex3fv(BOND_START);
    glEnd();
}

std::vector<unsigned char> pixel(int x, int y) {
    std::vector<unsigned char> rgb(3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

float depth(int x, int y) {
    float d = -1;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    return d;
}

// Depths of a whole row and a whole column through the centre.
std::vector<float> depth_cross() {
    std::vector<float> row(W), column(H);
    glFinish();
    glReadPixels(0, H / 2, W, 1, GL_DEPTH_COMPONENT, GL_FLOAT, row.data());
    glReadPixels(W / 2, 0, 1, H, GL_DEPTH_COMPONENT, GL_FLOAT, column.data());
    row.insert(row.end(), column.begin(), column.end());
    return row;
}

// Pixels from the centre to the edge of the silhouette of a sphere of radius r (model units)
// at the origin, under the projection and view in force: from the tangent cone's half angle in
// perspective, r itself in an orthographic box.
double silhouette_radius(double r) {
    double projection[16], view[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, view);
    double d = -view[14]; // Distance of the origin in front of the eye
    r *= std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]); // Framing scale
    bool perspective = projection[11] != 0;
    double extent = perspective ? r / std::sqrt(d * d - r * r) : r;
    return extent * projection[5] * H / 2;
}

// Pixels from the centre to the right edge of the drawn disc along the middle row.
int disc_radius() {
    int x = W / 2;
    while (x < W && pixel(x, H / 2)[2] < 200)
        x++;
    return x - W / 2;
}

class SpherePicture : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        scene_setup(0.0f);
        camera_setup(GetParam());
    }
    void TearDown() override { glUseProgram(0); }
};

TEST_P(SpherePicture, AtomIsShadedInsideItsRadiusWithItsTrueDepth) {
    clear_to_white();
    draw_atom(0);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<unsigned char> centre = pixel(W / 2, H / 2);
    EXPECT_GT(centre[0], centre[2] + 60) << "the centre takes the colour map's orange";
    EXPECT_GT(centre[0], 80);
    int expected = static_cast<int>(std::lround(silhouette_radius(0.3)));
    int radius = disc_radius();
    EXPECT_NEAR(radius, expected, 0.06 * expected);
    EXPECT_GE(pixel(W / 2 + expected + 40, H / 2)[2], 250) << "background beyond the radius";
    EXPECT_GE(pixel(W / 2, H / 2 + expected + 40)[2], 250) << "background beyond the radius";
    float mid = depth(W / 2, H / 2), rim = depth(W / 2 + radius * 9 / 10, H / 2);
    EXPECT_LT(mid, rim) << "the surface bulges towards the viewer";
    EXPECT_LT(rim, 1.0f);
    EXPECT_FLOAT_EQ(depth(W / 2 + expected + 40, H / 2), 1.0f);
}

TEST_P(SpherePicture, AbstractionHidesSideChainAtomsFirstAndLeavesNoAtomAtTheEnd) {
    scene_setup(0.6f);
    clear_to_white();
    draw_atom(0);
    EXPECT_LT(pixel(W / 2, H / 2)[2], 200) << "rank 0 stays while side chains withdraw";
    clear_to_white();
    draw_atom(2);
    EXPECT_GE(pixel(W / 2, H / 2)[2], 250) << "rank 2 of 4 is gone by then";
    scene_setup(1.0f);
    clear_to_white();
    draw_atom(0);
    EXPECT_GE(pixel(W / 2, H / 2)[2], 250) << "full abstraction leaves the ribbon alone";
    scene_setup(0.0f);
    clear_to_white();
    draw_atom(1000);
    EXPECT_LT(pixel(W / 2, H / 2)[2], 200) << "an unreached atom shows without abstraction";
}

INSTANTIATE_TEST_SUITE_P(Camera, SpherePicture, testing::Values(true, false), [](const auto &info) {
    return std::string(info.param ? "Perspective" : "Orthographic");
});

// The depth passes draw the impostors' surfaces: the same pixels at the same depths.
struct SameSurface {
    const char *what;
    void (*impostor)();
    void (*depth_pass)();
};

const SameSurface SAME_SURFACES[] = {
    {"Atom", [] { draw_atom(0); }, [] { draw_depth_atom(0.0f); }},
    {"Bond", draw_bond, draw_depth_bond},
};

void PrintTo(const SameSurface &c, std::ostream *os) {
    *os << c.what;
}

class DepthPassSurface : public testing::TestWithParam<SameSurface> {};

TEST_P(DepthPassSurface, MatchesTheImpostorUnderTheLightsBox) {
    scene_setup(0.0f);
    camera_setup(false);
    clear_to_white();
    GetParam().impostor();
    std::vector<float> impostor = depth_cross();
    clear_to_white();
    GetParam().depth_pass();
    std::vector<float> depth_pass = depth_cross();
    int covered = 0;
    for (size_t i = 0; i < impostor.size(); i++) {
        covered += impostor[i] < 1.0f;
        EXPECT_NEAR(depth_pass[i], impostor[i], 1e-5) << "sample " << i;
    }
    EXPECT_GT(covered, 150);
    glUseProgram(0);
}

INSTANTIATE_TEST_SUITE_P(Table, DepthPassSurface, testing::ValuesIn(SAME_SURFACES),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(DepthPassSurface, DisplacementMovesTheAtomOneRadiusAwayFromTheLight) {
    scene_setup(0.0f);
    camera_setup(false);
    clear_to_white();
    draw_depth_atom(0.0f);
    float front = depth(W / 2, H / 2);
    clear_to_white();
    draw_depth_atom(1.0f);
    float displaced = depth(W / 2, H / 2);
    // The box is 4.9 model units deep and the atom's radius 0.3.
    EXPECT_NEAR(displaced - front, 0.3 / 4.9, 1e-4);
    glUseProgram(0);
}

// Accumulation: one pass over a 32 x 32 block into a target, the totals so far reading 100 in
// red, the light on +z at distance 2 looking at the origin through the depth-pass box.
struct Accumulation {
    const char *what;
    bool bond;
    float depth_map; // Every depth-map texel: 1 lets the light through, 0 blocks it
    int facing;      // Red expected where the surface faces the light
    int away;        // Red expected where it faces away
};

const Accumulation ACCUMULATIONS[] = {
    {"AtomLit", false, 1.0f, 102, 100},
    {"AtomShadowed", false, 0.0f, 100, 100},
    {"BondLit", true, 1.0f, 102, 100},
    {"BondShadowed", true, 0.0f, 100, 100},
};

void PrintTo(const Accumulation &c, std::ostream *os) {
    *os << c.what;
}

class AccumulationPass : public testing::TestWithParam<Accumulation> {};

TEST_P(AccumulationPass, AddsThisLightsShareToTheRunningTotalInRed) {
    const Accumulation &c = GetParam();
    constexpr int N = 32;
    scene_setup(0.0f);
    GLuint tex[3], fbo;
    glGenTextures(3, tex);
    std::vector<unsigned char> totals(N * N * 4, 100);
    std::vector<float> depths(N * N, c.depth_map);
    auto texture_2d = [](GLuint name, GLint format, GLenum type, const void *data) {
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        GLenum layout = format == GL_DEPTH_COMPONENT ? GL_DEPTH_COMPONENT : GL_RGBA;
        glTexImage2D(GL_TEXTURE_2D, 0, format, N, N, 0, layout, type, data);
    };
    glActiveTexture(GL_TEXTURE0);
    texture_2d(tex[0], GL_DEPTH_COMPONENT, GL_FLOAT, depths.data()); // id_tex
    glActiveTexture(GL_TEXTURE1);
    texture_2d(tex[1], GL_RGBA8, GL_UNSIGNED_BYTE, totals.data()); // ao_tex
    glActiveTexture(GL_TEXTURE0);
    texture_2d(tex[2], GL_RGBA8, GL_UNSIGNED_BYTE, nullptr); // Target
    glBindTexture(GL_TEXTURE_2D, tex[0]);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex[2], 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    // The light's transform on texture unit 7: bias, box, view.
    glActiveTexture(GL_TEXTURE7);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glTranslated(0.5, 0.5, 0.5);
    glScaled(0.5, 0.5, 0.5);
    glOrtho(-1, 1, -1, 1, 0.1, 5.0);
    gluLookAt(0, 0, 2, 0, 0, 0, 0, 1, 0);
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, N, 0, N);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, N, N);
    glDisable(GL_DEPTH_TEST);

    if (c.bond) {
        const AoGenCylShader *g = shader_aoGenCyl;
        glUseProgram(g->program);
        glUniform1i(g->id_tex, 0);
        glUniform1i(g->ao_tex, 1);
        glUniform1f(g->nr_lights, 130.0f);
        glUniform1f(g->protein_radius, prot->max_radius);
        glBegin(GL_QUADS);
        glVertexAttrib3fv(g->start, BOND_START);
        glVertexAttrib3fv(g->dir, BOND_DIR);
        glVertexAttrib1f(g->radius, ATOM_RADIUS);
    } else {
        const AoGenShader *g = shader_aoGen;
        glUseProgram(g->program);
        glUniform1i(g->id_tex, 0);
        glUniform1i(g->ao_tex, 1);
        glUniform1f(g->nr_lights, 130.0f);
        glUniform1f(g->protein_radius, prot->max_radius);
        glBegin(GL_QUADS);
        glVertexAttrib3f(g->atom_pos, 0, 0, 0);
        glVertexAttrib1f(g->atom_radius, ATOM_RADIUS);
    }
    glColor4f(0.3f, 0.0f, 0.0f, 1.0f);
    const int corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto &k : corners) {
        glTexCoord2f(k[0] * 2.0f - 1, k[1] * 2.0f - 1);
        glVertex2i(k[0] * N, k[1] * N);
    }
    glEnd();
    std::vector<unsigned char> out(N * N * 4);
    glReadPixels(0, 0, N, N, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    auto red = [&](int x, int y) { return static_cast<int>(out[(y * N + x) * 4]); };

    // The atom's block centre stands for the direction towards +z, its corners for -z; the
    // bond's middle column for the side of the bond facing +z, its edge columns for the back.
    EXPECT_EQ(red(N / 2, N / 2), c.facing);
    EXPECT_EQ(red(0, c.bond ? N / 2 : 0), c.away);
    EXPECT_EQ(red(N - 1, c.bond ? N / 4 : N - 1), c.away);

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(3, tex);
    glEnable(GL_DEPTH_TEST);
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE7);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glActiveTexture(GL_TEXTURE0);
}

INSTANTIATE_TEST_SUITE_P(Table, AccumulationPass, testing::ValuesIn(ACCUMULATIONS),
                         [](const auto &info) { return std::string(info.param.what); });

} // namespace
