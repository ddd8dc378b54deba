// shaders: one table-driven recipe builds all seven programs; the tables below say what differs.
// Geometry-stage parameters go to the driver before linking where it offers
// GL_EXT_geometry_shader4 or GL_ARB_geometry_shader4; elsewhere the GLSL files declare them in
// their layouts and the linked program is checked against the request.
#include "render/shaders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/loader.h"
#include "model/fatal.h"
#include "oglf/oglf_shaders.h"
#include "render/texture_units.h"

SphereShader *shader_sphere = nullptr;
CylinderShader *shader_cylinder = nullptr;
RibbonShader *shader_ribbon = nullptr;
RibbonShader *shader_ribbonSmooth = nullptr;
IdSphereShader *shader_idSphere = nullptr;
IdCylinderShader *shader_idCylinder = nullptr;
AoGenShader *shader_aoGen = nullptr;
AoGenCylShader *shader_aoGenCyl = nullptr;
SpherePointsShader *shader_spherePoints = nullptr;
SpherePointsShader *shader_sphereRealistic = nullptr;
CylinderPointsShader *shader_cylinderPoints = nullptr;
// shaders_impostors_use changes this after the programs of the path exist, so a reader that finds
// the points path also finds both sprite records.
ShaderImpostors shader_impostors = SHADER_IMPOSTORS_GEOMETRY;
// Doubles as the "already built" flag of shaders_pick_init.
PickShaders *shader_pick = nullptr;

