// seqres: residue storage with doubling growth, the sequence-number index and the backbone
// samples of the ribbons (GSL interpolation over the N, CA and C knots of every residue).
#include "model/seqres.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_spline.h>
#include <sched.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <cstdint>
#include <vector>

#include "model/fatal.h"

constexpr int SEQRES_INITIAL_RESIDUES = 64;
constexpr int SEQRES_INITIAL_INDEX = 64;
constexpr int SEQRES_INITIAL_ATOMS = 512;
// A dense index grows to any number below this, or below this many times the residues held:
// fixed-column numbers (four columns) always fit, and a stray huge mmCIF number costs a table
// entry instead of gigabytes.
constexpr int SEQRES_DENSE_NUMBERS = 1 << 16;
constexpr int SEQRES_DENSE_PER_RESIDUE = 8;

// Number -> 1 + index of the first residue of that number: open addressing with linear probing,
// at most half full, in calloc blocks like the rest of the model. An empty slot's first is 0.
struct SeqresSparseSlot {
    int number;
    int first;
};

struct SeqresSparseIndex {
    SeqresSparseSlot *slots;
    size_t capacity; // A power of two
    size_t count;
};

constexpr size_t SEQRES_INITIAL_SPARSE_SLOTS = 16;

static SeqresSparseSlot *seqres_sparse_slot(const SeqresSparseIndex *index, int number) {
    size_t mask = index->capacity - 1;
    uint32_t h = (uint32_t)number * 0x9E3779B1u;
    for (size_t i = (h ^ (h >> 15)) & mask;; i = (i + 1) & mask) {
        SeqresSparseSlot *slot = &index->slots[i];
        if (!slot->first || slot->number == number) return slot;
    }
}

static void seqres_sparse_grow(SeqresSparseIndex *index) {
    size_t capacity = index->capacity ? 2 * index->capacity : SEQRES_INITIAL_SPARSE_SLOTS;
    SeqresSparseIndex grown = {(SeqresSparseSlot *)fatal_calloc(capacity, sizeof(SeqresSparseSlot),
                                                                "a sequence's sparse index"),
                               capacity, index->count};
    for (size_t i = 0; i < index->capacity; i++)
        if (index->slots[i].first)
            *seqres_sparse_slot(&grown, index->slots[i].number) = index->slots[i];
    free(index->slots);
    *index = grown;
}

Seqres *seqres_new2(const char *chainID) {
    Seqres *s = (Seqres *)fatal_calloc(1, sizeof(Seqres), "a residue sequence");
    atom_copy_text(s->chainID, sizeof s->chainID, chainID);
    s->residue_capacity = SEQRES_INITIAL_RESIDUES;
    s->residues =
        (Residue *)fatal_calloc(SEQRES_INITIAL_RESIDUES, sizeof(Residue), "a sequence's residues");
    s->by_resseq_size = SEQRES_INITIAL_INDEX;
    s->by_resseq = (Residue **)fatal_calloc(SEQRES_INITIAL_INDEX, sizeof(Residue *),
                                            "a sequence's residue index");
    s->residue_atom_capacity = SEQRES_INITIAL_ATOMS;
    s->residue_atoms =
        (Atom **)fatal_calloc(SEQRES_INITIAL_ATOMS, sizeof(Atom *), "a sequence's atom list");
    return s;
}

// The atoms the residues hold, gaps left out.
static int seqres_held_atoms(const Seqres *s) {
    int held = 0;
    for (int i = 0; i < s->num_residues; i++)
        held += s->residues[i].atom_count;
    return held;
}

