// vbo_sphere: the atoms of the molecule as points for the sphere impostors.
// One static buffer holds every atom's attributes in separate, tightly packed float sub-arrays
// (10 floats per atom); it is built once per molecule, after the occlusion layout is known, and
// drawn unchanged in every frame with one draw call. The slider settings reach the program as
// uniforms and textures, never through this buffer. Needs the shader programs and a GL context.
#pragma once

#include <GL/glew.h>

#include "model/protein.h"
#include "render/vbo_layout.h"

// The atom buffer: its name, then the byte offset of each sub-array (pointer-sized, as the
// array-pointer calls take them). Entry i of every sub-array belongs to the protein's atoms[i].
struct SphereVbo {
    GLuint buffer;
    GLintptr positions;             // 3 floats: x, y, z in model space
    GLintptr ranks;                 // 1: rank as a float
    GLintptr abstraction_positions; // 1: abstraction_lookup_pos
    GLintptr radii;                 // 1: van der Waals radius, Angstrom
    GLintptr types;                 // 1: type code
    GLintptr ao_positions;          // 2: ao_tex_pos
    GLintptr atom_coords;           // 1: element_coord
    VboRun *runs;                   // The atoms' runs by chain, for leaving withdrawn chains out
    int run_count;
    float centre_reach;     // Model space: the farthest atom centre from the origin
    float largest_radius;   // Angstrom: the largest van der Waals radius
    const Protein *protein; // The molecule it was made from
};

extern SphereVbo vbo_sphere; // The atoms of prot, drawn by render_spheres

// Makes a new buffer object from the protein's atoms in their present state, leaves it bound as
// the array buffer and stores its name, offsets and chain runs in the record (the runs it held
// are released).
void create_sphereVBO(const Protein *protein, SphereVbo *vbo);
// Whether sprites draw every atom of vbo_sphere as its quad would, at any level, under the
// current matrices and viewport: the molecule lies wholly inside the view's sides (a point
// whose centre leaves the view is dropped whole, where a quad is cut at the edge), and no atom
// is larger than the driver's largest point. A bound from the molecule's reach and its largest
// atom; a close view or a large screenshot may leave the sprites for the quads.
bool sphere_points_fit();
// The same for sprites whose covers reach at most `margin` beyond the atoms' centres and span at
// most `span` across, both in model space (before the view's scale); sphere_points_fit is this
// for the largest atom, and the bonds' sprites ask it for theirs.
bool sphere_points_fit_span(float margin, float span);
// Draws the atoms of prot from vbo_sphere as points, one multi-draw of the chains whose level
// still shows atoms (below VBO_ATOMS_GONE); no draw when none does. On the sprite path
// (shader_impostors) with sprites that fit (sphere_points_fit), the sprite program draws them,
// with the sphere program's uniforms; otherwise the sphere program. Leaves the program drawn
// with in use and the buffer bound; changes no texture binding and no other state.
void render_spheres();
