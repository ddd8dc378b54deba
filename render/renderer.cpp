// renderer: start-up in its fixed order, the GLUT shell around the frame (render/frame.h), the
// settings and keys. GL state: start-up leaves texture unit 4 active; every frame leaves 1-D
// and 2-D texturing enabled with the abstraction texture on unit 0 and the colour map on unit 4
// (unit 4 active), and the setters leave the last program they used current.
#include "render/renderer.h"

#include <GL/glew.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/loader.h"
#include "model/fatal.h"
#include "model/seqres.h"
#include "oglf/oglf.h"
#include "oglf/oglf_trackball.h"
#include "render/ao.h"
#include "render/frame.h"
#include "render/screenshot.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render/vbo_colour.h"
#include "render/vbo_cylinder.h"
#include "render/vbo_layout.h"
#include "render/vbo_ribbon.h"
#include "render/vbo_sphere.h"

int window_id = 0;
int created_ao_textures = 0;
int firstrun = 1;
int take_screenshot = 0;
float depth_cueing = 0.0f;
int use_dolly_zoom = 0;
int frame = 0;
long frames_drawn = 0;
int timebase = 0;
int currtime = 0;
float fps = 0.0f;

constexpr int RENDERER_SCREENSHOT_WIDTH = 1280; // Before the first reshape asks for another
constexpr int RENDERER_SCREENSHOT_HEIGHT = 720;
int renderer_screenshot_width = RENDERER_SCREENSHOT_WIDTH;
int renderer_screenshot_height = RENDERER_SCREENSHOT_HEIGHT;
Screenshot screenshot = {};
FrameSettings renderer_settings = frame_settings_default();
void (*renderer_overlay)(int width, int height) = nullptr;

constexpr int RENDERER_FPS_INTERVAL = 1000; // ms between frame-rate reports, at the most often
constexpr int RENDERER_ZOOM_ATTENUATE = 2;  // Zoom mode that attenuates distant objects
constexpr int RENDERER_ZOOM_DOLLY = 1;

static void renderer_uniform_f(GLuint program, GLint location, float value) {
    glUseProgram(program);
    glUniform1f(location, value);
}

// Full dolly zoom is reached at depth cueing 0.5; a strength that is not a number counts as full.
static void renderer_apply_dolly_zoom(float v) {
    oglf_trackball_dolly_zoom(v < 0.5f ? (float)(2.0 * v) : 1.0f);
}

// The structure file's argument: the one argument, or the one after "--". 0 when there is none.
static int renderer_path_argument(int argc, char **argv) {
    if (argc == 2) return 1;
    if (argc == 3 && strcmp(argv[1], "--") == 0) return 2;
    return 0;
}

// Steps 3 to 9 of start-up, the same with a window or without one.
static void renderer_setup_gl() {
    shaders_init(&shader_sphere, &shader_cylinder, &shader_ribbon); // Step 3
    ao_init();                                                      // Step 4
    set_static_uniforms();                                          // Step 5
    setup_texture();                                                // Step 6
    // Step 7: the occlusion textures and the two framebuffers.
    ao_setup_textures();
    ao_setup_framebuffer(window_id);
    ao_setup_depth_buffer(window_id);
    // Step 8: the screenshot target, until the first reshape gives the view's size.
    screenshot_set_size(&screenshot, RENDERER_SCREENSHOT_WIDTH, RENDERER_SCREENSHOT_HEIGHT);
    screenshot_setup(&screenshot, window_id);
    oglf_keyboard_extra(keyboard); // Step 9
}

int renderer_init(int argc, char **argv, int panel) {
    // Step 1, the molecule, before any window or GL context exists.
    int path = renderer_path_argument(argc, argv);
    if (path) {
        load_protein(argv[path]);
        // GLUT sees only the program's name, so that a file named like one of its options
        // ("-display") stays a file.
        argc = 1;
    } else {
        fprintf(stderr, "Usage: ./molvane <ProteinFile.pdb>\n");
        fprintf(stderr, "Falling back to mockup protein");
        mockup_protein();
    }
    // Step 2: the window starts without callbacks; the control panel installs them.
    (void)panel;
    window_id = oglf_init(argc, argv, 0);
    renderer_setup_gl();
    return window_id;
}

void renderer_init_headless(const char *path) {
    load_protein(path);
    oglf_init_headless();
    renderer_setup_gl();
}

