// fuzz_harness: the fatal hook, the invariant checks and the two input runners.
#include "fuzz/fuzz_harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <unordered_set>
#include <utility>

#include "input/loader.h"
#include "input/parser.h"
#include "model/bond.h"
#include "model/bond_data.h"
#include "model/fatal.h"
#include "model/protein.h"

namespace {

// Carries the status of a fatal end from the hook up to fuzz_guard, the one place here that
// catches it.
struct FuzzFatal {
    int status;
};

// Leaves by throwing, so the code that hit the fatal end never resumes. It may be installed only
// while fuzz_guard is on the stack, or nothing would catch the exception.
[[noreturn]] void fuzz_throw_fatal(int status) {
    throw FuzzFatal{status};
}

bool fuzz_finite(float v) {
    return std::isfinite(v);
}

// `count` is a number of floats, not of vectors: callers pass 3 for one vector and 3 * n for n of
// them. A count of zero passes without reading the array.
bool fuzz_all_finite(const float *values, int count) {
    for (int i = 0; i < count; i++)
        if (!fuzz_finite(values[i])) return false;
    return true;
}

using AtomSet = std::unordered_set<const Atom *>;

// Centred on the mean and divided by the largest centre distance plus the largest atom radius:
// no atom is farther than 1 from the centre.
constexpr float FUZZ_MAX_SCALED = 1.0f + 1e-4f;

// In the text checks a strnlen equal to the field's size means that no terminator lies inside it,
// found without reading past the field.
std::string fuzz_check_atom(const Atom *a, int helix_count) {
    const float position[3] = {a->x, a->y, a->z};
    // The finite test has to stand beside the range test, since a NaN compares false with every
    // bound and would pass the latter. A distance of at most 1 bounds each coordinate by 1 too;
    // the 1e-4 leaves room for rounding.
    for (float v : position)
        if (!fuzz_finite(v) || std::fabs(v) > FUZZ_MAX_SCALED) return "atom position out of range";
    if (strnlen(a->chainID, sizeof a->chainID) == sizeof a->chainID)
        return "atom chain name without its terminator";
    // helix_count + 1 values pass: with two helices 0, 1 and 2 are accepted.
    if (a->on_helix < 0 || a->on_helix > helix_count) return "atom on_helix names no helix";
    if (a->rank < 0 || a->rank > 1000) return "atom rank out of range";
    if (strnlen(a->name, sizeof a->name) == sizeof a->name ||
        strnlen(a->resName, sizeof a->resName) == sizeof a->resName ||
        strnlen(a->element, sizeof a->element) == sizeof a->element)
        return "atom text field without its terminator";
    return "";
}

// The atom count is tested first because everything below indexes r->atoms, and atoms[0] must
// exist as the reference for the residue's number.
std::string fuzz_check_residue(const Residue *r, const Seqres *s, const AtomSet &atoms) {
    if (r->atom_count < 1 || r->atom_count > RESIDUE_MAX_ATOMS) return "residue atom count";
    if (strnlen(r->name, sizeof r->name) == sizeof r->name) return "residue name unterminated";
    for (int k = 0; k < r->atom_count; k++) {
        const Atom *a = r->atoms[k];
        // The set compares addresses only, so a stray pointer is reported here before any of its
        // fields is read.
        if (!atoms.count(a)) return "residue holds an atom the protein does not";
        if (strcmp(a->chainID, s->chainID) != 0) return "residue atom of another chain";
        if (a->resSeq != r->atoms[0]->resSeq || a->iCode != r->iCode)
            return "residue atoms of different numbers";
        if (a->abstraction_lookup_pos != s->abstraction_lookup_pos)
            return "atom lookup position is not its sequence's";
    }
    return "";
}

std::string fuzz_check_samples(const Seqres *s, int helix_count) {
    int n = s->num_residues;
    // Samples lie in the gaps between neighbouring residues: 4 residues have 3 gaps and so 3 *
    // SEQRES_SAMPLES_PER_RESIDUE samples, while a single residue has none. The arrays must be
    // non-null even then, so the backbone has to be sampled before this check runs.
    int expected = n > 1 ? SEQRES_SAMPLES_PER_RESIDUE * (n - 1) : 0;
    if (s->num_samples != expected) return "sample count";
    int count = s->num_samples;
    const float *vectors[] = {
        s->spline_vertex, s->spline_derivative, s->linear_derivative, s->linear_vertex,
        s->color,         s->pastel_light,      s->pastel_dark};
    for (const float *v : vectors)
        if (!v || !fuzz_all_finite(v, 3 * count)) return "sample not finite";
    if (!s->stripe_coord || !s->on_helix) return "sample array missing";
    for (int j = 0; j < count; j++) {
        // Written as a negated range so that a NaN, for which both comparisons are false, is
        // reported as well.
        if (!(s->stripe_coord[j] >= 0.0f && s->stripe_coord[j] < 1.0f)) return "stripe coordinate";
        if (s->on_helix[j] < 0 || s->on_helix[j] > helix_count) return "sample on_helix";
    }
    return "";
}

std::string fuzz_check_seqres(const Protein *p, const Seqres *s, const AtomSet &atoms) {
    // Compares addresses, not names: of two sequences sharing a name the lookup can return only
    // one, and the other fails here.
    if (protein_seqres_by_chainID(p, s->chainID) != s) return "chain lookup disagrees";
    if (s->num_residues < 1 || s->num_residues > s->residue_capacity) return "residue count";
    for (int i = 0; i < s->num_residues; i++) {
        std::string problem = fuzz_check_residue(&s->residues[i], s, atoms);
        if (!problem.empty()) return problem;
        // Every residue is found again by its own number, among the residues of that number.
        const Residue *r = seqres_find_residue(s, s->residues[i].atoms[0]->resSeq);
        // Several residues can share a number, so the walk goes on until it meets this very
        // residue by address. Reaching null means the index cannot lead to it.
        while (r && r != &s->residues[i])
            r = seqres_same_number_next(s, r);
        if (!r) return "number index misses a residue";
    }
    // Null slots are allowed in both tables. A filled one must point into the residues in use,
    // from s->residues up to but not including s->residues + num_residues.
    const std::pair<Residue **, int> indices[] = {
        {s->by_resseq, s->by_resseq_size}, {s->by_negative_resseq, s->by_negative_resseq_size}};
    for (const auto &index : indices)
        for (int k = 0; k < index.second; k++)
            if (index.first[k] &&
                (index.first[k] < s->residues || index.first[k] >= s->residues + s->num_residues))
                return "number index points outside the residues";
    return fuzz_check_samples(s, p->helix_count);
}

std::string fuzz_check_helices(const Protein *p, const AtomSet &atoms) {
    for (int i = 0; i < p->helix_count; i++) {
        const Helix *h = p->helices[i];
        if (!h || h->index != i) return "helix index";
        // A helix without atoms may have a null list; one that counts atoms may not.
        if (h->nr_atoms < 0 || (h->nr_atoms > 0 && !h->residue_atoms)) return "helix atoms";
        for (int k = 0; k < h->nr_atoms; k++)
            if (!atoms.count(h->residue_atoms[k])) return "helix atom the protein does not hold";
        if (!fuzz_all_finite(h->direction, 3)) return "helix direction not finite";
    }
    return "";
}

// Runs both before and after protein_add_bonds, so it accepts a protein whose bonds have not yet
// been split into lists, provided it has no bonds at all.
std::string fuzz_check_bonds(const Protein *p, const AtomSet &atoms) {
    std::set<std::pair<const Atom *, const Atom *>> pairs;
    int max_rank = 0;
    for (int i = 0; i < p->bond_count; i++) {
        const Bond *b = p->bonds[i];
        if (!atoms.count(b->atom1) || !atoms.count(b->atom2)) return "bond to an unknown atom";
        if (b->atom1 == b->atom2) return "bond of an atom with itself";
        // Ordering the two addresses gives A-B and B-A the same key, so a bond stored once in each
        // direction counts as a duplicate.
        auto key = std::minmax(b->atom1, b->atom2);
        if (!pairs.insert(key).second) return "duplicate bond";
        max_rank = std::max({max_rank, b->atom1->rank, b->atom2->rank});
    }
    // Null lists end the check here; the counts and max_rank below are compared only once the
    // lists exist.
    if (!p->primary_bonds) return p->bond_count == 0 ? "" : "bonds without their lists";
    if (p->primary_count + p->secondary_count != p->bond_count) return "bond lists miscounted";
    if (p->max_rank != max_rank) return "max_rank is not the largest bond rank";
    for (int i = 0; i < p->primary_count; i++)
        if (p->primary_bonds[i]->atom1->rank != 0 || p->primary_bonds[i]->atom2->rank != 0)
            return "primary bond off the backbone";
    return "";
}

// Comes before the other checks because they loop up to these counts. The lookup positions are
// compared exactly, so the model must compute them with this same float expression: in a table of
// 4 entries sequence 0 sits at 0.5 / 4 = 0.125 and sequence 1 at 0.375.
std::string fuzz_check_counts(const Protein *p) {
    if (p->atom_count < 0 || p->atom_count > p->atom_total) return "atom count beyond capacity";
    if (p->seqres_count != p->seqres_max) return "sequence count after finalisation";
    if (p->helix_count > p->helix_total) return "helix count beyond capacity";
    // One entry per sequence, plus a fixed block when there are hetero groups. With neither, the
    // table still has one entry, so its size is never zero.
    int entries = p->seqres_count + (p->hetero_count > 0 ? HETERO_TABLE_ENTRIES : 0);
    if (p->chain_table_size != (entries > 0 ? entries : 1) || !p->chain_abstraction ||
        !p->chain_illustrativeness)
        return "chain tables";
    if (!fuzz_all_finite(p->mean, 3) || !fuzz_finite(p->max_radius) || !(p->max_radius > 0.0f))
        return "centre or radius";
    // Each sequence is the one its name finds (checked per sequence), so names are distinct.
    for (int i = 0; i < p->seqres_count; i++)
        if (p->seqres[i]->abstraction_lookup_pos != ((float)i + 0.5f) / (float)p->chain_table_size)
            return "sequence lookup position is not its texel's centre";
    return "";
}

// Writes bytes to a file, replacing it; false when that fails.
bool fuzz_write(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool written = fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may reach the file only at the close.
    return fclose(f) == 0 && written;
}

} // namespace

