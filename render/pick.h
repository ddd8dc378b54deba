// pick: what the frame shows under one pixel of the view. The pick pass draws the frame's atoms,
// bonds and ribbons once more, with the frame's own vertex stages (so every chain's level and
// the perspective mode shape them as the frame does) and identity stages after them, into a
// target of one pixel whose projection shows only the pixel asked about; each item leaves its
// identity colour and depth where the frame leaves its surface. An atom withdrawn into the
// ribbon is not drawn, so the ribbon names its residue there. It runs only when asked (the
// pointer moved over the view, a click), never inside a frame. Needs the molecule's buffers
// (renderer_build_molecule) and a current context; it puts back every GL state it changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/protein.h"
#include "render/frame.h"

enum PickKind { PICK_NONE, PICK_ATOM, PICK_BOND, PICK_RIBBON };

// How the pick pass numbers what it draws: 0 is the background, then every atom in the order of
// the protein's atoms, every bond in the order of its bonds, and the ribbons' segments (segment
// j joins backbone samples j and j + 1), sequence after sequence.
struct PickLayout {
    uint32_t first_bond;                // Identity of bond 0; atom i has 1 + i
    uint32_t first_ribbon;              // Identity of the first sequence's segment 0
    std::vector<uint32_t> ribbon_first; // Per sequence, its segment 0; the last entry ends them
};

// One item of the pick pass: its kind, its index (atom, bond, or segment in its sequence) and,
// for a segment, its sequence.
struct PickItem {
    int kind;
    int index;
    int sequence;
};

// What the pointer names: an atom (a bond names its atom on the side hit) or a residue through
// its ribbon.
struct PickHit {
    int kind;         // PICK_NONE, PICK_ATOM or PICK_RIBBON
    const Atom *atom; // The atom, or null
    int sequence;     // For a ribbon: the sequence's index in the protein, else -1
    int residue;      // For a ribbon: the residue's index in its sequence, else -1
    float depth;      // Window depth of the surface hit, 0 to 1; 1 for none
};
constexpr PickHit PICK_NOTHING = {PICK_NONE, nullptr, -1, -1, 1.0f}; // The background's

PickLayout pick_layout(const Protein *protein);      // The numbering for this molecule's buffers
uint32_t pick_identity(const unsigned char rgba[4]); // The identity an 8-bit RGBA pixel holds
// The item of an identity; PICK_NONE for 0 and for identities past the last item.
PickItem pick_decode(uint32_t identity, const PickLayout *layout);
// The residue, in its sequence, of ribbon segment j: the segment lies in one half of a stretch
// between backbone atoms (N, CA, C, then the next N), and that half's atom gives the residue.
int pick_segment_residue(int segment);

// What the frame drawn with this camera into a view of width x height pixels shows at pixel
// (x, y), counted from the view's top-left corner; PICK_NONE outside the view or where the
// background shows.
PickHit pick_at(const Protein *protein, const FrameCamera *camera, int width, int height, int x,
                int y);
bool pick_same(const PickHit *a, const PickHit *b); // The same atom, or the same residue
// The status line of a hit: chain, residue (or group kind) name and number with its insertion
// code, then for an atom its name, element and B-factor; empty for PICK_NONE.
std::string pick_describe(const Protein *protein, const PickHit *hit);
// Where a hit lies in model space: its atom, or its residue's CA (its first atom without one).
// False for PICK_NONE.
bool pick_position(const Protein *protein, const PickHit *hit, float model[3]);
// The camera translation that shows the model-space point at the centre of a view of width x
// height pixels, the camera otherwise unchanged.
void pick_centring_translation(const FrameCamera *camera, int width, int height,
                               const float model[3], float translation[2]);
