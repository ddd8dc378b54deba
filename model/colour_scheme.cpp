// colour_scheme: the names, the palettes and the rules, as tables.
#include "model/colour_scheme.h"

#include <cmath>
#include <cstring>

namespace {

struct ColourSchemeInfo {
    const char *name;  // Stable: command line and view files
    const char *label; // The panel's
};
// Indexed by scheme number, so the entries must follow the order of enum ColourScheme; the assert
// below checks their number, not their order.
constexpr ColourSchemeInfo COLOUR_SCHEME_INFO[] = {
    {"element", "Element"},           {"chain", "Chain"},      {"chain-carbons", "Chain carbons"},
    {"residue-type", "Residue type"}, {"bfactor", "B-factor"},
};
static_assert(sizeof COLOUR_SCHEME_INFO / sizeof COLOUR_SCHEME_INFO[0] == COLOUR_SCHEMES,
              "one entry per scheme");

struct Rgb {
    unsigned char r, g, b;
};

// Qualitative colours that readers with any common colour-vision deficiency tell apart:
// Okabe and Ito's (2008) without its black, then Paul Tol's muted scheme without its sand and
// cyan, which come close to Okabe-Ito's yellow and sky blue.
constexpr Rgb COLOUR_CHAINS[] = {
    {230, 159, 0},   // Orange
    {86, 180, 233},  // Sky blue
    {0, 158, 115},   // Bluish green
    {240, 228, 66},  // Yellow
    {0, 114, 178},   // Blue
    {213, 94, 0},    // Vermillion
    {204, 121, 167}, // Reddish purple
    {51, 34, 136},   // Indigo
    {17, 119, 51},   // Green
    {136, 34, 85},   // Wine
    {68, 170, 153},  // Teal
    {153, 153, 51},  // Olive
    {204, 102, 119}, // Rose
    {170, 68, 153},  // Purple
};
constexpr int COLOUR_CHAIN_COUNT = sizeof COLOUR_CHAINS / sizeof COLOUR_CHAINS[0];

// Viridis (van der Walt and Smith, matplotlib) at nine even steps, linear between them.
constexpr Rgb COLOUR_VIRIDIS[] = {
    {68, 1, 84},    {71, 45, 123}, {59, 82, 139},  {44, 114, 142}, {33, 144, 140},
    {39, 173, 129}, {93, 200, 99}, {170, 220, 50}, {253, 231, 37},
};
// Intervals, not colours: nine entries give 8, so colour_viridis can read entry k + 1 for each k
// from 0 to 7.
constexpr int COLOUR_VIRIDIS_STEPS = sizeof COLOUR_VIRIDIS / sizeof COLOUR_VIRIDIS[0] - 1;

// Indexed by ColourResidueClass, so the order must match that enum.
constexpr Rgb COLOUR_CLASSES[] = {
    {187, 187, 187}, // Other: grey
    {230, 159, 0},   // Hydrophobic: orange
    {0, 158, 115},   // Polar: bluish green
    {0, 114, 178},   // Charged: blue
};

struct ResidueClassRule {
    const char *name;
    int residue_class;
};
constexpr ResidueClassRule COLOUR_RESIDUE_RULES[] = {
    {"ALA", COLOUR_HYDROPHOBIC}, {"VAL", COLOUR_HYDROPHOBIC}, {"LEU", COLOUR_HYDROPHOBIC},
    {"ILE", COLOUR_HYDROPHOBIC}, {"MET", COLOUR_HYDROPHOBIC}, {"PHE", COLOUR_HYDROPHOBIC},
    {"TRP", COLOUR_HYDROPHOBIC}, {"PRO", COLOUR_HYDROPHOBIC}, {"GLY", COLOUR_HYDROPHOBIC},
    {"CYS", COLOUR_HYDROPHOBIC}, {"MSE", COLOUR_HYDROPHOBIC}, {"CYX", COLOUR_HYDROPHOBIC},
    {"SER", COLOUR_POLAR},       {"THR", COLOUR_POLAR},       {"ASN", COLOUR_POLAR},
    {"GLN", COLOUR_POLAR},       {"TYR", COLOUR_POLAR},       {"HIS", COLOUR_POLAR},
    {"HID", COLOUR_POLAR},       {"HIE", COLOUR_POLAR},       {"ASH", COLOUR_POLAR},
    {"GLH", COLOUR_POLAR},       {"LYN", COLOUR_POLAR},       {"ASP", COLOUR_CHARGED},
    {"GLU", COLOUR_CHARGED},     {"LYS", COLOUR_CHARGED},     {"ARG", COLOUR_CHARGED},
    {"HIP", COLOUR_CHARGED},
};

void colour_set(unsigned char rgba[4], Rgb c) {
    rgba[0] = c.r;
    rgba[1] = c.g;
    rgba[2] = c.b;
    rgba[3] = 255;
}

// Alpha 0 is the signal here; the zero red, green and blue are not a black to be drawn.
void colour_element(unsigned char rgba[4]) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
}