namespace {

constexpr int SHADER_LOG_SIZE = 1000;        // Bytes of the link log printed, with its zero
constexpr float STATIC_AMBIENT_LIGHT = 0.2f; // Ambient level every static set-up starts from
// Requested vertex count meaning "the implementation's maximum", queried when it is needed.
constexpr GLint GEOMETRY_VERTICES_MAX = 0;

// A null geometry path does more than skip a file: shader_build then neither sets nor checks
// geometry parameters.
struct ShaderFiles {
    const char *vertex, *geometry, *fragment; // Geometry null when there is none
};
// One request serves two uses: it is handed to the driver before linking, or compared with what
// the linked program declares.
struct ShaderGeometry {
    GLenum in, out; // Primitives
    GLint vertices; // Most vertices per input primitive
};
// Recipes fill this by position, so the field order is part of every table row below; the two
// neighbouring flags would swap without a compile error. link_exit also ends a build whose program
// links but declares the wrong geometry.
struct ShaderRecipe {
    ShaderFiles files;
    ShaderGeometry geometry;
    const char *banner; // Printed before compiling, or null
    bool print_link_status;
    bool stage_by_stage; // Load, compile and attach each stage before the next one is loaded
    int link_exit;       // Status when linking fails
};

// One point in, one strip of four vertices out: two triangles that form a quad.
constexpr ShaderGeometry QUAD = {GL_POINTS, GL_TRIANGLE_STRIP, 4};
// Placeholder for programs without a geometry stage. Its 0 vertices equal GEOMETRY_VERTICES_MAX,
// but no driver query follows, because shader_build looks at the geometry file first.
constexpr ShaderGeometry NO_GEOMETRY = {GL_NONE, GL_NONE, 0};

// clang-format off
constexpr ShaderRecipe RECIPE_SPHERE = {
    {"glsl/vertex-sphere.glsl", "glsl/geometry-sphere.glsl", "glsl/fragment-sphere.glsl"},
    QUAD, "Compiling sphere shader\n", true, false, 1};
constexpr ShaderRecipe RECIPE_SPHERE_POINTS = {
    {"glsl/vertex-sphere-points.glsl", nullptr, "glsl/fragment-sphere.glsl"},
    NO_GEOMETRY, nullptr, false, false, 1};
constexpr ShaderRecipe RECIPE_SPHERE_POINTS_REALISTIC = {
    {"glsl/vertex-sphere-points.glsl", nullptr, "glsl/fragment-sphere-realistic.glsl"},
    NO_GEOMETRY, nullptr, false, false, 1};
constexpr ShaderRecipe RECIPE_CYLINDER_POINTS = {
    {"glsl/vertex-cylinder-points.glsl", nullptr, "glsl/fragment-cylinder.glsl"},
    NO_GEOMETRY, nullptr, false, false, 4};
constexpr ShaderRecipe RECIPE_CYLINDER = {
    {"glsl/vertex-cylinder.glsl", "glsl/geometry-cylinder.glsl", "glsl/fragment-cylinder.glsl"},
    {GL_POINTS, GL_TRIANGLE_STRIP, 8}, "Compiling secondary-bonds shader\n", true, false, 4};
constexpr ShaderRecipe RECIPE_RIBBON = {
    {"glsl/vertex-ribbon.glsl", "glsl/geometry-ribbon.glsl", "glsl/fragment-ribbon.glsl"},
    {GL_LINES, GL_TRIANGLE_STRIP, GEOMETRY_VERTICES_MAX}, "Compiling ribbon shader\n", true, false, 7};
constexpr ShaderRecipe RECIPE_RIBBON_SMOOTH = {
    {"glsl/vertex-ribbon-smooth.glsl", "glsl/geometry-ribbon-smooth.glsl",
     "glsl/fragment-ribbon-smooth.glsl"},
    {GL_LINES, GL_TRIANGLE_STRIP, 4}, nullptr, false, false, 7};
constexpr ShaderRecipe RECIPE_ID_SPHERE = {
    {"glsl/id-sphere.vert", "glsl/id-sphere.geom", "glsl/id-sphere.frag"},
    QUAD, nullptr, true, false, 11};
constexpr ShaderRecipe RECIPE_AO_GEN = {
    {"glsl/ao-tex-generator.vert", nullptr, "glsl/ao-tex-generator.frag"},
    NO_GEOMETRY, nullptr, true, false, 15};
constexpr ShaderRecipe RECIPE_AO_GEN_CYL = {
    {"glsl/ao-texcyl-generator.vert", nullptr, "glsl/ao-texcyl-generator.frag"},
    NO_GEOMETRY, nullptr, true, false, 15};
// The one recipe built stage by stage. It prints no link status either, so a successful build
// leaves no line on standard output from this code.
constexpr ShaderRecipe RECIPE_ID_CYLINDER = {
    {"glsl/id-cylinder.vert", "glsl/id-cylinder.geom", "glsl/id-cylinder.frag"},
    QUAD, nullptr, false, true, 1};
// The pick recipes keep the vertex file of the frame's program, so the frame's input table fits
// them too, and swap in identity stages behind it.
constexpr ShaderRecipe RECIPE_PICK_SPHERE = {
    {"glsl/vertex-sphere.glsl", "glsl/id-sphere.geom", "glsl/id-sphere.frag"},
    QUAD, nullptr, false, false, 1};
constexpr ShaderRecipe RECIPE_PICK_CYLINDER = {
    {"glsl/vertex-cylinder.glsl", "glsl/id-cylinder.geom", "glsl/id-cylinder.frag"},
    QUAD, nullptr, false, false, 4};
// The ribbon keeps the frame's geometry stage as well; just the fragment stage differs from
// RECIPE_RIBBON.
constexpr ShaderRecipe RECIPE_PICK_RIBBON = {
    {"glsl/vertex-ribbon.glsl", "glsl/geometry-ribbon.glsl", "glsl/id-ribbon.frag"},
    {GL_LINES, GL_TRIANGLE_STRIP, GEOMETRY_VERTICES_MAX}, nullptr, false, false, 7};
// clang-format on

// One input of a program: its name, whether it is a uniform or an attribute, the record field
// that receives its location, and the exit status when it is missing (0: it may be missing).
enum class ShaderVar { Uniform, Attribute };
// The member pointer is typed on the record, so a row cannot name a field of another program's
// record. A missing input is stored as location -1 whether or not it is required.
template <typename Record> struct ShaderInput {
    const char *name;
    ShaderVar kind;
    GLint Record::*field;
    int missing_exit;
};

constexpr ShaderVar U = ShaderVar::Uniform;
constexpr ShaderVar A = ShaderVar::Attribute;

using S = SphereShader;
// Five attributes are required and end the process with 3. The other inputs may be -1: GL silently
// ignores a glUniform call on -1, but rejects -1 as a vertex attribute index, so code that feeds
// type or scheme_color must test for it.
constexpr ShaderInput<S> INPUTS_SPHERE[] = {
    {"depth_cueing", U, &S::depth_cueing, 0},
    {"protein_radius", U, &S::protein_radius, 0},
    {"mol_abstractionmax", U, &S::mol_abstractionmax, 0},
    {"rank", A, &S::rank, 3},
    {"radius", A, &S::radius, 3},
    {"type", A, &S::type, 0},
    {"atom_coord", A, &S::atom_coord, 3},
    {"attenuate", U, &S::attenuate, 0},
    {"ao_block_width", U, &S::ao_block_width, 0},
    {"ambLight", U, &S::ambLight, 0},
    {"abstraction_lookup", U, &S::abstraction_lookup, 0},
    {"abstraction_lookup_pos", A, &S::abstraction_lookup_pos, 3},
    {"ambient_occlusion0", U, &S::ambient_occlusion0, 0},
    {"ambient_occlusion1", U, &S::ambient_occlusion1, 0},
    {"ao_tex_pos", A, &S::ao_tex_pos, 3},
    {"ao_func", U, &S::ao_func, 0},
    {"colormap", U, &S::colormap, 0},
    {"scheme_color", A, &S::scheme_color, 0},
};

using C = CylinderShader;
// No row is required, so a misspelt name here shows up as a location of -1 and not as an exit.
constexpr ShaderInput<C> INPUTS_CYLINDER[] = {
    {"direction", A, &C::direction, 0},
    {"depth_cueing", U, &C::depth_cueing, 0},
    {"protein_radius", U, &C::protein_radius, 0},
    {"mol_abstractionmax", U, &C::mol_abstractionmax, 0},
    {"ranks", A, &C::ranks, 0},
    {"abstraction_lookup_pos", A, &C::abstraction_lookup_pos, 0},
    {"element_coords", A, &C::element_coords, 0},
    {"colormap", U, &C::colormap, 0},
    {"attenuate", U, &C::attenuate, 0},
    {"ambLight", U, &C::ambLight, 0},
    {"ambient_occlusion0", U, &C::ambient_occlusion0, 0},
    {"ao_tex_pos", A, &C::ao_tex_pos, 0},
    {"ao_strip_width", U, &C::ao_strip_width, 0},
    {"ao_func", U, &C::ao_func, 0},
    {"scheme_color1", A, &C::scheme_color1, 0},
    {"scheme_color2", A, &C::scheme_color2, 0},
};

using R = RibbonShader;
// Missing uniforms end with 8, missing attributes with 9. If both depth_cueing and derivative were
// missing, the status would be 8, since uniforms are checked first.
constexpr ShaderInput<R> INPUTS_RIBBON[] = {
    {"derivative", A, &R::derivative, 9},
    {"linear_vertex", A, &R::linear_vertex, 9},
    {"linear_derivative", A, &R::linear_derivative, 9},
    {"helix_direction", A, &R::helix_direction, 0},
    {"on_helix", A, &R::on_helix, 0},
    {"depth_cueing", U, &R::depth_cueing, 8},
    {"abstraction_lookup_pos", A, &R::abstraction_lookup_pos, 9},
    {"stripe_coord", A, &R::stripe_coord, 9},
    {"protein_radius", U, &R::protein_radius, 8},
    {"attenuate", U, &R::attenuate, 0},
    {"pastel_light", A, &R::pastel_light, 9},
    {"pastel_dark", A, &R::pastel_dark, 9},
    {"scheme_color", A, &R::scheme_color, 0},
};

using IS = IdSphereShader;
constexpr ShaderInput<IS> INPUTS_ID_SPHERE[] = {
    {"radius", A, &IS::radius, 0},
    {"rank", A, &IS::rank, 0},
    {"mol_abstractionmax", U, &IS::mol_abstractionmax, 12},
    {"protein_radius", U, &IS::protein_radius, 12},
    {"structural_abstraction", U, &IS::structural_abstraction, 12},
    {"depth_displacement", U, &IS::depth_displacement, 12},
};

using IC = IdCylinderShader;
constexpr ShaderInput<IC> INPUTS_ID_CYLINDER[] = {
    {"mol_abstractionmax", U, &IC::mol_abstractionmax, 0},
    {"protein_radius", U, &IC::protein_radius, 0},
    {"structural_abstraction", U, &IC::structural_abstraction, 0},
    {"direction", A, &IC::direction, 0},
    {"ranks", A, &IC::ranks, 0},
};

using G = AoGenShader;
// A missing attribute ends with 17, a failed link with 15. The bond table and recipe use the same
// two numbers, so the status alone does not tell atoms from bonds.
constexpr ShaderInput<G> INPUTS_AO_GEN[] = {
    {"nr_lights", U, &G::nr_lights, 0},
    {"id_tex", U, &G::id_tex, 0},
    {"ao_tex", U, &G::ao_tex, 0},
    {"atom_pos", A, &G::atom_pos, 17},
    {"atom_radius", A, &G::atom_radius, 17},
    {"protein_radius", U, &G::protein_radius, 0},
};

using GC = AoGenCylShader;
constexpr ShaderInput<GC> INPUTS_AO_GEN_CYL[] = {
    {"nr_lights", U, &GC::nr_lights, 0},
    {"id_tex", U, &GC::id_tex, 0},
    {"ao_tex", U, &GC::ao_tex, 0},
    {"start", A, &GC::start, 17},
    {"dir", A, &GC::dir, 17},
    {"radius", A, &GC::radius, 17},
    {"protein_radius", U, &GC::protein_radius, 0},
};

// Every field of a record is one 32-bit value: the program, then one location per input.
template <typename Record, size_t N>
constexpr bool record_matches(const ShaderInput<Record> (&)[N]) {
    // INPUTS_ID_CYLINDER has 5 rows, so its record must be (5 + 1) * 4 = 24 bytes. Adding a field
    // without a row, or a row without a field, stops the compilation. The test compares counts,
    // not which row fills which field.
    return sizeof(Record) == (N + 1) * 4 && sizeof(GLuint) == 4 && sizeof(GLint) == 4;
}
static_assert(record_matches(INPUTS_SPHERE), "SphereShader fields and inputs differ");
static_assert(record_matches(INPUTS_CYLINDER), "CylinderShader fields and inputs differ");
static_assert(record_matches(INPUTS_RIBBON), "RibbonShader fields and inputs differ");
static_assert(record_matches(INPUTS_ID_SPHERE), "IdSphereShader fields and inputs differ");
static_assert(record_matches(INPUTS_ID_CYLINDER), "IdCylinderShader fields and inputs differ");
static_assert(record_matches(INPUTS_AO_GEN), "AoGenShader fields and inputs differ");
static_assert(record_matches(INPUTS_AO_GEN_CYL), "AoGenCylShader fields and inputs differ");

// The record comes zero-filled, and 0 is a valid location, so the fields mean nothing until
// shader_find_inputs has run. Callers use the result without a null test.
template <typename Record> Record *shader_record_new() {
    return static_cast<Record *>(fatal_calloc(1, sizeof(Record), "a program record"));
}

// No result is returned: a stage that did not compile makes the later link fail, and shader_link
// reports that.
void shader_compile_attach(GLuint program, GLuint shader) {
    oglf_shader_compile(shader);
    glAttachShader(program, shader);
}

// Loads, compiles and attaches the recipe's stages in its order; the banner comes between
// loading and compiling.
void shader_add_stages(GLuint program, const ShaderRecipe &recipe) {
    if (recipe.stage_by_stage) { // Never with a banner: only the bond depth pass builds so
        shader_compile_attach(program, oglf_shader_load(recipe.files.vertex, GL_VERTEX_SHADER));
        if (recipe.files.geometry)
            shader_compile_attach(program,
                                  oglf_shader_load(recipe.files.geometry, GL_GEOMETRY_SHADER));
        shader_compile_attach(program, oglf_shader_load(recipe.files.fragment, GL_FRAGMENT_SHADER));
        return;
    }
    // All files are loaded before the first compile, so the banner stands between the two phases.
    GLuint vertex = oglf_shader_load(recipe.files.vertex, GL_VERTEX_SHADER);
    GLuint fragment = oglf_shader_load(recipe.files.fragment, GL_FRAGMENT_SHADER);
    // GL does not use 0 as a shader name, so 0 can stand for "no geometry stage" in the test
    // below.
    GLuint geometry =
        recipe.files.geometry ? oglf_shader_load(recipe.files.geometry, GL_GEOMETRY_SHADER) : 0;
    if (recipe.banner) printf("%s", recipe.banner);
    shader_compile_attach(program, vertex);
    shader_compile_attach(program, fragment);
    if (geometry) shader_compile_attach(program, geometry);
}

// QUAD returns its 4 without a GL call; the ribbon's 0 is replaced by the driver's limit, which
// needs a current context.
GLint shader_geometry_vertices(const ShaderRecipe &recipe) {
    if (recipe.geometry.vertices != GEOMETRY_VERTICES_MAX) return recipe.geometry.vertices;
    GLint most = 0;
    glGetIntegerv(GL_MAX_GEOMETRY_OUTPUT_VERTICES_EXT, &most);
    return most;
}

// Geometry-stage parameters, before linking. Where the driver takes them as program
// parameters they are set; returns whether it did. Otherwise the layouts in the GLSL file
// decide, and shader_geometry_check compares them with the request after linking.
bool shader_geometry_set(GLuint program, GLenum in, GLenum out, GLint vertices) {
    // The EXT and ARB entry points have the same signature and the same parameter values, so one
    // pointer type and one set of tokens serve both.
    PFNGLPROGRAMPARAMETERIEXTPROC set = nullptr;
    if (GLEW_EXT_geometry_shader4)
        set = glProgramParameteriEXT;
    else if (GLEW_ARB_geometry_shader4)
        set = glProgramParameteriARB;
    // Nothing has been set at this point; the caller remembers the false and runs the check after
    // linking.
    if (!set) return false;
    set(program, GL_GEOMETRY_INPUT_TYPE_EXT, static_cast<GLint>(in));
    set(program, GL_GEOMETRY_OUTPUT_TYPE_EXT, static_cast<GLint>(out));
    set(program, GL_GEOMETRY_VERTICES_OUT_EXT, vertices);
    return true;
}

// After linking, where the parameters could not be set: the program must declare the requested
// primitives and no more than the requested vertices, or the build ends with its link status.
void shader_geometry_check(GLuint program, const ShaderRecipe &recipe, GLint vertices) {
    // If a query fails, its variable keeps the 0. For the output that differs from
    // GL_TRIANGLE_STRIP, so a failed query ends the build instead of passing.
    GLint in = 0, out = 0, declared = 0;
    // These are the core tokens, whose values differ from the _EXT ones used for setting: this
    // runs where the extensions are absent and reads what the GLSL layouts declared.
    glGetProgramiv(program, GL_GEOMETRY_INPUT_TYPE, &in);
    glGetProgramiv(program, GL_GEOMETRY_OUTPUT_TYPE, &out);
    glGetProgramiv(program, GL_GEOMETRY_VERTICES_OUT, &declared);
    // The primitives must match exactly, while the vertex count is an upper bound: for a request
    // of 8, a file that declares 6 passes and one that declares 10 does not.
    if (in == static_cast<GLint>(recipe.geometry.in) &&
        out == static_cast<GLint>(recipe.geometry.out) && declared <= vertices)
        return;
    fflush(stdout);
    fprintf(stderr,
            "%s declares input 0x%x, output 0x%x, %d vertices; the program needs input 0x%x, "
            "output 0x%x, at most %d vertices\n",
            recipe.files.geometry, in, out, declared, recipe.geometry.in, recipe.geometry.out,
            vertices);
    fatal_exit(recipe.link_exit);
}

// Returns only when the link succeeded. The status line is printed before the test, so a failed
// link shows it too.
void shader_link(GLuint program, const ShaderRecipe &recipe) {
    glLinkProgram(program);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (recipe.print_link_status) printf("link_status: %d\n", status);
    if (status == 1) return;
    // Starts empty, so a driver without a log yields a blank line rather than stray bytes. A
    // longer log is cut to 999 characters and its zero.
    char log[SHADER_LOG_SIZE] = "";
    glGetProgramInfoLog(program, SHADER_LOG_SIZE, nullptr, log);
    fflush(stdout); // The status line comes first, also when both streams go to one file
    fprintf(stderr, "%s\n", log);
    fatal_exit(recipe.link_exit);
}

// The recipe for one program: create, load and compile the stages, apply the geometry
// parameters, link; returns only with a program that linked as requested.
GLuint shader_build(const ShaderRecipe &recipe) {
    GLuint program = glCreateProgram();
    shader_add_stages(program, recipe);
    bool geometry_set = false;
    GLint vertices = 0;
    if (recipe.files.geometry) {
        // Worked out once, so that the setting before the link and the check after it use the same
        // number.
        vertices = shader_geometry_vertices(recipe);
        geometry_set =
            shader_geometry_set(program, recipe.geometry.in, recipe.geometry.out, vertices);
    }
    // Geometry parameters take effect at the link, so they must be set before it. The declared
    // values can be queried only from a linked program, so the check has to follow.
    shader_link(program, recipe);
    if (recipe.files.geometry && !geometry_set) shader_geometry_check(program, recipe, vertices);
    return program;
}

// Stores every input's location. Uniforms come first: a required uniform that is missing ends
// the build before any attribute is looked up. Without `required` every input may be missing
// (a pick program drops the frame's colour inputs, which its identity stages never read).
template <typename Record, size_t N>
void shader_find_inputs(Record *record, const ShaderInput<Record> (&inputs)[N],
                        bool required = true) {
    constexpr ShaderVar LOOKUP_ORDER[] = {ShaderVar::Uniform, ShaderVar::Attribute};
    for (ShaderVar kind : LOOKUP_ORDER) {
        for (const ShaderInput<Record> &input : inputs) {
            if (input.kind != kind) continue;
            // Needs a linked program. The linker may drop an input that the GLSL declares but does
            // not use, and such an input gives -1 just like a misspelt name.
            record->*input.field = kind == ShaderVar::Uniform
                                       ? glGetUniformLocation(record->program, input.name)
                                       : glGetAttribLocation(record->program, input.name);
        }
        // A separate pass after the lookups of this kind; the first missing required row in table
        // order decides the exit status.
        for (const ShaderInput<Record> &input : inputs)
            if (required && input.kind == kind && input.missing_exit && record->*input.field == -1)
                fatal_exit(input.missing_exit);
    }
}

// The program is stored before the lookup because shader_find_inputs reads it from the record.
// With required false, missing inputs stay at -1 and the call still succeeds.
template <typename Record, size_t N>
void shader_make(Record *record, const ShaderRecipe &recipe, const ShaderInput<Record> (&inputs)[N],
                 bool required = true) {
    record->program = shader_build(recipe);
    shader_find_inputs(record, inputs, required);
}

// glUniform acts on the program in use, so the program is selected first, and it stays selected on
// return.
void shader_uniform_f(GLuint program, GLint location, float value) {
    glUseProgram(program);
    glUniform1f(location, value);
}

} // namespace

