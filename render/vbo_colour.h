// vbo_colour: the colour scheme's colours beside the atom, bond and ribbon buffers.
// One small buffer per kind holds the colours of render/frame.h's colour schemes as RGBA bytes
// (model/colour_scheme.h): one per atom, two per bond (its atoms'), one per backbone sample of
// each sequence that is not by element. They are made from the molecule when the schemes
// change, in the frame that first draws them. Where every item is by element nothing is made
// or bound: the programs read the constant "element" colour (alpha 1) and take their colour map
// and pastels as they always have, so that picture and cost stay those of the element colours.
// Needs a GL context and the molecule's buffers (renderer_build_molecule).
#pragma once

#include <GL/glew.h>

#include <vector>

#include "model/protein.h"

// Makes the colours of `schemes` (ColourScheme per per-chain table entry: the sequences, then
// the groups' kinds; entries past its end are by element) unless the buffers hold them already
// for this molecule and its buffers. Leaves the array-buffer binding at 0 when it made any.
void vbo_colour_update(const Protein *protein, const std::vector<unsigned char> &schemes);
// Forgets the colours made, before the molecule's buffers are made again (key o).
void vbo_colour_release();
// Feeds the program's scheme colour input at `location` (-1: none) for the atoms' draw: the
// atoms' colours, or the constant "element" value. `bound` is the array buffer to leave bound.
void vbo_colour_enable_atoms(GLint location, GLuint bound);
// The same for the bonds' draw: the first and the second atom's colours.
void vbo_colour_enable_bonds(GLint first, GLint second, GLuint bound);
// The same for the ribbon of sequence `sequence`.
void vbo_colour_enable_ribbon(int sequence, GLint location, GLuint bound);
// Undoes an enable: the attribute array at `location` (-1: none) off.
void vbo_colour_disable(GLint location);
// Whether any colour buffer is in use (a scheme other than by element somewhere): for tests.
bool vbo_colour_in_use();