// Before a rebuild (key o): the buffers and the ribbon records it replaces, so that rebuilding
// again and again does not grow memory. Deleting buffer 0 does nothing.
static void renderer_release_molecule() {
    glDeleteBuffers(1, &vbo_sphere.buffer);
    glDeleteBuffers(1, &vbo_cylinder.buffer);
    if (vbo_ribbon)
        for (int i = 0; i < prot->seqres_max; i++)
            glDeleteBuffers(1, &vbo_ribbon[i].buffer);
    free(vbo_ribbon);
    vbo_ribbon = nullptr;
    vbo_colour_release();
}

// How often the loop looks for finished occlusion: half the interval is, on average, added to
// its arrival (1TII's generation takes about 0.1 s on 11 cores); a look is one atomic load.
constexpr int RENDERER_AO_POLL_MS = 2;

// While the occlusion is computed in the background: a redisplay once it is ready, so that the
// frame takes it in; the first look releases the held generation. Runs in the window's event
// loop; the workers never touch GL or the window.
static void renderer_poll_occlusion(int) {
    if (!ao_generation_pending()) return;
    if (!ao_generation_ready()) {
        oglf_timer(RENDERER_AO_POLL_MS, renderer_poll_occlusion, 0);
        return;
    }
    oglf_make_current(window_id);
    oglf_post_redisplay();
}

// The static set-up, again with the occlusion layout that the generation has computed: it
// brings the ambient light back to its start, and the frame's settings say so too.
static void renderer_static_uniforms() {
    set_static_uniforms();
    renderer_settings.ambient_light = frame_settings_default().ambient_light;
}

constexpr size_t RENDERER_DRAW_ROOM = (size_t)256 << 20;

// Set while the ribbons' buffers wait until a chain first reaches a ribbon's level (vbo_ribbon
// is null then): the frames meanwhile draw no ribbon anyway, and a view that stays near the
// atoms never holds the largest of the molecule's buffers (132 MiB at 350k atoms).
static bool renderer_ribbons_due = false;

static void renderer_make_ribbons() {
    renderer_ribbons_due = false;
    vbo_ribbon = static_cast<RibbonVbo *>(
        fatal_calloc((size_t)prot->seqres_max, sizeof(RibbonVbo), "the ribbon buffer records"));
    // The backbone samples live only while their buffers are made: made here for the first
    // build and released after it, they are made again from the residues for a rebuild.
    protein_sample_backbone(prot);
    for (int i = 0; i < prot->seqres_max; i++) {
        create_ribbonVBO(prot->seqres[i], prot, &vbo_ribbon[i]);
        seqres_release_samples(prot->seqres[i]);
    }
}

// Whether some sequence is at a level that draws its ribbon, read as the ribbons' draw reads it
// (the groups have no ribbon: hidden waters stand at the top level).
static bool renderer_ribbon_shown() {
    for (int i = 0; i < prot->seqres_max; i++)
        if (vbo_chain_level(prot, prot->seqres[i]->abstraction_lookup_pos) > VBO_RIBBON_GROWS)
            return true;
    return false;
}

// The ribbons may wait until they are first drawn when the first frame draws none, and when
// the address space is not limited: under a limit every buffer is made before the room for
// the driver's draws is checked.
static bool renderer_ribbons_may_wait() {
    struct rlimit limit;
    bool limited = getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    return !limited && !renderer_ribbon_shown();
}

// llvmpipe keeps a frame's binned primitives until it reuses that frame's scene, and the
// heap they are freed to stays with the process: two empty passes into a one-texel target
// recycle the first frames' scenes, and the heap's free end is given back, before the
// generation's working set is made beside them (at 44k atoms 18 MB off the peak).
static void renderer_give_back_first_frames() {
    oglf_make_current(window_id);
    GLint framebuffer = 0, texture = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    GLuint target = 0, colour = 0;
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &target);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    for (int pass = 0; pass < 2; pass++) {
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glDeleteFramebuffers(1, &target);
    glDeleteTextures(1, &colour);
    malloc_trim(0);
}

// The occlusion's workers, in the loop's turn after the first frame and the panel's.
static void renderer_release_generation(int) {
    if (ao_generation_pending()) renderer_give_back_first_frames();
    ao_generation_release();
}