// Guards must not be nested: the inner one would clear the hook on its way out and leave the rest
// of the outer call without it. Exceptions other than FuzzFatal are not caught here.
int fuzz_guard(const std::function<void()> &call) {
    fatal_set_hook(fuzz_throw_fatal);
    int status = FUZZ_COMPLETED;
    try {
        call();
    } catch (const FuzzFatal &fatal) {
        status = fatal.status;
    }
    fatal_set_hook(nullptr);
    return status;
}

// The groups: runs of the atom list without gaps or overlaps, their atoms marked with their kind
// and in no sequence (the sequences' check sees only residue atoms).
std::string fuzz_check_heteros(const Protein *p) {
    int atoms = 0, kinds[HETERO_KINDS] = {};
    for (int i = 0; i < p->hetero_count; i++) {
        const Hetero *h = p->heteros[i];
        if (h->atom_count < 1 || h->first_atom < 0 || h->first_atom + h->atom_count > p->atom_count)
            return "group beyond the atoms";
        // Groups must come in the order of their atoms: after a group with first atom 0 and 5
        // atoms, the next may start at 5 but not at 4.
        if (i > 0 && h->first_atom < p->heteros[i - 1]->first_atom + p->heteros[i - 1]->atom_count)
            return "groups overlap";
        // Must precede the count below, which uses the kind as an index into `kinds`.
        if (h->kind <= HETERO_NONE || h->kind >= HETERO_KINDS) return "group of no kind";
        for (int k = 0; k < h->atom_count; k++)
            if (p->atoms[h->first_atom + k]->hetero != h->kind) return "group atom of another kind";
        atoms += h->atom_count;
        kinds[h->kind]++;
    }
    if (atoms != p->hetero_atom_count) return "group atoms miscounted";
    for (int k = HETERO_LIGAND; k < HETERO_KINDS; k++)
        if (kinds[k] != p->hetero_kinds[k]) return "group kinds miscounted";
    return "";
}