// An exact, case-sensitive match: calcium's "CA" is not taken for carbon.
bool colour_is_carbon(const Atom *atom) {
    return strcmp(atom->element, "C") == 0;
}

void colour_of_chain(const Protein *protein, const Atom *atom, unsigned char rgba[4]) {
    int sequence = colour_sequence_of(protein, atom);
    if (sequence < 0) return colour_element(rgba); // A group of a chain without residues
    // colour_chain writes three bytes only, so alpha is set separately; left out, it would keep
    // whatever the caller's buffer held.
    colour_chain(sequence, rgba);
    rgba[3] = 255;
}

void colour_of_bfactor(const Atom *atom, ColourRange range, unsigned char rgba[4]) {
    float span = range.high - range.low;
    // Without a positive span there is nothing to divide by, so the atoms take the middle of the
    // ramp: if every B-factor is 20, t is 0.5 and the colour is entry 4, (33, 144, 140).
    colour_viridis(span > 0.0f ? (atom->tempFactor - range.low) / span : 0.5f, rgba);
    rgba[3] = 255;
}

} // namespace

const char *colour_scheme_name(int scheme) {
    return scheme >= 0 && scheme < COLOUR_SCHEMES ? COLOUR_SCHEME_INFO[scheme].name : nullptr;
}

int colour_scheme_from_name(const char *name) {
    for (int k = 0; k < COLOUR_SCHEMES; k++)
        if (strcmp(name, COLOUR_SCHEME_INFO[k].name) == 0) return k;
    return -1;
}

const char *colour_scheme_label(int scheme) {
    return scheme >= 0 && scheme < COLOUR_SCHEMES ? COLOUR_SCHEME_INFO[scheme].label : nullptr;
}

const char *colour_scheme_name_list() {
    // Written out by hand, so a scheme added to or renamed in COLOUR_SCHEME_INFO has to be changed
    // here too.
    return "element, chain, chain-carbons, residue-type or bfactor";
}

// The comparison is exact and case-sensitive, so "ala" falls through to COLOUR_OTHER_RESIDUE.
int colour_residue_class(const char *resName) {
    for (const ResidueClassRule &rule : COLOUR_RESIDUE_RULES)
        if (strcmp(resName, rule.name) == 0) return rule.residue_class;
    return COLOUR_OTHER_RESIDUE;
}

ColourRange colour_bfactor_range(const Protein *protein) {
    if (protein->atom_count == 0) return {0.0f, 0.0f};
    // The range starts inverted so that the first number replaces both ends. fminf and fmaxf pass
    // over a NaN; if every value is NaN the range stays inverted, and colour_of_bfactor then sees
    // no positive span.
    ColourRange range = {INFINITY, -INFINITY};
    for (int i = 0; i < protein->atom_count; i++) {
        float b = protein->atoms[i]->tempFactor;
        range.low = fminf(range.low, b);
        range.high = fmaxf(range.high, b);
    }
    return range;
}

