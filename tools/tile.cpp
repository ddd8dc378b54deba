// tile: grid tiling of a structure file's first model.
#include "tools/tile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// An identifier's position here also indexes the tables in tile_name_chains, so this order decides
// the names: an input of two chains gives A and B to copy 0 and C and D to copy 1.
constexpr char chain_pool[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The terminating zero is left out, giving 62; counted in, it would be handed out as a chain name.
constexpr int pool_size = sizeof chain_pool - 1;
constexpr long residue_number_max = 9999; // Four columns
constexpr float margin = 10.0f;           // Angstrom between neighbouring copies

struct ChainName {
    char id;
    // Zero on an identifier's first use. It can be negative, when a chain starts above the numbers
    // its identifier already holds.
    long shift; // Added to the original residue numbers
};

// Residue numbers an original chain spans.
struct ChainSpan {
    // The limits start inverted so that the first residue number read sets both.
    long lo = LONG_MAX, hi = LONG_MIN;
};

// Columns count from 1 and include both ends, as in the PDB format. Short lines are padded with
// blanks first, so the result has its full width and a caller can take its first character even
// when the line ends early.
std::string column(const std::string &line, int first, int last) {
    std::string padded = line;
    if ((int)padded.size() < last) padded.resize(last, ' ');
    return padded.substr(first - 1, last - first + 1);
}

// Overwrites text in place from a 1-based column, lengthening a short line with blanks. Nothing
// cuts the text to its field, so a wider one runs over the columns that follow.
void put(std::string &line, int first, const std::string &text) {
    if ((int)line.size() < first - 1 + (int)text.size()) line.resize(first - 1 + text.size(), ' ');
    line.replace(first - 1, text.size(), text);
}

// The format must take exactly one double; "%8.3f" turns 12.5 into two blanks and "12.500",
// filling a coordinate field.
std::string fmt(const char *format, double v) {
    char buf[32];
    snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::string fmt_int(const char *format, long v) {
    char buf[32];
    snprintf(buf, sizeof buf, format, v);
    return buf;
}

} // namespace

// A name for every chain of every copy: identifiers taken in turn from the pool, and on a
// name met again the residue numbers moved past those its earlier chains use, so that no two
// chains share a residue and every number keeps to four columns. False when the copies need
// more numbers than that.
static bool tile_name_chains(const std::string &chains, const std::vector<ChainSpan> &spans,
                             int copies, std::vector<ChainName> *names) {
    // Left unset on purpose: an entry is read only once used[g] is true, and both are written
    // together.
    long next_free[pool_size];
    bool used[pool_size] = {};
    for (int copy = 0; copy < copies; copy++)
        for (size_t k = 0; k < chains.size(); k++) {
            // Counting runs on from copy to copy and wraps after 62 names: with 3 chains, the
            // third chain of copy 20 has 20 * 3 + 2 = 62 and gets A again.
            int g = (int)((copy * chains.size() + k) % pool_size);
            const ChainSpan &span = spans[k];
            // If A already ends at 100 and a chain spanning 5 to 100 reuses it, the shift is 101 -
            // 5 = 96: the chain becomes 101 to 196 and the next free number is 197.
            long shift = used[g] ? next_free[g] - span.lo : 0;
            if (span.hi + shift > residue_number_max) return false;
            used[g] = true;
            next_free[g] = span.hi + shift + 1;
            // Pushed copy by copy, chain by chain; name_of in tile_pdb relies on this order to
            // find an entry at copy * chains + k.
            names->push_back({chain_pool[g], shift});
        }
    return true;
}

// Reads the atoms, helices, chain spans and bounding box into memory, then names all the chains,
// and only then opens the output, so a result of -2 leaves an existing output file as it was.
long tile_pdb(const std::string &input, int copies_per_axis, const std::string &output,
              bool with_hetatm) {
    std::ifstream in(input);
    if (!in) return -1;
    std::vector<std::string> atoms, helices;
    std::string chains; // In order of first appearance
    std::vector<ChainSpan> spans;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (std::string line; std::getline(in, line);) {
        // std::getline keeps the carriage return of a Windows line ending, which would otherwise
        // be copied into the output lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Stops after the first model; atoms of later ones would be tiled too and could widen the
        // box.
        if (line.rfind("ENDMDL", 0) == 0) break;
        if (line.rfind("HELIX", 0) == 0) helices.push_back(line);
        bool hetatm = with_hetatm && line.rfind("HETATM", 0) == 0;
        if (line.rfind("ATOM", 0) != 0 && !hetatm) continue;
        atoms.push_back(line);
        char chain = column(line, 22, 22)[0];
        // chains and spans grow together, so one index serves both, and a new span gets its first
        // number just below.
        if (chains.find(chain) == std::string::npos) {
            chains += chain;
            spans.emplace_back();
        }
        ChainSpan &span = spans[chains.find(chain)];
        long number = atol(column(line, 23, 26).c_str());
        span.lo = std::min(span.lo, number);
        span.hi = std::max(span.hi, number);
        for (int k = 0; k < 3; k++) {
            float v = strtof(column(line, 31 + 8 * k, 38 + 8 * k).c_str(), nullptr);
            lo[k] = std::min(lo[k], v);
            hi[k] = std::max(hi[k], v);
        }
    }
    if (atoms.empty()) return -1;

    int copies = copies_per_axis * copies_per_axis * copies_per_axis;
    std::vector<ChainName> names;
    if (!tile_name_chains(chains, spans, copies, &names)) return -2;
    // A helix naming a chain without atoms keeps its name and numbers.
    auto name_of = [&](int copy, char chain) {
        size_t k = chains.find(chain);
        return k == std::string::npos ? ChainName{chain, 0}
                                      : names[(size_t)copy * chains.size() + k];
    };
    std::ofstream out(output);
    if (!out) return -1;
    long helix_count = 0, atom_count = 0;
    for (int copy = 0; copy < copies; copy++) {
        // The line is taken by value because put edits it; the stored original must stay unchanged
        // for the next copy.
        for (std::string line : helices) {
            ChainName a = name_of(copy, column(line, 20, 20)[0]);
            ChainName b = name_of(copy, column(line, 32, 32)[0]);
            put(line, 20, std::string(1, a.id));
            // Each end of the helix moves by its own chain's shift, the same one its atoms get, so
            // the record still points at the right residues.
            put(line, 22, fmt_int("%4ld", atol(column(line, 22, 25).c_str()) + a.shift));
            put(line, 32, std::string(1, b.id));
            put(line, 34, fmt_int("%4ld", atol(column(line, 34, 37).c_str()) + b.shift));
            out << line << '\n';
            helix_count++;
        }
    }
    for (int copy = 0; copy < copies; copy++) {
        // The copy number split into x, y and z steps, x fastest: with 3 copies per axis, copy 14
        // is at (2, 1, 1).
        int grid[3] = {copy % copies_per_axis, copy / copies_per_axis % copies_per_axis,
                       copy / (copies_per_axis * copies_per_axis)};
        for (std::string line : atoms) {
            ChainName c = name_of(copy, column(line, 22, 22)[0]);
            // Serial numbers wrap to stay within five columns: 99999 is followed by 0.
            put(line, 7, fmt_int("%5ld", (atom_count + 1) % 100000));
            put(line, 22, std::string(1, c.id));
            put(line, 23, fmt_int("%4ld", atol(column(line, 23, 26).c_str()) + c.shift));
            for (int k = 0; k < 3; k++) {
                float v = strtof(column(line, 31 + 8 * k, 38 + 8 * k).c_str(), nullptr);
                // One step is the box's extent plus the margin: atoms spanning 40 along x give a
                // step of 50, so grid position 2 moves them by 100. Copy 0 stays where it was.
                put(line, 31 + 8 * k, fmt("%8.3f", v + grid[k] * (hi[k] - lo[k] + margin)));
            }
            out << line << '\n';
            atom_count++;
        }
    }
    // Names are taken from the pool in turn, so the first 62 all differ and later ones only repeat
    // them.
    int distinct = (int)std::min(names.size(), (size_t)pool_size);
    char master[160];
    // The counts are capped at 99999 because a larger one would push the fixed columns after it to
    // the right.
    snprintf(master, sizeof master,
             "MASTER        0    0    0%5ld    0    0    0    0%5ld    0    0%5ld          \n",
             std::min(helix_count, 99999L), std::min(atom_count, 99999L), (long)distinct);
    out << master << "END\n";
    return out ? atom_count : -1;
}

namespace {

// A column's text without its blanks, or "?" when it has none (mmCIF's unknown value).
std::string cif_value(const std::string &line, int first, int last) {
    std::string v = column(line, first, last);
    // For an all-blank field the search finds nothing and this erases the whole string; the next
    // erase then starts at 0 on an empty string, which is allowed.
    v.erase(0, v.find_first_not_of(' '));
    v.erase(v.find_last_not_of(' ') + 1);
    if (v.empty()) return "?";
    // Names such as O5' or "N A" need quotes.
    if (v.find_first_of("' \"") != std::string::npos) return "\"" + v + "\"";
    return v;
}

} // namespace

// Needs no name table and never returns -2: the copy number in each chain name keeps copies apart,
// so residue numbers go out as read. Only ATOM records are taken, never HETATM.
long tile_mmcif(const std::string &input, int copies_per_axis, const std::string &output) {
    std::ifstream in(input);
    if (!in) return -1;
    std::vector<std::string> atoms, helices;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("ENDMDL", 0) == 0) break;
        if (line.rfind("HELIX", 0) == 0) helices.push_back(line);
        if (line.rfind("ATOM", 0) != 0) continue;
        atoms.push_back(line);
        for (int k = 0; k < 3; k++) {
            float v = strtof(column(line, 31 + 8 * k, 38 + 8 * k).c_str(), nullptr);
            lo[k] = std::min(lo[k], v);
            hi[k] = std::max(hi[k], v);
        }
    }
    if (atoms.empty()) return -1;
    int copies = copies_per_axis * copies_per_axis * copies_per_axis;
    // Copies count from 1 in the name, and a blank chain column becomes "?1", "?2" and so on.
    auto name_of = [](const std::string &line, int col, int copy) {
        return cif_value(line, col, col) + std::to_string(copy + 1);
    };
    std::ofstream out(output);
    if (!out) return -1;
    // Values in a loop_ are matched to these names by position alone, so the rows written below
    // must keep the same order and number of fields.
    out << "data_tiled\n#\nloop_\n_struct_conf.conf_type_id\n_struct_conf.id\n"
           "_struct_conf.beg_auth_asym_id\n_struct_conf.beg_auth_seq_id\n"
           "_struct_conf.end_auth_asym_id\n_struct_conf.end_auth_seq_id\n"
           "_struct_conf.pdbx_PDB_helix_class\n";
    long helix_count = 0, atom_count = 0;
    for (int copy = 0; copy < copies; copy++)
        for (const std::string &line : helices)
            out << "HELX_P HELX_P" << ++helix_count << ' ' << name_of(line, 20, copy) << ' '
                << atol(column(line, 22, 25).c_str()) << ' ' << name_of(line, 32, copy) << ' '
                << atol(column(line, 34, 37).c_str()) << ' ' << cif_value(line, 39, 40) << '\n';
    // Thirteen names, matched by the thirteen values of each atom row; adding or moving one means
    // changing both places.
    out << "#\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
           "_atom_site.label_atom_id\n_atom_site.label_alt_id\n_atom_site.label_comp_id\n"
           "_atom_site.auth_asym_id\n_atom_site.auth_seq_id\n_atom_site.pdbx_PDB_ins_code\n"
           "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
           "_atom_site.pdbx_PDB_model_num\n";
    for (int copy = 0; copy < copies; copy++) {
        int grid[3] = {copy % copies_per_axis, copy / copies_per_axis % copies_per_axis,
                       copy / (copies_per_axis * copies_per_axis)};
        for (const std::string &line : atoms) {
            // Fields are separated by blanks, not held in columns, so the atom number needs no
            // wrapping, and an empty field must still print "?" or the later values would slip one
            // place.
            out << "ATOM " << ++atom_count << ' ' << cif_value(line, 77, 78) << ' '
                << cif_value(line, 13, 16) << ' ' << cif_value(line, 17, 17) << ' '
                << cif_value(line, 18, 20) << ' ' << name_of(line, 22, copy) << ' '
                << atol(column(line, 23, 26).c_str()) << ' ' << cif_value(line, 27, 27);
            for (int k = 0; k < 3; k++) {
                float v = strtof(column(line, 31 + 8 * k, 38 + 8 * k).c_str(), nullptr);
                out << ' ' << fmt("%.3f", v + grid[k] * (hi[k] - lo[k] + margin));
            }
            // Every copy is written as model 1, so the tiling reads as one structure rather than
            // as alternative models.
            out << " 1\n";
        }
    }
    out << "#\n";
    return out ? atom_count : -1;
}