// Expects a finalised protein with its backbone sampled. The counts are checked first because the
// atom set is built from them; the later checks then use that set to recognise the protein's own
// atoms by address.
std::string fuzz_check_protein(const Protein *p) {
    if (!p) return "no protein";
    std::string problem = fuzz_check_counts(p);
    if (!problem.empty()) return problem;
    AtomSet atoms(p->atoms, p->atoms + p->atom_count);
    // The set drops repeated addresses, so a smaller size shows that one atom occupies two slots.
    if ((int)atoms.size() != p->atom_count) return "an atom stored twice";
    for (const Atom *a : atoms)
        if (!(problem = fuzz_check_atom(a, p->helix_count)).empty()) return problem;
    for (int i = 0; i < p->seqres_count; i++)
        if (!(problem = fuzz_check_seqres(p, p->seqres[i], atoms)).empty()) return problem;
    if (!(problem = fuzz_check_helices(p, atoms)).empty()) return problem;
    if (!(problem = fuzz_check_heteros(p)).empty()) return problem;
    return fuzz_check_bonds(p, atoms);
}

std::string fuzz_check_bond_data(const BondData *b) {
    if (!b) return "no dictionary";
    if (b->count < 0 || b->count > b->capacity) return "template count beyond capacity";
    for (int i = 0; i < b->count; i++) {
        const ResConect *t = b->residues[i];
        if (!t) return "empty template slot";
        if (t->count < 0 || t->count > t->capacity) return "entry count beyond capacity";
        for (int e = 0; e < t->count; e++) {
            const Conect *c = t->conects[e];
            if (!c || !c->partners) return "empty entry";
            if (c->count < 0 || c->count > 9) return "partner count beyond one digit";
            if (strnlen(c->name, CONECT_NAME_SIZE) == CONECT_NAME_SIZE) return "entry name";
            for (int k = 0; k < c->count; k++)
                if (strnlen(c->partners[k], CONECT_PARTNER_SIZE) == CONECT_PARTNER_SIZE)
                    return "partner name without its terminator";
        }
        // Lookups find the first template of a name.
        char name[RES_CONECT_NAME_SIZE + 1] = {};
        // The template's name may fill its field without a terminator; the zeroed buffer, one byte
        // longer, supplies one for the lookup.
        memcpy(name, t->name, RES_CONECT_NAME_SIZE);
        const ResConect *found = bond_data_find_res(b, name);
        if (!found || strncmp(found->name, t->name, RES_CONECT_NAME_SIZE) != 0)
            return "lookup misses a template";
        // Two templates may share a name, but the lookup must then return the earlier. Finding a
        // template that is neither this one nor among the i before it is an error.
        if (found != t && std::find(b->residues, b->residues + i, found) == b->residues + i)
            return "lookup finds a later template first";
    }
    return "";
}