void colour_chain(int n, unsigned char rgb[3]) {
    // The palette repeats after its 14 colours: n = 14 is orange again, n = 15 sky blue. A
    // negative n counts as 0, which keeps the index inside the table.
    const Rgb &c = COLOUR_CHAINS[(n < 0 ? 0 : n) % COLOUR_CHAIN_COUNT];
    rgb[0] = c.r;
    rgb[1] = c.g;
    rgb[2] = c.b;
}

void colour_viridis(float t, unsigned char rgb[3]) {
    if (!(t > 0.0f)) t = 0.0f; // Also a value that is no number
    if (t > 1.0f) t = 1.0f;
    float at = t * COLOUR_VIRIDIS_STEPS;
    int k = (int)at;
    // At t = 1, at is 8 and k would be 8, making k + 1 overrun the table; with k = 7, f becomes 1
    // and the result is exactly the last colour.
    if (k >= COLOUR_VIRIDIS_STEPS) k = COLOUR_VIRIDIS_STEPS - 1;
    float f = at - (float)k;
    const Rgb &a = COLOUR_VIRIDIS[k], &b = COLOUR_VIRIDIS[k + 1];
    // The byte differences are computed as int, so a falling channel works too. For t = 0.3, at is
    // 2.4, k is 2 and f is 0.4: red is 59 + 0.4 * (44 - 59) = 53, green 94.8 rounded to 95, blue
    // 140.2 rounded to 140.
    rgb[0] = (unsigned char)lroundf(a.r + f * (b.r - a.r));
    rgb[1] = (unsigned char)lroundf(a.g + f * (b.g - a.g));
    rgb[2] = (unsigned char)lroundf(a.b + f * (b.b - a.b));
}

int colour_sequence_of(const Protein *protein, const Atom *atom) {
    const Seqres *s = protein_seqres_by_chainID(protein, atom->chainID);
    if (!s || protein->chain_table_size <= 0) return -1;
    // The tables are keyed by sequence index: the sequence's texel is its index.
    int k = (int)(s->abstraction_lookup_pos * (float)protein->chain_table_size);
    // A texel with no sequence behind it also gives -1, so callers can use the result as an index
    // once it is not negative.
    return k >= 0 && k < protein->seqres_count ? k : -1;
}

void colour_scheme_atom(const Protein *protein, const Atom *atom, int scheme, ColourRange range,
                        unsigned char rgba[4]) {
    bool group = atom->hetero != HETERO_NONE;
    bool ligand = atom->hetero == HETERO_LIGAND;
    switch (scheme) {
    case COLOUR_CHAIN:
        // The two chain schemes differ only for residue atoms: a residue's oxygen takes the
        // chain's colour here but its element colour in the next case. Ligands come out the same
        // in both.
        if (!group || (ligand && colour_is_carbon(atom)))
            return colour_of_chain(protein, atom, rgba);
        return colour_element(rgba);
    case COLOUR_CHAIN_CARBONS:
        if ((!group || ligand) && colour_is_carbon(atom))
            return colour_of_chain(protein, atom, rgba);
        return colour_element(rgba);
    case COLOUR_RESIDUE_TYPE:
        if (group) return colour_element(rgba);
        return colour_set(rgba, COLOUR_CLASSES[colour_residue_class(atom->resName)]);
    case COLOUR_BFACTOR:
        return colour_of_bfactor(atom, range, rgba);
    // Takes COLOUR_ELEMENT as well as numbers that are no scheme.
    default:
        return colour_element(rgba);
    }
}

void colour_scheme_residue(const Protein *protein, const Residue *residue, int scheme,
                           ColourRange range, unsigned char rgba[4]) {
    // Under chain-carbons the choice of atom matters: a CA that is a carbon gives the ribbon the
    // chain's colour, while a residue without CA whose first atom is not a carbon gets alpha 0.
    const Atom *a = residue_find_atom(residue, "CA");
    if (!a && residue->atom_count > 0) a = residue->atoms[0];
    // A residue without atoms has nothing to take a colour from, so it too reports alpha 0.
    if (!a) return colour_element(rgba);
    colour_scheme_atom(protein, a, scheme, range, rgba);
}
