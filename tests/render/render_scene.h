// render_scene: what the drawing tests share: the programs and textures as start-up makes them,
// small molecules placed by hand, the viewer's camera, the buffers and draws of the first frame,
// and the picture read back from the test window's back buffer.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

#include "model/protein.h"
#include "render/frame.h"

constexpr int SCENE_W = 800, SCENE_H = 600; // The test window's size

// One atom of a hand-made molecule, in model units (the molecule's scale is given with it).
struct SceneAtom {
    float x, y, z;
    const char *element;
    int rank;
    char chain;
};

// A molecule like the fallback one: the atoms placed directly, bonds between the listed atom
// indices (the first of each pair becomes atom1 where the ranks tie), chain tables of 256 levels
// at 0. It becomes prot, with mol_abstraction_max = max_rank; the programs get its uniforms.
Protein *scene_molecule(const std::vector<SceneAtom> &atoms,
                        const std::vector<std::pair<int, int>> &bonds, float max_radius,
                        int max_rank);
// A structure file loaded as the viewer loads it, made prot, its uniforms set.
Protein *scene_load(const std::string &path);
// Makes p the molecule the programs draw: prot, mol_abstraction_max and the static uniforms.
void scene_use(Protein *p, float abstraction_max);

// Every chain of prot (or only the chain with this identifier byte) at this level; the
// abstraction texture is rebuilt from the tables as the panel has it rebuilt.
void scene_set_level(float level, int chain = -1);

// Every chain of prot (or only the chain with this identifier byte) at this illustrativeness,
// the texture rebuilt likewise.
void scene_set_illustrativeness(float i, int chain = -1);

// The buffers of the first frame for prot: atoms, one per sequence, bonds.
void scene_build_buffers();

// What a frame draws, in its order: the frame's own bits.
enum SceneKinds {
    SCENE_RIBBONS = FRAME_RIBBONS,
    SCENE_SPHERES = FRAME_SPHERES,
    SCENE_CYLINDERS = FRAME_CYLINDERS,
    SCENE_ALL = FRAME_ALL
};

// The picture of one frame read back: colours and window depths, rows from the bottom.
struct ScenePicture {
    std::vector<unsigned char> rgb;
    std::vector<float> depth;
    const unsigned char *at(int x, int y) const { return &rgb[3 * ((size_t)y * SCENE_W + x)]; }
    float depth_at(int x, int y) const { return depth[(size_t)y * SCENE_W + x]; }
    bool covered(int x, int y) const { return depth_at(x, y) < 1.0f; }
    int covered_count() const;
};

// The viewer's camera at its start (perspective, the molecule's origin in the middle), with the
// field of view narrowed by `zoom` degrees; with scene_orthographic set, an orthographic view
// from the same place that shows the plane through the origin as the perspective one does.
void scene_camera(float zoom = 0.0f);
extern bool scene_orthographic;
// The panel's settings the tests' frames are drawn with (the viewer's start by default).
extern FrameSettings scene_settings;
// One frame of the viewer's own frame_draw into the test window: that camera, scene_settings
// with the draws asked for; then the picture.
ScenePicture scene_draw(int kinds = SCENE_ALL, float zoom = 0.0f);
// The vertices one call of `draw` submits (a GL_VERTICES_SUBMITTED query); no program in use
// after it.
GLuint scene_vertices_submitted(void (*draw)());
// The camera scene_draw draws with (that of scene_camera).
FrameCamera scene_frame_camera(float zoom = 0.0f);
// One frame with this camera instead, scene_settings and the draws asked for; then the picture.
// The last frame's camera for scene_project and scene_ray is then this one.
ScenePicture scene_draw_with(const FrameCamera *camera, int kinds = SCENE_ALL);

// Window position and depth of a model-space point under the camera of the last frame.
void scene_project(const float point[3], double *x, double *y, double *depth);
// Pixels from the centre to the edge of the silhouette of a sphere of radius r (model units) at
// the origin under that camera: the tangent cone's half angle.
double scene_silhouette_radius(double r);
// The eye-space ray through a window pixel's centre under that camera: origin and unit
// direction in model space.
void scene_ray(int x, int y, double origin[3], double dir[3]);