// Every residue's run copied, in residue order and without gaps, into a new block of
// `capacity` entries, and the residues pointed at their runs there.
static void seqres_pack_into(Seqres *s, int capacity) {
    Atom **packed = (Atom **)fatal_calloc((size_t)capacity, sizeof(Atom *), "a sequence's atom list");
    int at = 0;
    for (int i = 0; i < s->num_residues; i++) {
        Residue *r = &s->residues[i];
        if (r->atom_count > 0) memcpy(packed + at, r->atoms, (size_t)r->atom_count * sizeof(Atom *));
        r->atoms = packed + at;
        at += r->atom_count;
    }
    free(s->residue_atoms);
    s->residue_atoms = packed;
    s->residue_atom_count = at;
    s->residue_atom_capacity = capacity;
}

void seqres_pack_atoms(Seqres *s) {
    seqres_pack_into(s, seqres_held_atoms(s));
}

// Takes the entry after r's run for one more atom: the run moves to the end of the block first
// when another residue's atoms follow it, and a full block is packed anew at twice what the runs
// need, which drops the gaps the moves left.
static void seqres_take_entry(Seqres *s, Residue *r) {
    bool at_end = r->atoms + r->atom_count == s->residue_atoms + s->residue_atom_count;
    int needed = at_end ? 1 : r->atom_count + 1;
    if (s->residue_atom_count + needed > s->residue_atom_capacity) {
        long wanted = 2L * ((long)seqres_held_atoms(s) + r->atom_count + 1);
        if (wanted > INT_MAX) fatal_out_of_memory("a sequence's atom list", (size_t)wanted * sizeof(Atom *));
        seqres_pack_into(s, wanted > SEQRES_INITIAL_ATOMS ? (int)wanted : SEQRES_INITIAL_ATOMS);
        at_end = r->atoms + r->atom_count == s->residue_atoms + s->residue_atom_count;
    }
    if (!at_end) {
        Atom **end = s->residue_atoms + s->residue_atom_count;
        if (r->atom_count > 0) memcpy(end, r->atoms, (size_t)r->atom_count * sizeof(Atom *));
        r->atoms = end;
        s->residue_atom_count += r->atom_count;
    }
    s->residue_atom_count++;
}

static void seqres_repoint_index(Residue **index, int size, const Residue *old_base,
                                 Residue *new_base) {
    for (int i = 0; i < size; i++)
        if (index[i]) index[i] = new_base + (index[i] - old_base);
}

static void seqres_grow_residues(Seqres *s) {
    // A new block rather than a moved one: the old one must stay valid while the index entries
    // into it are re-pointed.
    int grown = fatal_grown_capacity(s->residue_capacity, s->num_residues, SEQRES_INITIAL_RESIDUES,
                                     sizeof(Residue), "a sequence's residues");
    Residue *old_base = s->residues;
    Residue *moved =
        (Residue *)fatal_calloc((size_t)grown, sizeof(Residue), "a sequence's residues");
    memcpy(moved, old_base, (size_t)s->num_residues * sizeof(Residue));
    seqres_repoint_index(s->by_resseq, s->by_resseq_size, old_base, moved);
    seqres_repoint_index(s->by_negative_resseq, s->by_negative_resseq_size, old_base, moved);
    free(old_base);
    s->residues = moved;
    s->residue_capacity = grown;
}

// The dense index slot for a sequence number, growing the index that holds it; nullptr when
// the number is too far out for a dense index and belongs in the sparse one.
static Residue **seqres_index_slot(Seqres *s, int resSeq) {
    bool positive = resSeq >= 0;
    int k = positive ? resSeq : -(resSeq + 1);
    Residue ***index = positive ? &s->by_resseq : &s->by_negative_resseq;
    int *size = positive ? &s->by_resseq_size : &s->by_negative_resseq_size;
    if (k >= *size) {
        long limit = (long)SEQRES_DENSE_PER_RESIDUE * s->num_residues;
        if (k >= SEQRES_DENSE_NUMBERS && k >= limit) return nullptr;
        *index = fatal_grow(*index, k, size, 1, "a sequence's residue index");
    }
    return &(*index)[k];
}

