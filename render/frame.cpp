// frame: the frame as its list of steps. The camera's arithmetic is the trackball's
// (oglf_trackball.cpp): gluPerspective between 0.1 and 10, the eye on +z, shift, framing scale,
// then turn.
#include "render/frame.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>

#include "oglf/oglf_trackball.h"
#include "render/ao.h"
#include "render/gl_scope.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render/vbo_colour.h"
#include "render/vbo_cylinder.h"
#include "render/vbo_ribbon.h"
#include "render/vbo_sphere.h"

namespace {

constexpr double FRAME_NEAR = 0.1, FRAME_FAR = 10.0;
constexpr float FRAME_FOVY_MIN = 1.0f, FRAME_FOVY_MAX = 179.0f;
constexpr float FRAME_START_AMBIENT = 0.2f; // The panel's ambient light at start-up
constexpr float FRAME_DOLLY_FOV = 13.0f;    // Field of view of the dolly zoom at full, degrees
constexpr float FRAME_EYE_DISTANCE = 2.0f;  // Eye distance without the dolly zoom's share

void frame_uniform(GLuint program, GLint location, float value) {
    glUseProgram(program);
    glUniform1f(location, value);
}

// Orthographic box through the origin's plane matching the perspective view there.
void frame_orthographic() {
    double p[16], m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    double half_h = -m[14] / p[5], half_w = -m[14] / p[0];
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-half_w, half_w, -half_h, half_h, FRAME_NEAR, -2 * m[14]);
    glMatrixMode(GL_MODELVIEW);
}

} // namespace

FrameSettings frame_settings_default() {
    FrameSettings s = {};
    s.ambient_light = FRAME_START_AMBIENT;
    s.zoom_mode = FRAME_ZOOM_NONE;
    s.background[0] = s.background[1] = s.background[2] = 1.0f;
    s.draws = FRAME_ALL;
    return s;
}

FrameCamera frame_camera_start(float dolly_setting) {
    FrameCamera c = {};
    // As oglf_trackball_dolly_zoom: a = 0.6 + 0.4 * setting.
    float a = (float)(dolly_setting * 0.4 + 0.6);
    c.fovy = FRAME_START_FOVY + FRAME_DOLLY_FOV * a;
    c.distance = FRAME_EYE_DISTANCE + (float)(2.0 * (1.0 - a));
    for (int k = 0; k < 4; k++)
        c.rotation[5 * k] = 1.0f;
    return c;
}

void frame_apply_settings(const FrameSettings *settings) {
    float attenuate = settings->zoom_mode == FRAME_ZOOM_ATTENUATE ? 1.0f : 0.0f;
    frame_uniform(shader_sphere->program, shader_sphere->ambLight, settings->ambient_light);
    frame_uniform(shader_sphere->program, shader_sphere->attenuate, attenuate);
    frame_uniform(shader_sphere->program, shader_sphere->depth_cueing, settings->depth_cueing);
    frame_uniform(shader_cylinder->program, shader_cylinder->ambLight, settings->ambient_light);
    frame_uniform(shader_cylinder->program, shader_cylinder->attenuate, attenuate);
    frame_uniform(shader_cylinder->program, shader_cylinder->depth_cueing, settings->depth_cueing);
    frame_uniform(shader_ribbon->program, shader_ribbon->attenuate, attenuate);
    frame_uniform(shader_ribbon->program, shader_ribbon->depth_cueing, settings->depth_cueing);
}

void frame_camera_matrices(const FrameCamera *camera, int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A target without height still gets a finite projection.
    double aspect = (double)width / std::max(height, 1);
    gluPerspective(std::clamp(camera->fovy, FRAME_FOVY_MIN, FRAME_FOVY_MAX), aspect, FRAME_NEAR,
                   FRAME_FAR);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 0, camera->distance, 0, 0, 0, 0, 1, 0);
    glTranslatef(camera->translation[0], camera->translation[1], 0);
    // The start view frames the scaled molecule in the target's shorter side, as in the window.
    float frame = oglf_trackball_frame_scale(aspect);
    glScalef(frame, frame, frame);
    glMultMatrixf(camera->rotation);
    if (camera->orthographic) frame_orthographic();
}

void frame_draw(const Protein *protein, const FrameCamera *camera, const FrameSettings *settings,
                FrameTarget target) {
    // The buffers drawn are those built for it (prot); the colours are made for it here.
    vbo_colour_update(protein, settings->colour_schemes);
    GlScope scope(GL_SCOPE_VIEWPORT | GL_SCOPE_MATRICES | GL_SCOPE_BINDINGS | GL_SCOPE_COLORS);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.framebuffer);
    frame_apply_settings(settings);
    const float *bg = settings->background;
    glClearColor(bg[0], bg[1], bg[2], bg[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glColor3f(0, 0, 1);
    glLineWidth(1);
    frame_camera_matrices(camera, target.width, target.height);
    abstraction_bind_texture();
    ao_bind_textures();
    color_bind_texture();
    if (settings->draws & FRAME_RIBBONS) render_ribbons();
    if (settings->draws & FRAME_SPHERES) render_spheres();
    if (settings->draws & FRAME_CYLINDERS) render_cylinders();
}
