// vbo_ribbon: every residue sequence as a line strip through its backbone samples, for the
// ribbon program, whose geometry stage turns each segment into a piece of the ribbon.
// One static buffer per sequence holds the samples in separate, tightly packed sub-arrays
// (63 bytes per sample: positions in floats, colours in unsigned shorts, directions in half
// floats; the chain's texel, the same for every sample, is a constant attribute value),
// with two values computed here: the helix ramp (0 outside helices,
// rising to 1 over the first 15 samples of a helix run and falling over its last 15) and the
// axis of the sample's helix. Built once per molecule; drawn with one draw per sequence.
// Needs the shader programs and a GL context.
#pragma once

#include <GL/glew.h>

#include <cstddef>

#include "model/protein.h"

constexpr int RIBBON_RAMP_SAMPLES = 15; // Samples over which the helix ramp rises and falls
constexpr int RIBBON_SAMPLE_BYTES = 63; // Of a sequence's buffer, per sample

struct RibbonShader;

// One sequence's buffer: its name, then the byte offset of each sub-array (pointer-sized, as the
// array-pointer calls take them). Entry j of every sub-array belongs to sample j.
struct RibbonVbo {
    GLuint buffer;
    GLintptr vertices;           // 3 floats: spline_vertex, model space
    GLintptr colors;             // 3 unsigned shorts: color, 0 to 65535
    GLintptr helix_ramp;         // 1 byte: 0 to 255 along each helix run, 0 elsewhere
    GLintptr helix_directions;   // 3 half floats: direction of the sample's helix, or zero
    GLintptr derivatives;        // 3 half floats: spline_derivative
    GLintptr linear_vertices;    // 3 floats: linear_vertex
    GLintptr linear_derivatives; // 3 half floats: linear_derivative
    GLintptr stripe_coords;      // 1 half float: stripe_coord
    GLintptr pastel_lights;      // 3 unsigned shorts: pastel_light
    GLintptr pastel_darks;       // 3 unsigned shorts: pastel_dark
    float texel;  // The chain's abstraction_lookup_pos, the programs' constant value for it
    float lookup; // The same, as the draws read it to leave out chains that show no ribbon
    float reach;  // Model space: the farthest sample from the origin
};

// The lowest level at which render_ribbons draws a chain with shader_ribbonSmooth: the level
// where the ribbon has moved wholly onto the smooth spline (glsl/vertex-ribbon.glsl's
// RIBBON_SMOOTH, 0.82), raised by a hundredth so that the ribbon program's own smoothstep has
// reached exactly 1 there whatever its rounding. From here both programs draw the same pixels.
constexpr float RIBBON_SMOOTH_FROM = 0.83f;

// The largest number of samples per drawn segment render_ribbons may take: 8, the most that
// keeps a segment in half a stretch; 1 draws every sample.
extern int ribbon_stride_most;

// One record per residue sequence, in the order of prot's seqres; allocated zero-filled by the
// frame that builds the buffers.
extern RibbonVbo *vbo_ribbon;

// Makes a new buffer object for the sequence, stores its name and offsets in the record and
// leaves it bound as the array buffer. A sequence without samples gets an empty buffer.
void create_ribbonVBO(const Seqres *seqres, const Protein *protein, RibbonVbo *vbo);
// Allocates the sequence's staging array into *buffer (null without samples), fills it at the
// offsets the record holds for num_samples samples and returns its size in bytes,
// RIBBON_SAMPLE_BYTES per sample. The protein gives the helices. The caller frees it.
size_t generate_ribbonBuffer(const Seqres *seqres, const Protein *protein, const RibbonVbo *vbo,
                             float **buffer);
// Binds the sequence's buffer and feeds the program r from it: the vertex array, the colour
// array if asked for, and the program's generic attributes, as the ribbon draws and the pick
// pass read them; the chain's lookup position as the attribute's current value.
void vbo_ribbon_enable(const RibbonShader *r, const RibbonVbo &vbo, bool colours);
// Undoes vbo_ribbon_enable in reverse order; the buffer stays bound.
void vbo_ribbon_disable(const RibbonShader *r, bool colours);
// The program that draws a chain's ribbon at this level: shader_ribbonSmooth from
// RIBBON_SMOOTH_FROM, shader_ribbon below it and wherever the smooth program is not built.
const RibbonShader *vbo_ribbon_program(float level);
// Draws the sequences of prot from their vbo_ribbon records: one line strip through the samples
// of each sequence whose chain's level has grown a tube (above VBO_RIBBON_GROWS; below it the
// ribbon has no width), each with its chain's vbo_ribbon_program, which takes the ribbon
// program's uniforms. Where the ribbon is small on screen the strip takes every second, fourth
// or eighth sample (and the last), as few as leave its curves within a fifth of a pixel of the
// samples'. Leaves the last program drawn with in use (the ribbon program when none drew) and
// the last buffer drawn bound.
void render_ribbons();