static void seqres_index_residue(Seqres *s, int resSeq, Residue *r) {
    Residue **slot = seqres_index_slot(s, resSeq);
    if (slot) {
        *slot = r;
        return;
    }
    if (!s->sparse)
        s->sparse = (SeqresSparseIndex *)fatal_calloc(1, sizeof(SeqresSparseIndex),
                                                      "a sequence's sparse index");
    if (2 * (s->sparse->count + 1) > s->sparse->capacity) seqres_sparse_grow(s->sparse);
    SeqresSparseSlot *sparse = seqres_sparse_slot(s->sparse, resSeq);
    if (!sparse->first) s->sparse->count++;
    *sparse = {resSeq, (int)(r - s->residues) + 1};
}

static Residue *seqres_append_residue(Seqres *s, const Atom *atom) {
    if (s->num_residues == s->residue_capacity) seqres_grow_residues(s);
    Residue *r = &s->residues[s->num_residues++];
    r->atoms = s->residue_atoms + s->residue_atom_count; // An empty run at the end
    r->atom_count = 0;
    r->iCode = atom->iCode;
    // Three letters and the terminator; a longer name is cut rather than left unterminated.
    strncpy(r->name, atom->resName, sizeof r->name - 1);
    r->name[sizeof r->name - 1] = '\0';
    return r;
}

void seqres_add_atom2(Seqres *s, Atom *atom) {
    Residue *r = seqres_find_residue(s, atom->resSeq);
    Residue *last = nullptr; // Of the residues of this number, the last one stored
    for (; r && r->iCode != atom->iCode; r = seqres_same_number_next(s, r))
        last = r;
    if (!r) {
        // An index, not a pointer, across the growth that may move the residues.
        long last_index = last ? last - s->residues : -1;
        r = seqres_append_residue(s, atom);
        if (last_index >= 0)
            s->residues[last_index].same_number_next = s->num_residues;
        else
            seqres_index_residue(s, atom->resSeq, r);
    }
    if (r->atom_count < RESIDUE_MAX_ATOMS) seqres_take_entry(s, r);
    residue_add_atom2(r, atom);
}

Residue *seqres_find_residue(const Seqres *s, int resSeq) {
    bool positive = resSeq >= 0;
    int k = positive ? resSeq : -(resSeq + 1);
    Residue *const *index = positive ? s->by_resseq : s->by_negative_resseq;
    int size = positive ? s->by_resseq_size : s->by_negative_resseq_size;
    if (k < size && index[k]) return index[k];
    // A number stored sparsely before the dense index grew past it stays where it was put.
    if (!s->sparse) return nullptr;
    const SeqresSparseSlot *slot = seqres_sparse_slot(s->sparse, resSeq);
    return slot->first ? &s->residues[slot->first - 1] : nullptr;
}

Residue *seqres_same_number_next(const Seqres *s, const Residue *r) {
    return r->same_number_next ? &s->residues[r->same_number_next - 1] : nullptr;
}

Residue *seqres_residue_by_seqnum(const Seqres *s, int resSeq) {
    Residue *r = seqres_find_residue(s, resSeq);
    if (!r) fatal_exit(1);
    return r;
}

// Channels interpolated piecewise-linearly over all knots, three components each, in this
// order: position, colour, light pastel, dark pastel. The cubic spline runs over the position
// channels only.
constexpr int SEQRES_CHANNELS = 12;
constexpr int SEQRES_POSITION = 0;
constexpr const char *seqres_knot_names[SEQRES_KNOTS_PER_RESIDUE] = {"N", "CA", "C"};

// Knot k (parameter k) is atom k % 3 of residue k / 3; `values[c][k]` is channel c of that atom.
struct SeqresKnots {
    std::vector<double> t;
    std::vector<double> values[SEQRES_CHANNELS];
};

// One interpolated channel with its own accelerator, evaluated at increasing parameters.
struct SeqresCurve {
    gsl_spline *spline;
    gsl_interp_accel *accel;
};