// The molecule's buffers, the ribbons' at once or (`ribbons_later`) once a chain shows one.
static void renderer_build(bool ribbons_later) {
    renderer_release_molecule();
    // Held until the loop's next turn (the release's timer), which comes after this frame,
    // showing the molecule without occlusion, and the panel's frame after it.
    ao_generation_start(prot, window_id, true);
    create_sphereVBO(prot, &vbo_sphere);
    renderer_ribbons_due = ribbons_later;
    oglf_timer(0, renderer_release_generation, 0);
    if (!ribbons_later) renderer_make_ribbons();
    create_cylinderVBO(prot, &vbo_cylinder);
    // The driver's first draws of the buffers take address space of their own, and it ends the
    // process by a signal when that is not there (1TII x125 under a limit: killed in the first
    // sphere draw at 3500 MiB, drawn at 3600); so under a limit the room must be free here.
    oglf_check_room(RENDERER_DRAW_ROOM, "address space for the GL driver's draws");
    created_ao_textures = 1;
    if (ao_generation_pending()) {
        oglf_timer(RENDERER_AO_POLL_MS, renderer_poll_occlusion, 0);
        return;
    }
    renderer_static_uniforms();
}

void renderer_build_molecule() {
    renderer_build(false);
}

FrameCamera renderer_camera() {
    FrameCamera camera = frame_camera_start(0.0f);
    camera.fovy = Renderer_fovy + zoomFactor + dolly_fov;
    camera.distance = oglf_trackball_eye_distance();
    camera.translation[0] = Renderer_motionxytranslation[0] + Renderer_xytranslation[0];
    camera.translation[1] = Renderer_motionxytranslation[1] + Renderer_xytranslation[1];
    if (vtrackball) {
        // motion . rotation, column-major, as the trackball's two matrix products give it.
        const float *m = vtrackball->motion, *r = vtrackball->rotation;
        for (int c = 0; c < 4; c++)
            for (int row = 0; row < 4; row++) {
                float sum = 0;
                for (int k = 0; k < 4; k++)
                    sum += m[4 * k + row] * r[4 * c + k];
                camera.rotation[4 * c + row] = sum;
            }
    }
    return camera;
}

// The background occlusion, once ready: uploaded, and the static uniforms set again with its
// widths, as a build in one frame does.
static void renderer_take_occlusion() {
    if (ao_generation_finish(prot)) renderer_static_uniforms();
}

void renderer_wait_occlusion() {
    if (!ao_generation_pending()) return;
    ao_generation_wait(prot);
    renderer_static_uniforms();
}

static void renderer_count_frame() {
    frame++;
    frames_drawn++;
    currtime = oglf_elapsed_ms();
    // No report before the occlusion is in, so that the console reads as after a build in one
    // frame.
    if (ao_generation_pending()) return;
    if (currtime - timebase > RENDERER_FPS_INTERVAL) {
        fps = (float)(frame * 1000.0 / (currtime - timebase));
        timebase = currtime;
        frame = 0;
        printf("FPS: %f\n", fps);
    }
}

void renderer_display() {
    bool built = false;
    if (!created_ao_textures) {
        renderer_build(renderer_ribbons_may_wait());
        built = true;
    }
    renderer_take_occlusion();
    // The camera's projection for the view, saved and applied again once the molecule is built
    // (the occlusion puts its own state back; the saved size is what a capture returns to).
    if (firstrun || built) {
        oglf_trackball_save_perspective();
        oglf_trackball_reset_perspective();
        firstrun = 0;
    }
    if (take_screenshot) setup_screenshot();
    // The capture frame goes to the screenshot's target at its size, any other to the view.
    FrameTarget target = {0, windowWidth, windowHeight};
    if (take_screenshot) target = {screenshot.framebuffer, screenshot.width, screenshot.height};
    FrameCamera camera = renderer_camera();
    const FrameSettings *settings = &renderer_settings;
    FrameSettings without_ribbons;
    if (renderer_ribbons_due) { // None would be drawn, and their buffers are not made yet
        without_ribbons = renderer_settings;
        without_ribbons.draws &= ~FRAME_RIBBONS;
        settings = &without_ribbons;
    }
    frame_draw(prot, &camera, settings, target);
    if (!take_screenshot && renderer_overlay) renderer_overlay(windowWidth, windowHeight);

    oglf_swap_buffers();
    // Counted at its swap, so that the frame-rate line and a clock on the swaps count the same.
    renderer_count_frame();
    if (take_screenshot) finalize_screenshot();
}