// Renderers that draw on the CPU: their names start GL_RENDERER's text.
constexpr const char *SOFTWARE_RENDERERS[] = {"llvmpipe", "softpipe", "swrast"};

bool shaders_software_renderer(const char *renderer) {
    for (const char *name : SOFTWARE_RENDERERS)
        if (renderer && strstr(renderer, name)) return true;
    return false;
}

ShaderImpostors shaders_impostors_choose(const char *renderer, const char *forced) {
    if (forced && strcmp(forced, "points") == 0) return SHADER_IMPOSTORS_POINTS;
    if (forced && strcmp(forced, "geometry") == 0) return SHADER_IMPOSTORS_GEOMETRY;
    if (forced && *forced)
        fprintf(stderr, "MOLVANE_IMPOSTORS=%s is neither points nor geometry: left aside\n",
                forced);
    return shaders_software_renderer(renderer) ? SHADER_IMPOSTORS_POINTS
                                               : SHADER_IMPOSTORS_GEOMETRY;
}

void shaders_impostors_use(ShaderImpostors path) {
    if (path == SHADER_IMPOSTORS_POINTS && !shader_spherePoints) {
        SpherePointsShader *points = shader_record_new<SpherePointsShader>();
        shader_make(&points->sphere, RECIPE_SPHERE_POINTS, INPUTS_SPHERE);
        points->viewport = glGetUniformLocation(points->sphere.program, "viewport");
        shader_spherePoints = points;
        // Without the illustration's inputs and uniforms, which its fragment stage leaves out.
        SpherePointsShader *realistic = shader_record_new<SpherePointsShader>();
        shader_make(&realistic->sphere, RECIPE_SPHERE_POINTS_REALISTIC, INPUTS_SPHERE, false);
        realistic->viewport = glGetUniformLocation(realistic->sphere.program, "viewport");
        shader_sphereRealistic = realistic;
    }
    if (path == SHADER_IMPOSTORS_POINTS && !shader_cylinderPoints) {
        CylinderPointsShader *points = shader_record_new<CylinderPointsShader>();
        shader_make(&points->cylinder, RECIPE_CYLINDER_POINTS, INPUTS_CYLINDER);
        points->viewport = glGetUniformLocation(points->cylinder.program, "viewport");
        shader_cylinderPoints = points;
    }
    shader_impostors = path;
}