// The named backbone atom, or the residue's first atom standing in when it has none.
static const Atom *seqres_knot_atom(const Residue *r, const char *name) {
    const Atom *a = residue_find_atom(r, name);
    return a ? a : r->atoms[0];
}

static void seqres_collect_knots(const Seqres *s, SeqresKnots *k) {
    for (int r = 0; r < s->num_residues; r++) {
        for (const char *name : seqres_knot_names) {
            const Atom *a = seqres_knot_atom(&s->residues[r], name);
            const float channel[SEQRES_CHANNELS] = {a->x,
                                                    a->y,
                                                    a->z,
                                                    a->color[0],
                                                    a->color[1],
                                                    a->color[2],
                                                    a->pastel_light[0],
                                                    a->pastel_light[1],
                                                    a->pastel_light[2],
                                                    a->pastel_dark[0],
                                                    a->pastel_dark[1],
                                                    a->pastel_dark[2]};
            k->t.push_back((double)k->t.size());
            for (int c = 0; c < SEQRES_CHANNELS; c++)
                k->values[c].push_back(channel[c]);
        }
    }
}

// A curve through the knots, or one whose spline or accelerator is null when there was no memory
// for it. Runs on worker threads, so it reports instead of ending the process.
static SeqresCurve seqres_curve_new(const gsl_interp_type *type, const std::vector<double> &t,
                                    const std::vector<double> &v) {
    SeqresCurve curve = {gsl_spline_alloc(type, t.size()), gsl_interp_accel_alloc()};
    if (curve.spline && curve.accel) gsl_spline_init(curve.spline, t.data(), v.data(), t.size());
    return curve;
}

static void seqres_curve_free(SeqresCurve *curve) {
    if (curve->spline) gsl_spline_free(curve->spline);
    if (curve->accel) gsl_interp_accel_free(curve->accel);
}

static double seqres_curve_at(SeqresCurve *curve, double t) {
    return gsl_spline_eval(curve->spline, t, curve->accel);
}

static double seqres_curve_slope(SeqresCurve *curve, double t) {
    return gsl_spline_eval_deriv(curve->spline, t, curve->accel);
}

template <typename T> static T *seqres_samples(int count, int per_sample) {
    // Zero samples still get a valid array, so readers never meet a null pointer.
    size_t n = count > 0 ? (size_t)count * (size_t)per_sample : 1;
    return (T *)fatal_calloc(n, sizeof(T), "a sequence's backbone samples");
}

static void seqres_alloc_samples(Seqres *s, int count) {
    s->num_samples = count;
    s->spline_vertex = seqres_samples<float>(count, 3);
    s->spline_derivative = seqres_samples<float>(count, 3);
    s->linear_derivative = seqres_samples<float>(count, 3);
    s->linear_vertex = seqres_samples<float>(count, 3);
    s->on_helix = seqres_samples<int>(count, 1);
    s->color = seqres_samples<float>(count, 3);
    s->stripe_coord = seqres_samples<float>(count, 1);
    s->pastel_light = seqres_samples<float>(count, 3);
    s->pastel_dark = seqres_samples<float>(count, 3);
}

// The smooth curve bends inside every interval: it is evaluated at every sample.
static void seqres_sample_smooth(Seqres *s, SeqresCurve *cubic) {
    for (int j = 0; j < s->num_samples; j++) {
        double t = j / (double)SEQRES_SAMPLES_PER_KNOT;
        for (int c = 0; c < 3; c++) {
            s->spline_vertex[3 * j + c] = (float)seqres_curve_at(&cubic[c], t);
            s->spline_derivative[3 * j + c] = (float)seqres_curve_slope(&cubic[c], t);
        }
    }
}

