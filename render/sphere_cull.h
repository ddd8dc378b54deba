// sphere_cull: the atoms a frame can leave out because nearer space-filling atoms hide them
// wholly, found on the processor from the camera before the draw. On the software rasteriser
// every sprite costs the drawing thread its set-up and binning whatever it covers (about 0.13
// microseconds at 148k atoms, most of a level-0 frame there), and every fragment of a hidden
// atom still runs the ray cast, since the program writes its depth. Only chains at level 0
// take part, where every atom is its van der Waals sphere. A sphere hides what lies behind the
// disc through its centre parallel to the view (every ray through that disc meets the sphere in
// front of the disc), shrunk by half a pixel; an atom is left out when, over its sprite's whole
// box and a pixel more, something nearer than its front lies there. So the frame's pixels
// are the same as with every atom drawn.
#pragma once

#include <GL/glew.h>

#include <vector>

#include "model/protein.h"

// Whether the frames leave out hidden atoms: on unless MOLVANE_CULL is "0" (read once).
bool sphere_cull_enabled();
void sphere_cull_set_enabled(int enabled); // For tests: 1 on, 0 off, -1 from MOLVANE_CULL again

// The view the atoms are drawn in: matrices as GL gives them (column-major), the viewport, the
// sphere program's protein_radius uniform and whether its atoms are attenuated with depth.
struct SphereCullView {
    float modelview[16];
    float projection[16];
    int viewport[4];
    float protein_radius;
    bool attenuate;
};

// The atoms of `first`/`count` ranges (indices into protein->atoms) that may show, in their
// order, into `shown`; false (`shown` untouched: every atom is to be drawn) where no chain is at
// level 0, the atoms are attenuated, the view has more than 2048 x 2048 pixels or is not a
// frustum or box looking along -z. Whether the sprites fit the view is the caller's to ask.
bool sphere_cull(const Protein *protein, const SphereCullView &view, const GLint *first,
                 const GLsizei *count, size_t ranges, std::vector<GLuint> *shown);