void shaders_points_begin(GLint viewport) {
    GLint view[4];
    glGetIntegerv(GL_VIEWPORT, view);
    glUniform4f(viewport, (float)view[0], (float)view[1], (float)view[2], (float)view[3]);
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    // Sprite rasterisation: a square of the exact size around the exact centre, where a plain
    // point is rounded to whole pixels and snapped to the grid, which could leave out pixels of
    // a sprite's tight square.
    glEnable(GL_POINT_SPRITE);
}

void shaders_points_end() {
    glDisable(GL_POINT_SPRITE);
    glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
}

void shaders_init(SphereShader **sphere, CylinderShader **cylinder, RibbonShader **ribbon) {
    SphereShader *s = shader_record_new<SphereShader>();
    CylinderShader *c = shader_record_new<CylinderShader>();
    RibbonShader *r = shader_record_new<RibbonShader>();
    shader_make(s, RECIPE_SPHERE, INPUTS_SPHERE);
    shader_make(c, RECIPE_CYLINDER, INPUTS_CYLINDER);
    shader_make(r, RECIPE_RIBBON, INPUTS_RIBBON);
    *sphere = s;
    *cylinder = c;
    *ribbon = r;
    // Without the bent backbone's inputs, which its stages leave out.
    RibbonShader *smooth = shader_record_new<RibbonShader>();
    shader_make(smooth, RECIPE_RIBBON_SMOOTH, INPUTS_RIBBON, false);
    shader_ribbonSmooth = smooth;
    // Sprite programs of their own too, from the same files as the three.
    shader_spherePoints = nullptr;
    shader_sphereRealistic = nullptr;
    shader_cylinderPoints = nullptr;
    const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    shaders_impostors_use(shaders_impostors_choose(renderer, getenv("MOLVANE_IMPOSTORS")));
}

