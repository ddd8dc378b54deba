// atom: element property tables and the rules that match a symbol against them.
// The rules match in three ways on purpose: whole symbol, two-letter prefix, or first letter only,
// so a symbol such as "Fe" or "CX" falls through to its first letter's properties.
#include "model/atom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/fatal.h"

const char *const element_symbols[ELEMENT_COUNT] = {
    "AC", "AG", "AL", "AM", "AR", "AS", "AT", "AU", "B",  "BA", "BE", "BH", "BI", "BK", "BR", "C",
    "CA", "CD", "CE", "CF", "CL", "CM", "CO", "CR", "CS", "CU", "DB", "DY", "ER", "ES", "EU", "F",
    "FE", "FM", "FR", "GA", "GD", "GE", "H",  "HE", "HF", "HG", "HO", "HS", "I",  "IN", "IR", "K",
    "KR", "LA", "LI", "LR", "LU", "MD", "MG", "MN", "MO", "MT", "N",  "NA", "NB", "ND", "NE", "NI",
    "NO", "NP", "O",  "OS", "P",  "PA", "PB", "PD", "PM", "PO", "PR", "PT", "PU", "RA", "RB", "RE",
    "RF", "RH", "RN", "RU", "S",  "SB", "SC", "SE", "SG", "SI", "SM", "SN", "SR", "TA", "TB", "TC",
    "TE", "TH", "TI", "TL", "TM", "U",  "V",  "W",  "XE", "Y",  "YB", "ZN", "ZR"};

