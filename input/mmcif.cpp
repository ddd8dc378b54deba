// mmcif: the CIF document from gemmi, then one small function per category into our model.
// gemmi parses the syntax into a document of text values; everything the viewer keeps (atoms,
// helices, counts) is taken from those values here, so the model stays the program's own.
#include "input/mmcif.h"

// The fuzz build renames the C allocator by macros in the core's files, to free the model after
// each input; gemmi names std::malloc and std::free itself and frees its own blocks, so here
// the names stay the library's.
#undef calloc
#undef malloc
#undef realloc
#undef free

#include <gemmi/atof.hpp>
#include <gemmi/cif.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_set>

#include "model/fatal.h"

namespace cif = gemmi::cif;

constexpr double MMCIF_MAX_COORDINATE = 1e6; // Angstrom
constexpr int MMCIF_STATUS = 1; // The reading step's status, as for a file that cannot be opened

// A failure of the file's content: one line naming the file and the problem, then the end.
struct MmcifError {
    std::string problem;
};

// Columns of _atom_site, in this order; a leading '?' marks a column the reader can do without,
// or (for the pairs of author and label columns) one of two it needs. gemmi wants the first
// one required.
enum MmcifAtomColumn {
    MMCIF_X,
    MMCIF_GROUP,
    MMCIF_AUTH_CHAIN,
    MMCIF_LABEL_CHAIN,
    MMCIF_AUTH_SEQ,
    MMCIF_LABEL_SEQ,
    MMCIF_INS_CODE,
    MMCIF_AUTH_COMP,
    MMCIF_LABEL_COMP,
    MMCIF_AUTH_ATOM,
    MMCIF_LABEL_ATOM,
    MMCIF_ELEMENT,
    MMCIF_Y,
    MMCIF_Z,
    MMCIF_MODEL,
    MMCIF_ENTITY,
    MMCIF_ALT,
    MMCIF_B,
};

const std::vector<std::string> mmcif_atom_tags = {
    "Cartn_x",        "?group_PDB",     "?auth_asym_id",       "?label_asym_id",
    "?auth_seq_id",   "?label_seq_id",  "?pdbx_PDB_ins_code",  "?auth_comp_id",
    "?label_comp_id", "?auth_atom_id",  "?label_atom_id",      "?type_symbol",
    "?Cartn_y",       "?Cartn_z",       "?pdbx_PDB_model_num", "?label_entity_id",
    "?label_alt_id",  "?B_iso_or_equiv"};

// The value's text without its quotes, at most size - 1 bytes; "?" and "." read as empty.
static const char *mmcif_text(const std::string &value, char *out, size_t size) {
    const char *from = value.data();
    size_t n = value.size();
    if (cif::is_null(value)) {
        n = 0;
    } else if (n >= 2 && (from[0] == '\'' || from[0] == '"')) {
        from++;
        n -= 2;
    }
    if (n > size - 1) n = size - 1;
    memcpy(out, from, n);
    out[n] = '\0';
    return out;
}

// The whole value as a number; anything else ends the reading with the row and the column.
static double mmcif_number(const std::string &value, size_t row, const char *column) {
    double d = 0.0;
    const char *end = value.data() + value.size();
    auto result = gemmi::fast_from_chars(value.data(), end, d);
    if (value.empty() || result.ec != std::errc() || result.ptr != end)
        throw MmcifError{"_atom_site row " + std::to_string(row + 1) + ": " + column + " is '" +
                         value + "', not a number"};
    return d;
}

// A number of a column the viewer can do without: 0 for a null or for text that is no finite
// number, so that such a column never stops the reading.
static float mmcif_optional_number(const std::string &value) {
    double d = 0.0;
    const char *end = value.data() + value.size();
    auto result = gemmi::fast_from_chars(value.data(), end, d);
    bool whole = !value.empty() && result.ec == std::errc() && result.ptr == end;
    return whole && std::isfinite(d) ? (float)d : 0.0f;
}

// A coordinate of at most three decimals is summed as the fixed-column reader sums its columns
// (whole part plus thousandths, in float), so that a file converted from that format gives the
// same atoms to the last bit; others are the nearest float of the decimal.
static float mmcif_coordinate(const std::string &value, size_t row, const char *column) {
    double d = mmcif_number(value, row, column);
    // Far beyond any structure (the fixed-column format cannot write 10^5); the squared radius
    // of such a value would not even be finite.
    if (!(d > -MMCIF_MAX_COORDINATE && d < MMCIF_MAX_COORDINATE))
        throw MmcifError{"_atom_site row " + std::to_string(row + 1) + ": " + column + " is '" +
                         value + "', out of range"};
    const char *p = value.c_str();
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    long whole = 0, thousandths = 0;
    int digits = 0, decimals = 0;
    for (; *p >= '0' && *p <= '9' && digits < 7; p++, digits++)
        whole = whole * 10 + (*p - '0');
    if (*p == '.')
        for (p++; *p >= '0' && *p <= '9' && decimals < 3; p++, decimals++)
            thousandths = thousandths * 10 + (*p - '0');
    if (*p || digits == 0 || digits == 7) return (float)d;
    for (; decimals < 3; decimals++)
        thousandths *= 10;
    float i = (float)(negative ? -whole : whole), f = (float)thousandths / 1000.0f;
    return negative ? i - f : i + f;
}

