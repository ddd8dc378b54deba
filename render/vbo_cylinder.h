// vbo_cylinder: the bonds of the molecule as points for the cylinder impostors.
// One static buffer holds every bond's attributes in separate, tightly packed float sub-arrays
// (13 floats per bond), the point at the bond's first atom; built once per molecule, after the
// occlusion layout is known, and drawn unchanged in every frame with one draw call. A molecule
// without bonds gets an empty buffer. Needs the shader programs and a GL context.
#pragma once

#include <GL/glew.h>

#include <cstddef>

#include "model/protein.h"
#include "render/vbo_layout.h"

// The bond buffer: its name, then the byte offset of each sub-array (pointer-sized, as the
// array-pointer calls take them). Entry j of every sub-array belongs to the protein's bonds[j],
// whose atom1 is A and atom2 B.
struct CylinderVbo {
    GLuint buffer;
    GLintptr positions;             // 3 floats: A's x, y, z in model space
    GLintptr directions;            // 3: B's position minus A's
    GLintptr ranks;                 // 2: A's and B's rank as floats
    GLintptr abstraction_positions; // 1: A's abstraction_lookup_pos
    GLintptr element_coords;        // 2: A's and B's element_coord
    GLintptr ao_positions;          // 2: the bond's ao_tex_pos
    VboRun *runs;                   // The bonds' runs by A's chain and enclosure at level 0
    int run_count;
    float longest; // Model space: the longest bond
};

extern CylinderVbo vbo_cylinder; // The bonds of prot, drawn by render_cylinders

// Makes a new buffer object from the protein's bonds in their present state, leaves it bound as
// the array buffer and stores its name, offsets and runs in the record (the runs it held are
// released).
void create_cylinderVBO(const Protein *protein, CylinderVbo *vbo);
// Allocates the staging array of the bond buffer into *buffer (null for a molecule without
// bonds), fills it and returns its size in bytes, 52 per bond. The caller frees it.
size_t generate_cylinderBuffer(const Protein *protein, float **buffer);
// Draws the bonds of prot from vbo_cylinder as points, one multi-draw of the chains whose level
// still shows bonds (below VBO_ATOMS_GONE), leaving out at level 0 the bonds that their
// space-filling atoms enclose; no draw when nothing is left. On the sprite path
// (shader_impostors) with sprites that fit (cylinder_points_fit) and every chain drawn below
// cylinder_sprites_below, the bonds' sprite program draws them with the cylinder program's
// uniforms; otherwise the cylinder program. Leaves the
// program drawn with in use and the buffer bound; changes no texture binding.
void render_cylinders();
// The level from which the bonds take the quads even on the sprite path (licorice, 1/4); tests
// raise it to draw sprites at any level.
extern float cylinder_sprites_below;
// Whether sprites draw every bond of vbo_cylinder as its quad would, under the current matrices
// and viewport: as sphere_points_fit for the atoms, with the cover of the longest bond at its
// thickest (licorice) for the largest sprite.
bool cylinder_points_fit();
// Whether a bond of this length (Angstrom) lies wholly inside its atoms at level 0, as the
// cylinder program finds it there (its inside_atoms), with a margin for rounding.
bool cylinder_enclosed_at_zero(float length);
