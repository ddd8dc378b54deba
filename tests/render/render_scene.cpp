// render_scene: programs, textures, molecules, camera and read-back for the drawing tests.
#include "render_scene.h"

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdlib>

#include "input/loader.h"
#include "model/bond.h"
#include "oglf/oglf_trackball.h"
#include "render/ao.h"
#include "render/frame.h"
#include "render/renderer.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render/vbo_cylinder.h"
#include "render/vbo_ribbon.h"
#include "render/vbo_sphere.h"

namespace {

// Runs its body once per process, so later scenes reuse the same programs. It needs a current GL
// context, and the captured start-up output is dropped so that it stays out of the test log.
void scene_programs() {
    static bool built = false;
    if (built) return;
    testing::internal::CaptureStdout();
    shaders_init(&shader_sphere, &shader_cylinder, &shader_ribbon);
    ao_init();
    testing::internal::GetCapturedStdout();
    built = true;
}

// The abstraction texture and the colour map, once per process, as start-up makes them.
void scene_textures() {
    static bool made = false;
    if (made) return;
    setup_texture();
    made = true;
}

// Hand-made scenes have no sequences: their tables keep one texel per chain byte.
constexpr int SCENE_CHAIN_TEXELS = 256;

double scene_modelview[16], scene_projection[16];
int scene_viewport[4];

} // namespace

// The order matters: the programs must exist before their uniforms are set, and prot must already
// be p when the local texture is rebuilt. The programs and shared textures are made once, while
// the uniforms and the local texture are redone on each call because they depend on the molecule.
void scene_use(Protein *p, float abstraction_max) {
    scene_programs();
    prot = p;
    mol_abstraction_max = abstraction_max;
    testing::internal::CaptureStdout();
    set_static_uniforms();
    testing::internal::GetCapturedStdout();
    scene_textures();
    build_local_abs_texture();
}

// Chain 'A' is byte 65, so its atoms look up at 65.5 / 256, about 0.256, which is entry 65 of the
// chain tables. The unsigned cast keeps bytes above 127 from giving a negative position.
Protein *scene_molecule(const std::vector<SceneAtom> &atoms,
                        const std::vector<std::pair<int, int>> &bonds, float max_radius,
                        int max_rank) {
    Protein *p = protein_new(0, (int)atoms.size(), 0, 0);
    for (const SceneAtom &a : atoms) {
        const char chain[] = {a.chain, '\0'};
        Atom *atom = atom_new(chain, "X", 1, "UNK", a.element, a.x, a.y, a.z);
        atom->rank = a.rank;
        // The centre of the chain byte's texel.
        atom->abstraction_lookup_pos = ((float)(unsigned char)a.chain + 0.5f) / SCENE_CHAIN_TEXELS;
        p->atoms[p->atom_count++] = atom;
    }
    for (const auto &pair : bonds) {
        EXPECT_LT(p->bond_count, p->bond_capacity) << "a hand-made molecule has few bonds";
        // The pair goes in reversed: {0, 1} passes atom 1 and then atom 0. Swapping the arguments
        // would change which atom becomes atom1 when the ranks tie.
        p->bonds[p->bond_count++] = bond_new(p->atoms[pair.second], p->atoms[pair.first]);
    }
    p->max_radius = max_radius;
    p->max_rank = max_rank;
    // Both setters loop up to this size, so the two tables below must be at least this long.
    p->chain_table_size = SCENE_CHAIN_TEXELS;
    p->chain_abstraction = static_cast<float *>(calloc(SCENE_CHAIN_TEXELS, sizeof(float)));
    p->chain_illustrativeness = static_cast<float *>(calloc(SCENE_CHAIN_TEXELS, sizeof(float)));
    // Comes last because the texture built there is filled from the chain tables.
    scene_use(p, (float)max_rank);
    return p;
}

Protein *scene_load(const std::string &path) {
    testing::internal::CaptureStdout();
    load_protein(path.c_str());
    testing::internal::GetCapturedStdout();
    scene_use(prot, mol_abstraction_max);
    return prot;
}

// The table entry of a chain byte: its sequence's in a loaded molecule, the byte itself in a
// hand-made scene, which has no sequences.
static int scene_chain_entry(int chain) {
    // The first matching sequence wins and null entries are skipped. An unknown chain gives -2,
    // which equals no table index and differs from the setters' -1 for all chains, so it changes
    // nothing.
    for (int k = 0; k < prot->seqres_count; k++)
        if (prot->seqres[k] && (unsigned char)prot->seqres[k]->chainID[0] == chain) return k;
    return prot->seqres_count > 0 ? -2 : chain;
}

void scene_set_level(float level, int chain) {
    int entry = chain < 0 ? -1 : scene_chain_entry(chain);
    for (int k = 0; k < prot->chain_table_size; k++)
        if (entry == -1 || k == entry) prot->chain_abstraction[k] = level;
    build_local_abs_texture();
}

void scene_set_illustrativeness(float i, int chain) {
    int entry = chain < 0 ? -1 : scene_chain_entry(chain);
    for (int k = 0; k < prot->chain_table_size; k++)
        if (entry == -1 || k == entry) prot->chain_illustrativeness[k] = i;
    build_local_abs_texture();
}

void scene_build_buffers() {
    create_sphereVBO(prot, &vbo_sphere);
    // The extra element keeps the allocation from having size zero when seqres_max is 0.
    vbo_ribbon = static_cast<RibbonVbo *>(calloc(prot->seqres_max + 1, sizeof(RibbonVbo)));
    protein_sample_backbone(prot); // As the renderer's ribbon build, which then releases them
    for (int i = 0; i < prot->seqres_max; i++)
        create_ribbonVBO(prot->seqres[i], prot, &vbo_ribbon[i]);
    create_cylinderVBO(prot, &vbo_cylinder);
}

