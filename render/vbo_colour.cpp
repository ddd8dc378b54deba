// vbo_colour: the colours made from the schemes, their buffers and the attribute set-up.
#include "render/vbo_colour.h"

#include <algorithm>

#include "model/bond.h"
#include "model/colour_scheme.h"
#include "model/seqres.h"
#include "render/vbo_cylinder.h"
#include "render/vbo_layout.h"
#include "render/vbo_ribbon.h"
#include "render/vbo_sphere.h"

namespace {

constexpr int COLOUR_BYTES = 4; // RGBA per colour

// What the buffers were made for, and the buffers (0: none, the items are by element).
struct VboColour {
    bool made;
    std::vector<unsigned char> schemes;
    const Protein *protein;
    unsigned long builds; // vbo_builds of the molecule's buffers they go beside
    GLuint atoms, bonds;
    std::vector<GLuint> sequences; // Per sequence
};
VboColour vbo_colour = {};

// The scheme of the per-chain table entry whose texel this lookup position reads.
int colour_entry_scheme(const Protein *p, const std::vector<unsigned char> &schemes, float lookup) {
    int n = p->chain_table_size;
    if (n <= 0) return COLOUR_ELEMENT;
    int entry = std::clamp((int)(lookup * (float)n), 0, n - 1);
    return entry < (int)schemes.size() ? (int)schemes[(size_t)entry] : (int)COLOUR_ELEMENT;
}

void colour_atom(const Protein *p, const std::vector<unsigned char> &schemes, ColourRange range,
                 const Atom *a, unsigned char *rgba) {
    colour_scheme_atom(p, a, colour_entry_scheme(p, schemes, a->abstraction_lookup_pos), range,
                       rgba);
}

void colour_delete(GLuint *buffer) {
    if (*buffer) glDeleteBuffers(1, buffer);
    *buffer = 0;
}

// A new buffer of these colours (alpha 0: by element), or 0 when no item has a colour of its
// scheme. The programs read the alpha the other way round, 1 for "by element", so that an
// input nobody set (GL's (0, 0, 0, 1)) means the element colours.
GLuint colour_buffer(std::vector<unsigned char> bytes) {
    bool any = false;
    for (size_t k = 3; k < bytes.size(); k += COLOUR_BYTES) {
        any = any || bytes[k] != 0;
        bytes[k] = (unsigned char)(255 - bytes[k]);
    }
    if (!any) return 0;
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    while (glGetError() != GL_NO_ERROR) {
    }
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)bytes.size(), bytes.data(), GL_STATIC_DRAW);
    vbo_check_storage(bytes.size());
    return buffer;
}

// A sequence's samples blend their residues' colours as the element colours blend their
// backbone atoms': linearly over each stretch between knots, knot k of residue k / 3.
std::vector<unsigned char> colour_ribbon_samples(const Protein *p, const Seqres *s, int scheme,
                                                 ColourRange range) {
    std::vector<unsigned char> residues((size_t)s->num_residues * COLOUR_BYTES);
    for (int r = 0; r < s->num_residues; r++)
        colour_scheme_residue(p, &s->residues[r], scheme, range, &residues[(size_t)r * 4]);
    std::vector<unsigned char> samples((size_t)s->num_samples * COLOUR_BYTES);
    for (int j = 0; j < s->num_samples; j++) {
        int k = j / SEQRES_SAMPLES_PER_KNOT;
        float f = (float)(j % SEQRES_SAMPLES_PER_KNOT) / SEQRES_SAMPLES_PER_KNOT;
        int r = std::min(k / SEQRES_KNOTS_PER_RESIDUE, s->num_residues - 1);
        int next = std::min((k + 1) / SEQRES_KNOTS_PER_RESIDUE, s->num_residues - 1);
        for (int c = 0; c < COLOUR_BYTES; c++) {
            float a = residues[(size_t)r * 4 + c], b = residues[(size_t)next * 4 + c];
            samples[(size_t)j * 4 + c] = (unsigned char)(a + f * (b - a) + 0.5f);
        }
    }
    return samples;
}