IdCylinderShader *init_idCylinderShader() {
    IdCylinderShader *record = shader_record_new<IdCylinderShader>();
    shader_make(record, RECIPE_ID_CYLINDER, INPUTS_ID_CYLINDER);
    return record;
}

// Later calls return at once. The false on each build matters: INPUTS_SPHERE and INPUTS_RIBBON
// would otherwise end the process over frame inputs that the linker removed.
void shaders_pick_init() {
    if (shader_pick) return;
    PickShaders *pick = shader_record_new<PickShaders>();
    shader_make(&pick->sphere, RECIPE_PICK_SPHERE, INPUTS_SPHERE, false);
    shader_make(&pick->cylinder, RECIPE_PICK_CYLINDER, INPUTS_CYLINDER, false);
    shader_make(&pick->ribbon, RECIPE_PICK_RIBBON, INPUTS_RIBBON, false);
    // The name is the same in the three programs, but a location belongs to one program, so each
    // has its own field.
    pick->sphere_base = glGetUniformLocation(pick->sphere.program, "identity_base");
    pick->cylinder_base = glGetUniformLocation(pick->cylinder.program, "identity_base");
    pick->ribbon_base = glGetUniformLocation(pick->ribbon.program, "identity_base");
    // Published last, so a non-null shader_pick means a complete set.
    shader_pick = pick;
}