// Knot intervals have unit length, so inside interval k the linear interpolation is its value
// at k plus (t - k) times its slope there: the very sum that the interpolation evaluates at t.
// Taking value and slope once per interval gives the same samples at a sixteenth of the calls.
static void seqres_sample_linear(Seqres *s, SeqresCurve *linear) {
    float *const targets[SEQRES_CHANNELS / 3] = {s->linear_vertex, s->color, s->pastel_light,
                                                 s->pastel_dark};
    for (int k = 0; k * SEQRES_SAMPLES_PER_KNOT < s->num_samples; k++) {
        double value[SEQRES_CHANNELS], slope[SEQRES_CHANNELS];
        for (int c = 0; c < SEQRES_CHANNELS; c++) {
            value[c] = seqres_curve_at(&linear[c], k);
            slope[c] = seqres_curve_slope(&linear[c], k);
        }
        for (int i = 0; i < SEQRES_SAMPLES_PER_KNOT; i++) {
            int j = k * SEQRES_SAMPLES_PER_KNOT + i;
            double f = i / (double)SEQRES_SAMPLES_PER_KNOT; // t - k, exact in binary
            for (int c = 0; c < SEQRES_CHANNELS; c++)
                targets[c / 3][3 * j + c % 3] = (float)(value[c] + f * slope[c]);
            for (int c = 0; c < 3; c++)
                s->linear_derivative[3 * j + c] = (float)slope[SEQRES_POSITION + c];
            s->stripe_coord[j] = (float)f;
        }
    }
}

static void seqres_sample_helices(Seqres *s) {
    for (int r = 0; r * SEQRES_SAMPLES_PER_RESIDUE < s->num_samples; r++) {
        int on_helix = s->residues[r].atoms[0]->on_helix;
        for (int i = 0; i < SEQRES_SAMPLES_PER_RESIDUE; i++)
            s->on_helix[r * SEQRES_SAMPLES_PER_RESIDUE + i] = on_helix;
    }
}

// Fills the allocated sample arrays of one sequence; false when a curve could not be made.
// Reads the atoms and writes only this sequence's arrays, so sequences may be sampled on
// different threads at once; nothing here ends the process.
static bool seqres_sample(Seqres *s) {
    int n = s->num_residues;
    if (n < 2) return true; // One residue has no interval to sample
    SeqresKnots knots;
    seqres_collect_knots(s, &knots);
    // The cubic spline passes through the "N" knots only, at parameters 0, 3, 6, ...
    std::vector<double> n_t, n_values[3];
    for (size_t k = 0; k < knots.t.size(); k += SEQRES_KNOTS_PER_RESIDUE) {
        n_t.push_back(knots.t[k]);
        for (int c = 0; c < 3; c++)
            n_values[c].push_back(knots.values[SEQRES_POSITION + c][k]);
    }
    // A natural cubic spline needs three knots; two residues get the straight line between them.
    const gsl_interp_type *smooth = n >= 3 ? gsl_interp_cspline : gsl_interp_linear;
    SeqresCurve cubic[3], linear[SEQRES_CHANNELS];
    bool made = true;
    for (int c = 0; c < 3; c++) {
        cubic[c] = seqres_curve_new(smooth, n_t, n_values[c]);
        made = made && cubic[c].spline && cubic[c].accel;
    }
    for (int c = 0; c < SEQRES_CHANNELS; c++) {
        linear[c] = seqres_curve_new(gsl_interp_linear, knots.t, knots.values[c]);
        made = made && linear[c].spline && linear[c].accel;
    }
    if (made) {
        seqres_sample_smooth(s, cubic);
        seqres_sample_linear(s, linear);
        seqres_sample_helices(s);
    }
    for (SeqresCurve &curve : cubic)
        seqres_curve_free(&curve);
    for (SeqresCurve &curve : linear)
        seqres_curve_free(&curve);
    return made;
}