// A depth of 1.0 is the far end of the depth range and counts as background, so each smaller value
// adds one.
int ScenePicture::covered_count() const {
    int n = 0;
    for (float d : depth)
        n += d < 1.0f;
    return n;
}

bool scene_orthographic = false;

// Each frame works on a copy, so changes a test makes here last until it undoes them, while the
// draws asked for one frame do not carry over.
FrameSettings scene_settings = frame_settings_default();

// The viewer's camera at its start, narrowed by `zoom` degrees, as the trackball gives it.
FrameCamera scene_frame_camera(float zoom) {
    oglf_trackball_init();
    // This global has to hold the zoom while the camera is derived, and is put back to 0 below so
    // that other cameras start without it. A zoom of 10 is stored as -10.
    zoomFactor = -zoom;
    oglf_trackball_reshape(SCENE_W, SCENE_H);
    FrameCamera camera = renderer_camera();
    zoomFactor = 0;
    camera.orthographic = scene_orthographic;
    return camera;
}

// Sets up the matrices without drawing, so that scene_project, scene_ray and
// scene_silhouette_radius can be used before any frame.
void scene_camera(float zoom) {
    FrameCamera camera = scene_frame_camera(zoom);
    frame_camera_matrices(&camera, SCENE_W, SCENE_H);
    glGetDoublev(GL_MODELVIEW_MATRIX, scene_modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, scene_projection);
    glGetIntegerv(GL_VIEWPORT, scene_viewport);
}

GLuint scene_vertices_submitted(void (*draw)()) {
    GLuint query = 0, vertices = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_VERTICES_SUBMITTED_ARB, query);
    draw();
    glEndQuery(GL_VERTICES_SUBMITTED_ARB);
    // Asking for GL_QUERY_RESULT waits until the count is ready, so no polling is needed.
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &vertices);
    glDeleteQueries(1, &query);
    glUseProgram(0);
    return vertices;
}

ScenePicture scene_draw(int kinds, float zoom) {
    FrameCamera camera = scene_frame_camera(zoom);
    return scene_draw_with(&camera, kinds);
}

ScenePicture scene_draw_with(const FrameCamera *camera, int kinds) {
    frame_camera_matrices(camera, SCENE_W, SCENE_H);
    // Saved before drawing, so the projection helpers keep this frame's camera whatever the draw
    // does to the GL matrices.
    glGetDoublev(GL_MODELVIEW_MATRIX, scene_modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, scene_projection);
    glGetIntegerv(GL_VIEWPORT, scene_viewport);
    FrameSettings settings = scene_settings;
    settings.draws = kinds;
    frame_draw(prot, camera, &settings, {0, SCENE_W, SCENE_H});
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    ScenePicture picture;
    picture.rgb.resize(3 * SCENE_W * SCENE_H);
    picture.depth.resize(SCENE_W * SCENE_H);
    glFinish();
    // The picture is read before any buffer swap, after which the back buffer's contents would be
    // undefined.
    glReadBuffer(GL_BACK);
    // Packs the rows without padding, as the index arithmetic in ScenePicture::at expects for any
    // width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, SCENE_W, SCENE_H, GL_RGB, GL_UNSIGNED_BYTE, picture.rgb.data());
    glReadPixels(0, 0, SCENE_W, SCENE_H, GL_DEPTH_COMPONENT, GL_FLOAT, picture.depth.data());
    return picture;
}

// The results compare directly with the picture: y counts from the bottom, and pixel (10, 20) has
// its centre at (10.5, 20.5).
void scene_project(const float point[3], double *x, double *y, double *depth) {
    gluProject(point[0], point[1], point[2], scene_modelview, scene_projection, scene_viewport, x,
               y, depth);
}

// Valid for a perspective camera with the sphere wholly in front of the eye, so d must exceed the
// scaled r. With d = 5 and r = 3 the tangent is 3 / 4; a projection[5] of 2 and a height of 600
// then give 0.75 * 2 * 300 = 450 pixels.
double scene_silhouette_radius(double r) {
    double d = -scene_modelview[14]; // Distance of the origin in front of the eye
    // Model units to eye units: the camera's framing scale.
    const double *m = scene_modelview;
    // The length of the matrix's first column is the scale, since rotation leaves it unchanged.
    // This relies on the scale being the same along each axis.
    r *= std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    return r / std::sqrt(d * d - r * r) * scene_projection[5] * scene_viewport[3] / 2;
}

// Unprojects the pixel's centre at window depths 0 and 1 and joins the two points. The origin
// therefore lies on the near plane, not at the eye, which makes this work for orthographic cameras
// too. Because dir has unit length, a ray parameter is a distance in model units.
void scene_ray(int x, int y, double origin[3], double dir[3]) {
    double far[3];
    gluUnProject(x + 0.5, y + 0.5, 0.0, scene_modelview, scene_projection, scene_viewport,
                 &origin[0], &origin[1], &origin[2]);
    gluUnProject(x + 0.5, y + 0.5, 1.0, scene_modelview, scene_projection, scene_viewport, &far[0],
                 &far[1], &far[2]);
    double length = 0;
    for (int k = 0; k < 3; k++)
        length += (far[k] - origin[k]) * (far[k] - origin[k]);
    length = std::sqrt(length);
    for (int k = 0; k < 3; k++)
        dir[k] = (far[k] - origin[k]) / length;
}