// The build order fixes which failure is seen first: sphere depth (link status 11), the two
// generators (15), then bond depth (1). The first three print their link status; the last does
// not.
void aoshaders_init(IdSphereShader **idSphere, IdCylinderShader **idCylinder, AoGenShader **aoGen,
                    AoGenCylShader **aoGenCyl) {
    IdSphereShader *depth = shader_record_new<IdSphereShader>();
    AoGenShader *atoms = shader_record_new<AoGenShader>();
    AoGenCylShader *bonds = shader_record_new<AoGenCylShader>();
    shader_make(depth, RECIPE_ID_SPHERE, INPUTS_ID_SPHERE);
    shader_make(atoms, RECIPE_AO_GEN, INPUTS_AO_GEN);
    shader_make(bonds, RECIPE_AO_GEN_CYL, INPUTS_AO_GEN_CYL);
    IdCylinderShader *bond_depth = init_idCylinderShader();
    *idSphere = depth;
    *idCylinder = bond_depth;
    *aoGen = atoms;
    *aoGenCyl = bonds;
}

// Uniform values belong to a program and last until it is linked again, so this has to be repeated
// when prot's sizes or mol_abstraction_max change. It needs prot and the three frame programs;
// sprite and pick programs keep their own values, untouched here. The cylinder program is in use
// on return.
void set_static_uniforms() {
    const SphereShader *s = shader_sphere;
    glUseProgram(s->program);
    glUniform1f(s->protein_radius, prot->max_radius);
    glUniform1f(s->ao_block_width, prot->ao_block_width);
    printf("============= %f\n", prot->ao_block_width);
    glUniform1f(s->mol_abstractionmax, mol_abstraction_max);
    // Samplers take the plain unit number, through glUniform1i, and not a texture name or a
    // GL_TEXTURE0-style constant.
    glUniform1i(s->abstraction_lookup, UNIT_ABSTRACTION);
    glUniform1i(s->ambient_occlusion0, UNIT_OCCLUSION0);
    glUniform1i(s->ambient_occlusion1, UNIT_OCCLUSION1);
    glUniform1i(s->ao_func, UNIT_OCCLUSION_RESPONSE);
    glUniform1i(s->colormap, UNIT_COLORMAP);

    // The colour map, occlusion and response samplers use the same units as the spheres, so one
    // set of texture bindings serves both programs.
    const CylinderShader *c = shader_cylinder;
    glUseProgram(c->program);
    glUniform1f(c->protein_radius, prot->max_radius);
    glUniform1f(c->mol_abstractionmax, mol_abstraction_max);
    glUniform1i(c->colormap, UNIT_COLORMAP);
    glUniform1f(c->ao_strip_width, prot->ao_strip_width);
    glUniform1i(c->ambient_occlusion0, UNIT_OCCLUSION0);
    glUniform1i(c->ao_func, UNIT_OCCLUSION_RESPONSE);

    shader_uniform_f(shader_ribbon->program, shader_ribbon->protein_radius, prot->max_radius);

    // The ribbon program is in use by now, so the ambient levels go through the helper, which
    // selects the right program for each.
    shader_uniform_f(s->program, s->ambLight, STATIC_AMBIENT_LIGHT);
    shader_uniform_f(c->program, c->ambLight, STATIC_AMBIENT_LIGHT);
}