// A whole integer value, 0 when null ("?" or "."); other text is no number.
static bool mmcif_int(const std::string &value, int *out) {
    *out = 0;
    if (cif::is_null(value)) return true;
    const char *p = value.c_str();
    char *end = nullptr;
    long v = strtol(p, &end, 10);
    if (end == p || *end || v < -1000000000L || v > 1000000000L) return false;
    *out = (int)v;
    return true;
}

// The first of two columns that the table has, or -1.
static int mmcif_either(const cif::Table &t, int preferred, int fallback) {
    if (t.positions[preferred] >= 0) return preferred;
    return t.positions[fallback] >= 0 ? fallback : -1;
}

struct MmcifAtomTable {
    int chain, seq, comp, atom; // Author columns where present, label columns otherwise
};

static MmcifAtomTable mmcif_atom_columns(const cif::Table &t) {
    if (!t.ok()) throw MmcifError{"_atom_site has no Cartn_x column"};
    MmcifAtomTable c = {mmcif_either(t, MMCIF_AUTH_CHAIN, MMCIF_LABEL_CHAIN),
                        mmcif_either(t, MMCIF_AUTH_SEQ, MMCIF_LABEL_SEQ),
                        mmcif_either(t, MMCIF_AUTH_COMP, MMCIF_LABEL_COMP),
                        mmcif_either(t, MMCIF_AUTH_ATOM, MMCIF_LABEL_ATOM)};
    const std::pair<int, const char *> required[] = {
        {c.chain, "auth_asym_id"},         {c.seq, "auth_seq_id"},
        {c.comp, "auth_comp_id"},          {c.atom, "auth_atom_id"},
        {t.positions[MMCIF_Y], "Cartn_y"}, {t.positions[MMCIF_Z], "Cartn_z"}};
    for (const auto &column : required)
        if (column.first < 0)
            throw MmcifError{std::string("_atom_site has no ") + column.second + " column"};
    return c;
}

// Entities of type "polymer": without a group_PDB column, their rows are the ATOM rows.
static std::unordered_set<std::string> mmcif_polymer_entities(cif::Block &block) {
    std::unordered_set<std::string> polymers;
    cif::Table t = block.find("_entity.", {"id", "type"});
    for (size_t i = 0; i < t.length(); i++)
        if (cif::as_string(t[(int)i][1]) == "polymer")
            polymers.insert(cif::as_string(t[(int)i][0]));
    return polymers;
}

// The rows of the first model: those before the first row of another model number.
static size_t mmcif_first_model_rows(cif::Table &t) {
    size_t n = t.length();
    if (t.positions[MMCIF_MODEL] < 0 || n == 0) return n;
    const std::string first = t[0][MMCIF_MODEL];
    for (size_t i = 1; i < n; i++)
        if (t[(int)i][MMCIF_MODEL] != first) return i;
    return n;
}

// Whether the row is what the fixed-column format writes as an ATOM record.
static bool mmcif_is_atom_row(cif::Table::Row &row,
                              const std::unordered_set<std::string> &polymers) {
    if (row.has(MMCIF_GROUP)) return row[MMCIF_GROUP] == "ATOM";
    if (!row.has(MMCIF_ENTITY) || polymers.empty()) return true;
    return polymers.count(cif::as_string(row[MMCIF_ENTITY])) > 0;
}

static void mmcif_read_atom(Protein *p, cif::Table::Row &row, size_t index, const MmcifAtomTable &c,
                            bool hetero) {
    char chain[CHAIN_NAME_SIZE], name[8], resName[8], element[8], icode[2];
    int resSeq = 0;
    if (!mmcif_int(row[c.seq], &resSeq))
        throw MmcifError{"_atom_site row " + std::to_string(index + 1) + ": residue number '" +
                         row[c.seq] + "' is not a number"};
    float x = mmcif_coordinate(row[MMCIF_X], index, "Cartn_x");
    float y = mmcif_coordinate(row[MMCIF_Y], index, "Cartn_y");
    float z = mmcif_coordinate(row[MMCIF_Z], index, "Cartn_z");
    const char *symbol = row.has(MMCIF_ELEMENT) ? mmcif_text(row[MMCIF_ELEMENT], element, 3) : "";
    // Written "Zn" here and "ZN" in the fixed-column format, whose spelling the radii expect.
    if (symbol == element)
        for (char *ch = element; *ch; ch++)
            *ch = (char)toupper((unsigned char)*ch);
    Atom *atom =
        atom_new(mmcif_text(row[c.chain], chain, sizeof chain), mmcif_text(row[c.atom], name, 5),
                 resSeq, mmcif_text(row[c.comp], resName, 5), symbol, x, y, z);
    if (row.has(MMCIF_INS_CODE)) atom->iCode = mmcif_text(row[MMCIF_INS_CODE], icode, 2)[0];
    if (row.has(MMCIF_ALT)) atom->altLoc = mmcif_text(row[MMCIF_ALT], icode, 2)[0];
    if (row.has(MMCIF_B)) atom->tempFactor = mmcif_optional_number(row[MMCIF_B]);
    if (hetero)
        protein_add_hetatm(p, atom);
    else
        protein_add_atom(p, atom);
}