void colour_make(const Protein *p, const std::vector<unsigned char> &schemes) {
    ColourRange range = colour_bfactor_range(p);
    std::vector<unsigned char> atoms((size_t)p->atom_count * COLOUR_BYTES);
    for (int i = 0; i < p->atom_count; i++)
        colour_atom(p, schemes, range, p->atoms[i], &atoms[(size_t)i * COLOUR_BYTES]);
    vbo_colour.atoms = colour_buffer(atoms);
    std::vector<unsigned char> bonds((size_t)p->bond_count * 2 * COLOUR_BYTES);
    for (int j = 0; j < p->bond_count; j++) {
        unsigned char *at = &bonds[(size_t)j * 2 * COLOUR_BYTES];
        colour_atom(p, schemes, range, p->bonds[j]->atom1, at);
        colour_atom(p, schemes, range, p->bonds[j]->atom2, at + COLOUR_BYTES);
    }
    vbo_colour.bonds = colour_buffer(bonds);
    vbo_colour.sequences.assign((size_t)p->seqres_max, 0);
    for (int i = 0; i < p->seqres_max; i++) {
        const Seqres *s = p->seqres[i];
        int scheme = colour_entry_scheme(p, schemes, s->abstraction_lookup_pos);
        if (scheme == COLOUR_ELEMENT || s->num_samples == 0) continue;
        vbo_colour.sequences[(size_t)i] = colour_buffer(colour_ribbon_samples(p, s, scheme, range));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

bool colour_all_element(const std::vector<unsigned char> &schemes) {
    return std::all_of(schemes.begin(), schemes.end(),
                       [](unsigned char s) { return s == COLOUR_ELEMENT; });
}

// Feeds one input from a buffer at this stride and offset, or the constant "element" colour.
void colour_attribute(GLint location, GLuint buffer, GLsizei stride, size_t offset, GLuint bound) {
    if (location < 0) return;
    if (!buffer) {
        glVertexAttrib4f((GLuint)location, 0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glVertexAttribPointer((GLuint)location, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          vbo_pointer((GLintptr)offset));
    glEnableVertexAttribArray((GLuint)location);
    glBindBuffer(GL_ARRAY_BUFFER, bound);
}

} // namespace

void vbo_colour_release() {
    colour_delete(&vbo_colour.atoms);
    colour_delete(&vbo_colour.bonds);
    for (GLuint &buffer : vbo_colour.sequences)
        colour_delete(&buffer);
    vbo_colour = {};
}

void vbo_colour_update(const Protein *p, const std::vector<unsigned char> &schemes) {
    // Every item by element: nothing to make, and nothing of what was made is drawn.
    bool element = colour_all_element(schemes);
    VboColour &v = vbo_colour;
    if (v.made && v.schemes == schemes && v.protein == p && v.builds == vbo_builds) return;
    if (v.made && element && colour_all_element(v.schemes)) return;
    vbo_colour_release();
    v.made = true;
    v.schemes = schemes;
    v.protein = p;
    v.builds = vbo_builds;
    if (!element) colour_make(p, schemes);
}

void vbo_colour_enable_atoms(GLint location, GLuint bound) {
    colour_attribute(location, vbo_colour.atoms, 0, 0, bound);
}

void vbo_colour_enable_bonds(GLint first, GLint second, GLuint bound) {
    colour_attribute(first, vbo_colour.bonds, 2 * COLOUR_BYTES, 0, bound);
    colour_attribute(second, vbo_colour.bonds, 2 * COLOUR_BYTES, COLOUR_BYTES, bound);
}

void vbo_colour_enable_ribbon(int sequence, GLint location, GLuint bound) {
    GLuint buffer = sequence >= 0 && sequence < (int)vbo_colour.sequences.size()
                        ? vbo_colour.sequences[(size_t)sequence]
                        : 0;
    colour_attribute(location, buffer, 0, 0, bound);
}

void vbo_colour_disable(GLint location) {
    if (location >= 0) glDisableVertexAttribArray((GLuint)location);
}

bool vbo_colour_in_use() {
    if (vbo_colour.atoms || vbo_colour.bonds) return true;
    return std::any_of(vbo_colour.sequences.begin(), vbo_colour.sequences.end(),
                       [](GLuint b) { return b != 0; });
}
