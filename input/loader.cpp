// loader: the loading sequence with its console lines, and the fallback molecule.
#include "input/loader.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>

#include "input/mmcif.h"
#include "input/parser.h"
#include "model/bond.h"
#include "model/bond_data.h"
#include "model/fatal.h"

Protein *prot = nullptr;
BondData *bdb = nullptr;
float mol_abstraction_max = 0.0f;

constexpr const char *LOADER_DICTIONARY_DIR = "data";
constexpr float LOADER_MOCKUP_RADIUS = 10.0f;
constexpr float LOADER_MOCKUP_LEVELS = 100.0f;
constexpr int LOADER_MOCKUP_ATOMS = 7;
// A centre atom and one atom at unit distance along each axis.
constexpr float loader_mockup_positions[LOADER_MOCKUP_ATOMS][3] = {
    {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// Whether the text begins (after blanks and comment lines) with what only mmCIF begins with.
static bool loader_is_mmcif(const char *bytes, size_t size) {
    size_t i = 0;
    for (;;) {
        while (i < size && isspace((unsigned char)bytes[i]))
            i++;
        if (i >= size || bytes[i] != '#') break;
        while (i < size && bytes[i] != '\n')
            i++;
    }
    for (const char *start : {"data_", "loop_", "_atom_site."}) {
        size_t n = strlen(start);
        if (size - i >= n && strncasecmp(bytes + i, start, n) == 0) return true;
    }
    return false;
}

LoaderFormat loader_detect_format(const char *bytes, unsigned long size) {
    if (size >= 2 && (unsigned char)bytes[0] == 0x1f && (unsigned char)bytes[1] == 0x8b)
        return LOADER_GZIP;
    return loader_is_mmcif(bytes, size) ? LOADER_MMCIF : LOADER_FIXED_COLUMN;
}

[[noreturn]] static void loader_refuse(const char *path, const std::string &problem) {
    printf("Cannot read %s: %s\n", path, problem.c_str());
    fatal_exit(1);
}

// The whole decompressed content of a gzip file (all its members).
static std::string loader_gunzip(const char *path) {
    gzFile g = gzopen(path, "rb");
    if (!g) loader_refuse(path, "cannot open the compressed file");
    std::string text;
    char block[1 << 16];
    int n;
    while ((n = gzread(g, block, sizeof block)) > 0) {
        if (text.size() + (size_t)n > LOADER_MAX_TEXT) {
            gzclose(g);
            loader_refuse(path, "more than " + std::to_string(LOADER_MAX_TEXT) +
                                    " bytes uncompressed, beyond what this viewer reads");
        }
        text.append(block, (size_t)n);
    }
    int error = Z_OK;
    const char *message = gzerror(g, &error);
    std::string problem = error == Z_OK || error == Z_STREAM_END ? "" : message;
    gzclose(g);
    if (n < 0 || !problem.empty())
        loader_refuse(path, "compressed data is damaged or cut short (" + problem + ")");
    return text;
}

static std::string loader_read_whole(const char *path, FILE *f, size_t size) {
    if (size > LOADER_MAX_TEXT)
        loader_refuse(path, std::to_string(size) + " bytes, more than the " +
                                std::to_string(LOADER_MAX_TEXT) + " this viewer reads as mmCIF");
    std::string text(size, '\0');
    size_t n = fread(&text[0], 1, size, f);
    text.resize(n);
    return text;
}

Protein *loader_read_structure(const char *path) {
    // What the fixed-column reader cannot open, it refuses with its own message and status.
    struct stat st;
    FILE *f = stat(path, &st) == 0 && S_ISREG(st.st_mode) ? fopen(path, "rb") : nullptr;
    if (!f) return parser_parsePDB(path);
    char head[LOADER_SNIFF_BYTES];
    size_t n = fread(head, 1, sizeof head, f);
    LoaderFormat format = loader_detect_format(head, n);
    if (format == LOADER_FIXED_COLUMN) {
        fclose(f);
        return parser_parsePDB(path);
    }
    std::string text;
    if (format == LOADER_GZIP) {
        fclose(f);
        text = loader_gunzip(path);
        format = loader_is_mmcif(text.data(), std::min(text.size(), sizeof head))
                     ? LOADER_MMCIF
                     : LOADER_FIXED_COLUMN;
    } else {
        rewind(f);
        std::unique_ptr<FILE, int (*)(FILE *)> closing(f, fclose);
        text = loader_read_whole(path, f, (size_t)st.st_size);
    }
    if (format == LOADER_MMCIF) return mmcif_parse(path, text.data(), text.size());
    return parser_parse_text(text.data(), text.size());
}

// Bytes below the blank that text never holds; tab, line feed, vertical tab, form feed and
// carriage return are text, and bytes from 128 on may be UTF-8.
static bool loader_is_control(unsigned char c) {
    return (c < 0x20 && (c < '\t' || c > '\r')) || c == 0x7f;
}

// What a file looks like, from its first bytes, to follow "it" in the line that says it gave no
// atom; empty for text of no kind told apart.
static const char *loader_looks_like(const char *path) {
    char head[LOADER_SNIFF_BYTES];
    FILE *f = fopen(path, "rb");
    size_t n = f ? fread(head, 1, sizeof head, f) : 0;
    if (f) fclose(f);
    if (n == 0) return "is empty";
    switch (loader_detect_format(head, n)) {
    case LOADER_GZIP:
        return "looks like gzip-compressed data";
    case LOADER_MMCIF:
        return "looks like mmCIF text";
    case LOADER_FIXED_COLUMN:
        break;
    }
    for (size_t i = 0; i < n; i++)
        if (loader_is_control((unsigned char)head[i])) return "is not text";
    return "";
}

// A file that yields no atom shows an empty view: say so, and what the file seems to be instead,
// so that a wrong or broken file is told apart from a fault of the viewer.
static void loader_report_no_atoms(const char *path) {
    const char *looks = loader_looks_like(path);
    if (*looks)
        printf("No atoms read from %s: it %s\n", path, looks);
    else
        printf("No atoms read from %s\n", path);
}

void load_protein(const char *path) {
    printf("Loading protein '%s'...", path);
    prot = loader_read_structure(path);
    printf("  [done]\n");
    if (prot->atom_count == 0) loader_report_no_atoms(path);
    printf("Loading conect information...");
    bdb = parse_parseConect(LOADER_DICTIONARY_DIR);
    printf("  [done]\n");
    printf("Calculating bonds...");
    protein_add_bonds(prot, bdb);
    printf("  [done]\n");
    protein_report_heteros(prot);
    protein_inspect(prot);
    protein_summary(prot);
    mol_abstraction_max = (float)prot->max_rank;
}

void mockup_protein() {
    // Placed directly, not through protein_add_atom: no chain, no residue, mean stays zero.
    prot = protein_new(0, LOADER_MOCKUP_ATOMS, 0, 0);
    prot->atom_count = LOADER_MOCKUP_ATOMS;
    prot->max_radius = LOADER_MOCKUP_RADIUS;
    for (int i = 0; i < LOADER_MOCKUP_ATOMS; i++) {
        const float *at = loader_mockup_positions[i];
        Atom *a = atom_new("A", "bla", 1, "foo", "C", at[0], at[1], at[2]);
        a->rank = 0;
        a->abstraction_lookup_pos = 0.0f;
        prot->atoms[i] = a;
    }
    for (int k = 1; k < LOADER_MOCKUP_ATOMS; k++)
        protein_add_bond(prot, prot->atoms[0], prot->atoms[k]);
    prot->secondary_bonds =
        (Bond **)fatal_calloc((size_t)prot->bond_count, sizeof(Bond *), "the bond list");
    for (int i = 0; i < prot->bond_count; i++)
        prot->secondary_bonds[i] = prot->bonds[i];
    prot->secondary_count = prot->bond_count;
    protein_inspect(prot);
    protein_summary(prot);
    mol_abstraction_max = LOADER_MOCKUP_LEVELS;
}