// The directory's path for its removal at exit, which runs after static strings are gone; a
// forked child (a death test) exits too, but leaves its parent's directory alone.
static char fuzz_temp_path[PATH_MAX];
static pid_t fuzz_temp_owner;

static void fuzz_remove_temp_dir() {
    // The error_code overload reports a failed removal without throwing, which matters in an exit
    // handler.
    std::error_code ignored;
    if (getpid() == fuzz_temp_owner) std::filesystem::remove_all(fuzz_temp_path, ignored);
}

// The directory is made once, when the static is initialised; later calls return the same path.
const std::string &fuzz_temp_dir() {
    static std::string dir = [] {
        // libFuzzer's jobs can end without running exit handlers: fuzz/run.sh gives them a
        // TMPDIR of their own and removes it afterwards.
        const char *base = getenv("TMPDIR");
        struct stat st;
        // An empty TMPDIR counts as unset.
        if (!base || !*base)
            base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
        snprintf(fuzz_temp_path, sizeof fuzz_temp_path, "%s/molvane-fuzz-XXXXXX", base);
        // mkdtemp replaces the X's in place, so fuzz_temp_path holds the real name from here on.
        // The exit handler is registered only after that and after the owner is set, since it
        // reads both.
        if (!mkdtemp(fuzz_temp_path)) abort();
        fuzz_temp_owner = getpid();
        atexit(fuzz_remove_temp_dir);
        return std::string(fuzz_temp_path);
    }();
    return dir;
}