void setup_screenshot() {
    // A size the driver cannot draw, or no memory for it: the frame goes to the window instead.
    if (!screenshot_check_size(&screenshot)) {
        take_screenshot = 0;
        return;
    }
    screenshot_update_when_tainted(&screenshot);
    if (screenshot.tainted) {
        fprintf(stderr, "Screenshot of %d x %d pixels refused: out of memory\n", screenshot.width,
                screenshot.height);
        take_screenshot = 0;
        return;
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, screenshot.framebuffer);
    glPushAttrib(GL_VIEWPORT_BIT);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(0, 0, 1);
    glLoadIdentity();
    glViewport(0, 0, screenshot.width, screenshot.height);
    // The camera's projection for the capture size; the window's size is kept for afterwards.
    oglf_trackball_save_perspective();
    oglf_trackball_reshape(screenshot.width, screenshot.height);
}

void finalize_screenshot() {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    screenshot_save(&screenshot);
    glPopAttrib();
    oglf_trackball_reset_perspective();
    // One press served; the frame asked for next serves the one after, if any, so that every
    // press writes its own file.
    if (take_screenshot > 0) take_screenshot--;
    // The capture frame swapped a back buffer it never drew: the window gets its picture back.
    oglf_post_redisplay();
}

// 0 while the window is hidden or fully covered, when GLUT draws no frame in it.
static int renderer_view_drawable = 1;

void renderer_set_view_drawable(int drawable) {
    renderer_view_drawable = drawable;
}

// One more capture asked for. A view with nothing to draw refuses it at once with the empty
// view's line, since no frame may come to refuse it.
static void renderer_queue_screenshot() {
    if (!renderer_view_drawable || screenshot.width < 1 || screenshot.height < 1) {
        Screenshot empty = screenshot;
        if (!renderer_view_drawable) empty.height = 0; // Nothing of the view is drawn
        screenshot_check_size(&empty);                 // Says why
        return;
    }
    take_screenshot++;
}

int keyboard(unsigned char key, int x, int y) {
    (void)x;
    (void)y;
    switch (key) {
    case 'o':
        // Cleared, the flag makes the next frame rebuild occlusion, buffers and static uniforms.
        // Presses queued during a rebuild clear it again: they add one more rebuild, never undo.
        created_ao_textures = 0;
        break;
    case 'p':
        renderer_queue_screenshot();
        break;
    case 'i':
        protein_inspect(prot);
        break;
    default:
        return 1;
    }
    oglf_post_redisplay();
    return 0;
}

void renderer_set_depth_cueing(float v) {
    depth_cueing = v;
    renderer_settings.depth_cueing = v;
    renderer_uniform_f(shader_cylinder->program, shader_cylinder->depth_cueing, v);
    renderer_uniform_f(shader_sphere->program, shader_sphere->depth_cueing, v);
    renderer_uniform_f(shader_ribbon->program, shader_ribbon->depth_cueing, v);
    if (use_dolly_zoom) renderer_apply_dolly_zoom(v);
    oglf_post_redisplay();
}

void renderer_set_zoomMode(int mode) {
    use_dolly_zoom = mode == RENDERER_ZOOM_DOLLY;
    renderer_settings.zoom_mode = mode;
    float attenuate = mode == RENDERER_ZOOM_ATTENUATE ? 1.0f : 0.0f;
    renderer_uniform_f(shader_sphere->program, shader_sphere->attenuate, attenuate);
    renderer_uniform_f(shader_cylinder->program, shader_cylinder->attenuate, attenuate);
    renderer_uniform_f(shader_ribbon->program, shader_ribbon->attenuate, attenuate);
    if (use_dolly_zoom)
        renderer_apply_dolly_zoom(depth_cueing);
    else
        oglf_trackball_dolly_zoom(0);
    oglf_post_redisplay();
}

void renderer_set_ambLight(float v) {
    renderer_settings.ambient_light = v;
    renderer_uniform_f(shader_sphere->program, shader_sphere->ambLight, v);
    renderer_uniform_f(shader_cylinder->program, shader_cylinder->ambLight, v);
}

void renderer_set_colour_schemes(const std::vector<unsigned char> &schemes) {
    renderer_settings.colour_schemes = schemes;
    oglf_post_redisplay();
}

void renderer_set_screenshot_size(int width, int height) {
    screenshot_set_size(&screenshot, width, height);
    renderer_screenshot_width = width;
    renderer_screenshot_height = height;
}

void renderer_take_screenshot() {
    renderer_queue_screenshot();
    oglf_post_redisplay();
}

Protein *renderer_get_protein() {
    return prot;
}

void renderer_local_abstraction_changed() {
    // A chain at a ribbon's level before the ribbons are made: they are made now, so that the
    // frame and the picking see them.
    if (renderer_ribbons_due && renderer_ribbon_shown()) renderer_make_ribbons();
    build_local_abs_texture();
    oglf_post_redisplay();
}