static void mmcif_read_atoms(Protein *p, cif::Table &t, size_t rows,
                             const std::unordered_set<std::string> &polymers) {
    MmcifAtomTable c = mmcif_atom_columns(t);
    for (size_t i = 0; i < rows; i++) {
        cif::Table::Row row = t[(int)i];
        mmcif_read_atom(p, row, i, c, !mmcif_is_atom_row(row, polymers));
    }
}

// _struct_conf rows of helix types (HELX_P in archive entries), with their class; a row whose
// ends are no numbers is skipped, as a HELIX record whose columns hold text would be useless.
static int mmcif_read_helices(Protein *p, cif::Block &block, bool store) {
    cif::Table t = block.find("_struct_conf.",
                              {"conf_type_id", "beg_auth_asym_id", "beg_auth_seq_id",
                               "end_auth_asym_id", "end_auth_seq_id", "?pdbx_PDB_helix_class"});
    int helices = 0;
    for (size_t i = 0; i < t.length(); i++) {
        cif::Table::Row row = t[(int)i];
        if (cif::as_string(row[0]).compare(0, 4, "HELX") != 0) continue;
        int init = 0, end = 0, helix_class = 0;
        if (!mmcif_int(row[2], &init) || !mmcif_int(row[4], &end)) continue;
        if (row.has(5) && !mmcif_int(row[5], &helix_class)) helix_class = 0;
        helices++;
        if (!store) continue;
        char init_chain[CHAIN_NAME_SIZE], end_chain[CHAIN_NAME_SIZE];
        protein_add_helix(p, helix_new(mmcif_text(row[1], init_chain, sizeof init_chain), init,
                                       mmcif_text(row[3], end_chain, sizeof end_chain), end,
                                       helix_class));
    }
    return helices;
}

// The first block with atoms; further blocks (a second copy of the entry, restraints) are not
// read, and a line says so.
static cif::Block *mmcif_atom_block(cif::Document &doc, const char *path) {
    cif::Block *found = nullptr;
    int with_atoms = 0;
    for (cif::Block &block : doc.blocks)
        if (block.find_mmcif_category("_atom_site.").ok()) {
            with_atoms++;
            if (!found) found = &block;
        }
    if (!found) throw MmcifError{"no _atom_site records"};
    if (with_atoms > 1)
        printf("%s: %d data blocks with atoms, reading only the first (data_%s)\n", path,
               with_atoms, found->name.c_str());
    return found;
}

static Protein *mmcif_read_document(cif::Document &doc, const char *path) {
    cif::Block *block = mmcif_atom_block(doc, path);
    cif::Table atoms = block->find("_atom_site.", mmcif_atom_tags);
    mmcif_atom_columns(atoms); // A missing column ends the reading before anything is stored
    size_t rows = mmcif_first_model_rows(atoms);
    cif::Table sheets = block->find("_struct_sheet_range.", {"id"});
    // Capacities as the fixed-column reader takes them from MASTER: every coordinate row of
    // the first model, every helix and every sheet strand.
    Protein *p =
        protein_new(0, (int)rows, mmcif_read_helices(nullptr, *block, false), (int)sheets.length());
    mmcif_read_helices(p, *block, true);
    mmcif_read_atoms(p, atoms, rows, mmcif_polymer_entities(*block));
    return p;
}

static int mmcif_count_lines(const char *text, size_t size) {
    int lines = 0;
    for (const char *at = text, *end = text + size; at < end; lines++) {
        const char *newline = static_cast<const char *>(memchr(at, '\n', (size_t)(end - at)));
        at = newline ? newline + 1 : end;
    }
    return lines;
}

Protein *mmcif_parse(const char *path, const char *text, size_t size) {
    std::string problem;
    Protein *p = nullptr;
    try {
        cif::Document doc = cif::read_memory(text, size, path);
        p = mmcif_read_document(doc, path);
    } catch (const MmcifError &e) {
        problem = e.problem;
    } catch (const std::bad_alloc &) {
        problem = "out of memory";
    } catch (const std::exception &e) {
        // gemmi begins with the path, and with "N:" where it knows the line; the path is printed
        // once, by us.
        problem = e.what();
        std::string prefix = std::string(path) + ":";
        if (problem.compare(0, prefix.size(), prefix) == 0) problem.erase(0, prefix.size());
        problem.erase(0, problem.find_first_not_of(" "));
        if (!problem.empty() && isdigit((unsigned char)problem[0])) problem = "line " + problem;
    }
    if (!problem.empty()) {
        for (char &c : problem)
            if (c == '\n' || c == '\r') c = ' ';
        printf("Cannot read mmCIF file %s: %s\n", path, problem.c_str());
        fatal_exit(MMCIF_STATUS);
    }
    printf("Parsed %i lines \n", mmcif_count_lines(text, size));
    protein_finalize(p);
    return p;
}