// The reader `read` on the input written to a file and the backbone samples, then the checks
// and the bonds.
static FuzzResult fuzz_read_input(const uint8_t *data, size_t size, const BondData *dictionary,
                                  Protein *(*read)(const char *path)) {
    std::string path = fuzz_temp_dir() + "/input.pdb";
    if (!fuzz_write(path, data, size)) abort();
    // Declared outside the guarded call so that the pointer outlives it for the checks and the
    // bonds.
    Protein *p = nullptr;
    // The backbone samples as the ribbons' build makes them, so that their checks and their
    // failing allocations are covered as well.
    FuzzResult r = {fuzz_guard([&] {
                        p = read(path.c_str());
                        protein_sample_backbone(p);
                    }),
                    ""};
    // After a fatal end p may be null or half built, so it is returned unchecked.
    if (r.status != FUZZ_COMPLETED) return r;
    // A protein that breaks an invariant is not passed on to the bonds. The status then stays
    // FUZZ_COMPLETED and only `problem` tells of the failure.
    if (!(r.problem = fuzz_check_protein(p)).empty()) return r;
    r.status = fuzz_guard([&] { protein_add_bonds(p, dictionary); });
    if (r.status == FUZZ_COMPLETED) r.problem = fuzz_check_protein(p);
    return r;
}

FuzzResult fuzz_pdb_input(const uint8_t *data, size_t size, const BondData *dictionary) {
    return fuzz_read_input(data, size, dictionary, parser_parsePDB);
}

FuzzResult fuzz_structure_input(const uint8_t *data, size_t size, const BondData *dictionary) {
    return fuzz_read_input(data, size, dictionary, loader_read_structure);
}

// An input of "x\n--\ny\n--\nz" gives config "x\n", A "y\n" and B "z". B takes all that remains,
// further separators included. A "--" line at the very start of a part does not split it, as the
// separator begins with the newline before it.
FuzzResult fuzz_conect_input(const uint8_t *data, size_t size) {
    static const char separator[] = "\n--\n";
    const size_t separator_length = sizeof separator - 1;
    std::string dir = fuzz_temp_dir() + "/dictionary";
    // The result is ignored because the directory already exists from the second input on.
    mkdir(dir.c_str(), 0700);
    const char *const names[] = {"config", "A", "B"};
    const uint8_t *part = data, *end = data + size;
    for (int i = 0; i < 3; i++) {
        std::string path = dir + "/" + names[i];
        // Removes the previous input's file first, so that a part absent from this input is really
        // missing and not left over.
        unlink(path.c_str());
        if (!part) continue; // The input ended before this part: the file is missing
        const uint8_t *next =
            i < 2 ? (const uint8_t *)memmem(part, (size_t)(end - part), separator, separator_length)
                  : nullptr;
        // The part keeps the newline that ends its last line.
        const uint8_t *part_end = next ? next + 1 : end;
        // Only the index is searched, and before it is written, so a skipped input never reaches
        // the reader.
        if (i == 0 && memchr(part, '/', (size_t)(part_end - part)))
            return {FUZZ_SKIPPED, ""}; // A name with a slash could open any file of the machine
        if (!fuzz_write(path, part, (size_t)(part_end - part))) abort();
        // After a separator that ends the input, `part` equals `end` and is not null: "x\n--\n"
        // yields an empty A and no B.
        part = next ? next + separator_length : nullptr;
    }
    BondData *b = nullptr;
    FuzzResult r = {fuzz_guard([&] { b = parse_parseConect(dir.c_str()); }), ""};
    // After a fatal end b is still null, which the check would report as a missing dictionary, so
    // only a completed read is checked.
    if (r.status == FUZZ_COMPLETED) r.problem = fuzz_check_bond_data(b);
    return r;
}