namespace {

struct Rgb255 {
    int r, g, b;
};

struct ColorRule {
    const char *symbol;
    Rgb255 rgb;
};

// Colours of named symbols; every other symbol of the list is deep pink.
constexpr ColorRule color_rules[] = {
    {"C", {128, 128, 128}},  {"O", {240, 0, 0}},      {"H", {255, 255, 255}},
    {"N", {143, 143, 255}},  {"S", {255, 200, 50}},   {"P", {255, 165, 0}},
    {"FE", {255, 165, 0}},   {"BA", {255, 165, 0}},   {"CL", {0, 255, 0}},
    {"B", {0, 255, 0}},      {"AG", {128, 128, 144}}, {"AL", {128, 128, 144}},
    {"CA", {128, 128, 144}}, {"CR", {128, 128, 144}}, {"MN", {128, 128, 144}},
    {"TI", {128, 128, 144}}, {"AU", {218, 165, 32}},  {"SI", {218, 165, 32}},
    {"F", {218, 165, 32}},   {"BR", {165, 42, 42}},   {"CU", {165, 42, 42}},
    {"NI", {165, 42, 42}},   {"ZN", {165, 42, 42}},   {"NA", {0, 0, 255}},
    {"MG", {34, 139, 34}},   {"LI", {178, 34, 34}},   {"HE", {255, 192, 203}},
    {"I", {160, 32, 240}},
};
constexpr Rgb255 other_listed_color = {255, 20, 147};

// Single-letter symbols tried by first letter once no two-letter symbol matched.
constexpr const char single_letters[] = "BCFHIKNOPSUVWY";

struct PastelRule {
    char letter;
    Rgb255 light, dark;
};

constexpr PastelRule pastel_rules[] = {
    {'C', {150, 150, 150}, {0, 0, 0}},    {'H', {255, 255, 255}, {82, 82, 82}},
    {'N', {107, 174, 214}, {8, 48, 107}}, {'O', {251, 106, 74}, {103, 0, 13}},
    {'S', {253, 141, 60}, {127, 39, 4}},
};

struct RadiusRule {
    const char *key; // Two letters: prefix match; one letter: first-letter match
    float radius;
};

constexpr RadiusRule vdw_rules[] = {
    {"CA", 1.948f}, {"FE", 1.948f}, {"CL", 1.89f}, {"C", 1.548f}, {"F", 1.47f},  {"H", 1.1f},
    {"I", 1.748f},  {"N", 1.4f},    {"O", 1.348f}, {"P", 1.88f},  {"S", 1.808f},
};
constexpr float vdw_default = 1.5f;

constexpr RadiusRule covalent_rules[] = {
    {"CA", 0.992f}, {"FE", 1.42f}, {"ZN", 1.448f}, {"H", 0.32f}, {"I", 1.4f},
    {"N", 0.68f},   {"O", 0.68f},  {"P", 1.036f},  {"S", 1.02f},
};
constexpr float covalent_default = 0.72f;

bool prefix2_matches(const char *symbol, const char *key) {
    return symbol[0] == key[0] && symbol[0] != '\0' && symbol[1] == key[1];
}

bool rule_matches(const char *symbol, const char *key) {
    if (key[1] != '\0') return prefix2_matches(symbol, key);
    return symbol[0] == key[0];
}

void set_rgb(float *out, Rgb255 c) {
    out[0] = c.r / 255.0f;
    out[1] = c.g / 255.0f;
    out[2] = c.b / 255.0f;
}

Rgb255 listed_color(const char *symbol) {
    for (const ColorRule &rule : color_rules)
        if (strcmp(rule.symbol, symbol) == 0) return rule.rgb;
    return other_listed_color;
}

template <size_t N>
float radius_by_rules(const char *symbol, const RadiusRule (&rules)[N], float fallback) {
    for (const RadiusRule &rule : rules)
        if (rule_matches(symbol, rule.key)) return rule.radius;
    return fallback;
}

void copy_text(char *dst, size_t size, const char *src) {
    size_t n = src ? strnlen(src, size - 1) : 0;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// A text of at most two bytes as one number, its first byte lowest; 0 for the empty text.
unsigned element_key(const char *symbol) {
    return (unsigned char)symbol[0] | (symbol[0] ? (unsigned)(unsigned char)symbol[1] << 8 : 0u);
}

static_assert(ELEMENT_COUNT <= 127, "positions fit a signed char");

// Position of an exact list symbol, or -1. Every atom asks twice while reading: the symbols have
// one or two bytes, so those bytes index a table made once from the list (a search by string
// comparisons cost a tenth of the reading).
int element_index(const char *symbol) {
    static const std::vector<signed char> by_key = [] {
        std::vector<signed char> table(1u << 16, -1);
        for (int i = 0; i < ELEMENT_COUNT; i++)
            table[element_key(element_symbols[i])] = (signed char)i;
        return table;
    }();
    if (symbol[0] && symbol[1] && symbol[2]) return -1; // Longer than any symbol
    return by_key[element_key(symbol)];
}

// Colour of every list symbol, worked out once from the rules above.
const Rgb255 *element_colors() {
    static Rgb255 table[ELEMENT_COUNT];
    static bool ready = false;
    if (!ready) {
        for (int i = 0; i < ELEMENT_COUNT; i++)
            table[i] = listed_color(element_symbols[i]);
        ready = true;
    }
    return table;
}

} // namespace

void atom_copy_text(char *dst, unsigned long size, const char *src) {
    copy_text(dst, size, src);
}

void atom_setcolor(Atom *atom) {
    // Symbols hold at most two letters, so the two-letter prefix rule is an exact lookup.
    const char *symbol = atom->element;
    int i = symbol[0] != '\0' && symbol[1] != '\0' ? element_index(symbol) : -1;
    if (i < 0 && symbol[0] != '\0' && strchr(single_letters, symbol[0])) {
        const char letter[2] = {symbol[0], '\0'};
        i = element_index(letter);
    }
    if (i < 0) {
        printf("Unknown color for atom with element %s\n", symbol);
        set_rgb(atom->color, {0, 0, 255});
        return;
    }
    set_rgb(atom->color, element_colors()[i]);
}

void atom_setpastelcolor(Atom *atom) {
    for (const PastelRule &rule : pastel_rules) {
        if (atom->element[0] == rule.letter) {
            set_rgb(atom->pastel_light, rule.light);
            set_rgb(atom->pastel_dark, rule.dark);
            return;
        }
    }
    for (int i = 0; i < 3; i++) {
        atom->pastel_light[i] = 0.8f;
        atom->pastel_dark[i] = 0.2f;
    }
}

void atom_setradius(Atom *atom) {
    atom->radius = radius_by_rules(atom->element, vdw_rules, vdw_default);
}

void atom_setcradius(Atom *atom) {
    atom->cradius = radius_by_rules(atom->element, covalent_rules, covalent_default);
}

void atom_settype(Atom *atom) {
    const char *e = atom->element;
    if (strcmp(e, "C") == 0)
        atom->type = 1.5f;
    else if (strcmp(e, "N") == 0)
        atom->type = 2.5f;
    else if (strcmp(e, "O") == 0)
        atom->type = 3.5f;
    else
        atom->type = 0.5f;
}

void atom_set_element_coord(Atom *atom) {
    int i = element_index(atom->element);
    atom->element_coord = i < 0 ? 0.0f : (float)i / 108.0f;
}

Atom *atom_new(const char *chainID, const char *name, int resSeq, const char *resName,
               const char *element, float x, float y, float z) {
    static thread_local FatalRecords atoms = {};
    Atom *atom = (Atom *)fatal_record(&atoms, sizeof(Atom), "an atom");
    copy_text(atom->chainID, sizeof atom->chainID, chainID);
    atom->resSeq = resSeq;
    atom->rank = 1000;
    copy_text(atom->name, sizeof atom->name, name);
    copy_text(atom->resName, sizeof atom->resName, resName);
    copy_text(atom->element, sizeof atom->element, element);
    atom_setcolor(atom);
    atom_setpastelcolor(atom);
    atom_setradius(atom);
    atom_setcradius(atom);
    atom_settype(atom);
    atom_set_element_coord(atom);
    atom->x = x;
    atom->y = y;
    atom->z = z;
    return atom;
}

void atom_get_coord(const Atom *atom, float *out) {
    out[0] = atom->x;
    out[1] = atom->y;
    out[2] = atom->z;
}

void atom_inspect(const Atom *atom) {
    printf("Atom[%p] chainID:%s resSeq:%d x:%8.3f y:%8.3f z:%8.3f\n", (const void *)atom,
           atom->chainID, atom->resSeq, atom->x, atom->y, atom->z);
}