// seqres_sample for a worker: no memory for the knot lists counts as a failure too.
static bool seqres_sample_or_report(Seqres *s) {
    try {
        return seqres_sample(s);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// The end for a sequence whose curves found no memory, with the size of its knot lists.
[[noreturn]] static void seqres_curve_out_of_memory(const Seqres *s) {
    size_t knots = (size_t)s->num_residues * SEQRES_KNOTS_PER_RESIDUE;
    fatal_out_of_memory("a sequence's backbone curves",
                        knots * (SEQRES_CHANNELS + 4) * sizeof(double));
}

int seqres_sample_count(const Seqres *s) {
    int n = s->num_residues;
    return n > 1 ? SEQRES_SAMPLES_PER_RESIDUE * (n - 1) : 0;
}

static void seqres_alloc_all_samples(Seqres *s) {
    seqres_alloc_samples(s, seqres_sample_count(s));
}

// GSL's own handler aborts when a curve finds no memory; the null it then returns is
// reported here instead. Set before any worker starts.
static void seqres_quiet_gsl() {
    gsl_set_error_handler_off();
}

void seqres_finalize(Seqres *s, const Protein *) {
    seqres_quiet_gsl();
    seqres_alloc_all_samples(s);
    if (!seqres_sample_or_report(s)) seqres_curve_out_of_memory(s);
}

void seqres_release_samples(Seqres *s) {
    float **floats[] = {
        &s->spline_vertex, &s->spline_derivative, &s->linear_derivative, &s->linear_vertex,
        &s->color,         &s->stripe_coord,      &s->pastel_light,      &s->pastel_dark};
    for (float **array : floats) {
        free(*array);
        *array = nullptr;
    }
    free(s->on_helix);
    s->on_helix = nullptr;
}

int seqres_default_workers() {
    // The cores this process may run on (a benchmark may pin it to a few), else all of them.
    cpu_set_t allowed;
    unsigned cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                         ? (unsigned)CPU_COUNT(&allowed)
                         : std::thread::hardware_concurrency();
    if (cores == 0) return 1; // Unknown: stay on the calling thread
    return cores < (unsigned)SEQRES_MAX_WORKERS ? (int)cores : SEQRES_MAX_WORKERS;
}

// Takes the next unsampled sequence until none is left; a failure is kept per sequence.
static void seqres_sample_queue(Seqres *const *list, int count, std::atomic<int> *next,
                                char *failed) {
    for (int i; (i = next->fetch_add(1)) < count;)
        failed[i] = !seqres_sample_or_report(list[i]);
}

void seqres_finalize_all(Seqres *const *list, int count, const Protein *, int workers) {
    seqres_quiet_gsl();
    // Allocation may end the process, so it stays on this thread, before any worker starts.
    long residues = 0;
    for (int i = 0; i < count; i++) {
        seqres_alloc_all_samples(list[i]);
        residues += list[i]->num_residues;
    }
    if (workers < 1) {
        long wanted = residues / SEQRES_RESIDUES_PER_WORKER + 1;
        workers = seqres_default_workers();
        if (wanted < workers) workers = (int)wanted;
    }
    if (workers > count) workers = count;
    std::vector<char> failed((size_t)count + 1, 0);
    std::atomic<int> next(0);
    std::vector<std::thread> threads;
    threads.reserve((size_t)workers);
    // This thread is one of the workers. A thread that cannot be started leaves its share to
    // the others: the queue is drained whatever the number of threads.
    for (int w = 1; w < workers; w++) {
        try {
            threads.emplace_back(seqres_sample_queue, list, count, &next, failed.data());
        } catch (const std::system_error &) {
            break;
        }
    }
    seqres_sample_queue(list, count, &next, failed.data());
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < count; i++)
        if (failed[i]) seqres_curve_out_of_memory(list[i]);
}

void seqres_inspect_to(const Seqres *s, FILE *out) {
    fprintf(out, "....%d\n", s->num_residues);
    for (int i = 0; i < s->num_residues; i++) {
        fputs(s->residues[i].name, out);
        putc(' ', out);
    }
    putc('\n', out);
}

void seqres_inspect(const Seqres *s) {
    seqres_inspect_to(s, stdout);
}
