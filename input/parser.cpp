// parser: line reading, column cutting and one small function per record type.
// Columns are numbered from 1; a column past the end of a line reads as blank, and the line's
// own CR and LF are not part of any field.
#include "input/parser.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "model/data_path.h"
#include "model/fatal.h"

Protein *parser_prot = nullptr;
ResConect *res_conect_curr = nullptr;

// Record counts found by the first pass.
struct PdbCounts {
    bool has_master;
    int master_helices, master_sheets, master_coords, master_seqres;
    int atom_records, hetatm_records, helix_records, chains; // Up to the first ENDMDL
};

// The MASTER fields are five columns wide: this value means "at least".
constexpr int PARSER_SATURATED_COUNT = 99999;

// Record counts stop at INT_MAX: a file can hold more records than an int counts, but no
// molecule of that many atoms fits in memory.
static void parser_count(int *count) {
    if (*count < INT_MAX) ++*count;
}

struct PdbLine {
    const char *text;
    int len; // Without the trailing CR and LF
};

char *strip(char *text) {
    while (*text == ' ')
        text++;
    return text;
}

char *strip2(char *text) {
    text = strip(text);
    char *blank = strchr(text, ' ');
    if (blank) *blank = '\0';
    return text;
}

int parse_int(const char *text) {
    while (*text == ' ')
        text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') text++;
    long value = 0;
    // Fields are at most five columns, but a caller's text may be longer: stop before overflow.
    while (*text >= '0' && *text <= '9' && value < 100000000L)
        value = value * 10 + (*text++ - '0');
    return (int)(negative ? -value : value);
}

// parse_int of the first `n` bytes of text (a few), which holds no NUL before them.
static int parser_int_of(const char *text, int n) {
    int k = 0;
    while (k < n && text[k] == ' ')
        k++;
    bool negative = k < n && text[k] == '-';
    if (k < n && (text[k] == '-' || text[k] == '+')) k++;
    int value = 0;
    for (; k < n && text[k] >= '0' && text[k] <= '9'; k++)
        value = value * 10 + (text[k] - '0');
    return negative ? -value : value;
}

// Eight columns of a coordinate, blank past the text's end: the integer part in the first four,
// the thousandths in the last three (column five holds the decimal point and is not read), and a
// minus anywhere in the first four makes it negative.
static float parser_real_of_columns(const char *padded) {
    float f = (float)parser_int_of(padded + 5, 3) / 1000.0f;
    float i = (float)parser_int_of(padded, 4);
    bool negative = memchr(padded, '-', 4) != nullptr;
    return negative ? i - f : i + f;
}

float parse_real(const char *field) {
    // Pad to the full eight columns so a short text reads like a line that ended early.
    char padded[8];
    size_t n = strnlen(field, 8);
    memset(padded, ' ', 8);
    memcpy(padded, field, n);
    return parser_real_of_columns(padded);
}

// An open file, closed when it goes out of scope: also when a fatal end unwinds through a
// harness's hook instead of ending the process.
using ParserFile = std::unique_ptr<FILE, int (*)(FILE *)>;

// An open file read in blocks and handed out in lines: stdio's call per character cost more than
// all the rest of reading a record.
// Text already in memory (a decompressed file) is handed out through the same block.
struct ParserReader {
    FILE *file;        // nullptr when reading `text`
    const char *text;  // The whole text, when there is no file
    size_t text_size;  // Its bytes
    size_t text_at;    // Next byte of it to go into block
    size_t at, filled; // Next unread byte of block, and the bytes it holds
    char block[1 << 16];
};

static void parser_reader_start(ParserReader *r, FILE *file) {
    r->file = file;
    r->text = nullptr;
    r->text_size = r->text_at = 0;
    r->at = r->filled = 0;
}

static void parser_reader_start_text(ParserReader *r, const char *text, size_t size) {
    parser_reader_start(r, nullptr);
    r->text = text;
    r->text_size = size;
}

// Back to the beginning of the file, for the second pass.
static void parser_reader_rewind(ParserReader *r) {
    if (r->file) rewind(r->file);
    r->text_at = 0;
    r->at = r->filled = 0;
}

static size_t parser_reader_fill(ParserReader *r) {
    if (r->file) return fread(r->block, 1, sizeof r->block, r->file);
    size_t n = std::min(sizeof r->block, r->text_size - r->text_at);
    memcpy(r->block, r->text + r->text_at, n);
    r->text_at += n;
    return n;
}

// Reads like fgets: at most PARSER_LINE_BUFFER - 1 characters, up to and including a newline.
// Returns how many were read, 0 at the end of the file; unlike strlen of the text, the count
// includes NUL bytes, so a NUL in a column does not cut the line short.
static int parser_read_line(ParserReader *r, char *buffer) {
    size_t n = 0;
    while (n < PARSER_LINE_BUFFER - 1) {
        if (r->at == r->filled) {
            r->at = 0;
            r->filled = parser_reader_fill(r);
            if (r->filled == 0) break;
        }
        const char *from = r->block + r->at;
        size_t room = std::min(PARSER_LINE_BUFFER - 1 - n, r->filled - r->at);
        const char *newline = static_cast<const char *>(memchr(from, '\n', room));
        size_t take = newline ? (size_t)(newline - from) + 1 : room;
        memcpy(buffer + n, from, take);
        n += take;
        r->at += take;
        if (newline) break;
    }
    buffer[n] = '\0';
    return (int)n;
}

// The next line as parser_read_line reads it, but without copying it where it lies whole in
// the block (almost every line): `*text` is then the block's bytes, else `buffer`, which holds
// the copy; neither is NUL-terminated past the count.
static int parser_next_line(ParserReader *r, char *buffer, const char **text) {
    if (r->at < r->filled) {
        const char *from = r->block + r->at;
        size_t room = std::min<size_t>(PARSER_LINE_BUFFER - 1, r->filled - r->at);
        // An empty line needs no search.
        const char *newline =
            *from == '\n' ? from : static_cast<const char *>(memchr(from, '\n', room));
        if (newline) {
            size_t take = (size_t)(newline - from) + 1;
            r->at += take;
            *text = from;
            return (int)take;
        }
    }
    *text = buffer;
    return parser_read_line(r, buffer);
}

static PdbLine parser_line(const char *buffer, int len) {
    while (len > 0 && (buffer[len - 1] == '\n' || buffer[len - 1] == '\r'))
        len--;
    return {buffer, len};
}

// Copies columns first..last into out (last - first + 2 bytes), blank past the line's end.
static char *parser_field(PdbLine line, int first, int last, char *out) {
    int k = 0;
    for (int col = first; col <= last; col++)
        out[k++] = col <= line.len ? line.text[col - 1] : ' ';
    out[k] = '\0';
    return out;
}

static int parser_int_field(PdbLine line, int first, int last) {
    char buf[16];
    return parse_int(parser_field(line, first, last, buf));
}

// A coordinate's eight columns from first on, as parse_real reads the field's copy: a NUL byte
// ends the text there, and the columns after it read as blank.
static float parser_coordinate_field(PdbLine line, int first) {
    const char *columns = line.text + first - 1;
    if (first + 7 <= line.len && !memchr(columns, '\0', 8)) return parser_real_of_columns(columns);
    char padded[8];
    bool ended = false;
    for (int k = 0; k < 8; k++) {
        int col = first + k;
        char c = ended || col > line.len ? ' ' : line.text[col - 1];
        ended = ended || c == '\0';
        padded[k] = ended ? ' ' : c;
    }
    return parser_real_of_columns(padded);
}

// Powers of ten that a double holds exactly.
constexpr double parser_exact_tens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// The plain decimals of a B-factor column ("  20.00", "-1.5", "7."), blanks around them, as
// strtod reads them: their digits and the power of ten, both exact in a double, divided once is
// the correctly rounded value. False for any other text, which strtod then reads.
static bool parser_plain_decimal(const char *text, double *value) {
    while (*text == ' ')
        text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') text++;
    long digits = 0;
    int count = 0, decimals = 0;
    bool point = false;
    for (;; text++) {
        if (*text >= '0' && *text <= '9') {
            digits = 10 * digits + (*text - '0');
            count++;
            decimals += point;
        } else if (*text == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    while (*text == ' ')
        text++;
    if (*text || count == 0 || count > 7) return false;
    double v = (double)digits / parser_exact_tens[decimals];
    *value = negative ? -v : v;
    return true;
}

// A decimal in any layout (the B-factor's six columns place the point where they like); 0 for
// text that is no finite number, so that a damaged column never stops the reading.
static float parser_real_field(PdbLine line, int first, int last, char *out) {
    const char *text = parser_field(line, first, last, out);
    double v;
    if (parser_plain_decimal(text, &v)) return (float)v;
    char *end = nullptr;
    v = strtod(text, &end);
    while (end && *end == ' ')
        end++;
    return end != text && end && !*end && std::isfinite(v) ? (float)v : 0.0f;
}

static char parser_char_field(PdbLine line, int col) {
    return col <= line.len ? line.text[col - 1] : ' ';
}

// The record's length is known where it is named: no strlen per line and record.
template <size_t Size> static bool parser_is(PdbLine line, const char (&record)[Size]) {
    constexpr int n = (int)Size - 1;
    return line.len >= n && memcmp(line.text, record, (size_t)n) == 0;
}

static void parser_read_master(PdbLine line, PdbCounts *c) {
    c->has_master = true;
    c->master_helices = parser_int_field(line, 26, 30);
    c->master_sheets = parser_int_field(line, 31, 35);
    c->master_coords = parser_int_field(line, 51, 55);
    c->master_seqres = parser_int_field(line, 66, 70);
}

// Leading and trailing blanks off, inner ones kept: a residue name such as "A A" must stay
// itself and find no template, rather than pass for "A".
static char *parser_trim(char *text) {
    text = strip(text);
    for (size_t n = strlen(text); n > 0 && text[n - 1] == ' '; n--)
        text[n - 1] = '\0';
    return text;
}

// The chain of a fixed-column file is the byte of one column, as a name of one character (the
// NUL byte gives the empty name, which no other byte gives).
static const char *parser_chain_field(PdbLine line, int col, char *out) {
    out[0] = parser_char_field(line, col);
    out[1] = '\0';
    return out;
}

static Atom *parser_atom(PdbLine line) {
    char chain[2], name[8], resName[8], element[8], b[8];
    Atom *atom =
        atom_new(parser_chain_field(line, 22, chain), strip2(parser_field(line, 13, 16, name)),
                 parser_int_field(line, 23, 26), parser_trim(parser_field(line, 18, 20, resName)),
                 strip2(parser_field(line, 77, 78, element)), parser_coordinate_field(line, 31),
                 parser_coordinate_field(line, 39), parser_coordinate_field(line, 47));
    char alt = parser_char_field(line, 17);
    atom->altLoc = alt == ' ' ? 0 : alt;
    // The insertion code (column 27) tells residues of one number apart, as in antibodies'
    // numbering (52, 52A, 52B): each is a residue of its own with its own template's bonds,
    // as the mmCIF reader has them.
    char code = parser_char_field(line, 27);
    atom->iCode = code == ' ' ? 0 : code;
    atom->tempFactor = parser_real_field(line, 61, 66, b);
    return atom;
}

static void parser_read_atom(PdbLine line) {
    protein_add_atom(parser_prot, parser_atom(line));
}

static void parser_read_hetatm(PdbLine line) {
    protein_add_hetatm(parser_prot, parser_atom(line));
}

static void parser_read_helix(PdbLine line) {
    char init_chain[2], end_chain[2];
    Helix *helix =
        helix_new(parser_chain_field(line, 20, init_chain), parser_int_field(line, 22, 25),
                  parser_chain_field(line, 32, end_chain), parser_int_field(line, 34, 37),
                  parser_int_field(line, 39, 40));
    protein_add_helix(parser_prot, helix);
}

// Whether this line ends the first model: its ENDMDL record, or the MODEL record of a second
// model in files that leave ENDMDL out (several trajectory tools write them so); models counts
// the MODEL records met so far.
static bool parser_ends_first_model(PdbLine line, int *models) {
    if (parser_is(line, "ENDMDL")) return true;
    return parser_is(line, "MODEL") && ++*models > 1;
}

static PdbCounts parser_count_records(ParserReader *f) {
    PdbCounts c = {};
    bool chain_seen[256] = {}; // One entry per chain byte
    bool in_first_model = true;
    int models = 0;
    char buffer[PARSER_LINE_BUFFER];
    const char *text;
    for (int n; (n = parser_next_line(f, buffer, &text)) > 0;) {
        PdbLine line = parser_line(text, n);
        if (line.len == 0) continue; // No record
        if (parser_is(line, "MASTER")) parser_read_master(line, &c);
        if (!in_first_model) continue;
        if (parser_ends_first_model(line, &models)) {
            in_first_model = false;
        } else if (parser_is(line, "HELIX")) {
            parser_count(&c.helix_records);
        } else if (parser_is(line, "ATOM")) {
            parser_count(&c.atom_records);
            unsigned char chain = (unsigned char)parser_char_field(line, 22);
            if (!chain_seen[chain]) parser_count(&c.chains);
            chain_seen[chain] = true;
        } else if (parser_is(line, "HETATM")) {
            c.hetatm_records++;
        }
    }
    return c;
}

// MASTER's count when it has one that is not saturated; otherwise what the file holds.
static int parser_capacity(bool has_master, int announced, int counted) {
    if (!has_master) return counted;
    if (announced == PARSER_SATURATED_COUNT && counted > announced) return counted;
    return announced;
}

static Protein *parser_new_protein(const PdbCounts &c) {
    return protein_new(
        parser_capacity(c.has_master, c.master_seqres, c.chains),
        parser_capacity(c.has_master, c.master_coords, c.atom_records + c.hetatm_records),
        parser_capacity(c.has_master, c.master_helices, c.helix_records),
        c.has_master ? c.master_sheets : 0);
}

// Lines in 64 bits: a file of more than 2^31 short lines is only a few gigabytes.
static long long parser_read_records(ParserReader *f) {
    long long lines = 0;
    int models = 0;
    char buffer[PARSER_LINE_BUFFER];
    const char *text;
    for (int n; (n = parser_next_line(f, buffer, &text)) > 0;) {
        lines++;
        PdbLine line = parser_line(text, n);
        if (line.len == 0) continue; // No record
        if (parser_ends_first_model(line, &models))
            break;
        else if (parser_is(line, "HELIX"))
            parser_read_helix(line);
        else if (parser_is(line, "SHEET"))
            continue;
        else if (parser_is(line, "ATOM"))
            parser_read_atom(line);
        else if (parser_is(line, "HETATM"))
            parser_read_hetatm(line);
    }
    return lines;
}

// Opens a text file for reading, or prints the message (a format with one %s for the path) and
// ends the process with status 1. Only regular files are read: a directory opens on Linux but
// has no lines, a pipe cannot be read twice (and opening one waits for a writer), and a device
// such as /dev/zero never ends; each is as unusable as a missing file. A run-time data file
// that no place held also gets the line of the places looked in.
static ParserFile parser_open_or_exit(const char *path, const char *message,
                                      const char *missing_data = nullptr) {
    struct stat st;
    ParserFile f(stat(path, &st) == 0 && S_ISREG(st.st_mode) ? fopen(path, "r") : nullptr, fclose);
    if (!f) {
        printf(message, path);
        if (missing_data) data_path_print_places(stdout, missing_data);
        fatal_exit(1);
    }
    return f;
}

static ParserFile parser_open(const char *path) {
    return parser_open_or_exit(path, "Cannot open file %s\n");
}

// The two passes over a started reader, and the finished protein.
static Protein *parser_parse_reader(ParserReader *reader) {
    PdbCounts counts = parser_count_records(reader);
    parser_prot = parser_new_protein(counts);
    parser_reader_rewind(reader);
    long long lines = parser_read_records(reader);
    printf("Parsed %lld lines \n", lines);
    protein_finalize(parser_prot);
    return parser_prot;
}

Protein *parser_parsePDB(const char *path) {
    ParserFile f = parser_open(path);
    std::unique_ptr<ParserReader> reader(new ParserReader);
    parser_reader_start(reader.get(), f.get());
    return parser_parse_reader(reader.get());
}

Protein *parser_parse_text(const char *text, unsigned long size) {
    std::unique_ptr<ParserReader> reader(new ParserReader);
    parser_reader_start_text(reader.get(), text, size);
    return parser_parse_reader(reader.get());
}

// The connectivity dictionary: an index file naming one dictionary file per line, each holding
// a RESIDUE record and the CONECT records of its template.

// Templates the dictionary has room for before it grows: far more than it ever holds.
constexpr int PARSER_DICTIONARY_ROOM = 1024;

// Partner k of a CONECT record sits in columns 22 + 5k to 25 + 5k.
constexpr int CONECT_FIRST_PARTNER_COLUMN = 22;
constexpr int CONECT_PARTNER_STRIDE = 5;

static void parser_read_residue(PdbLine line) {
    char name[8];
    res_conect_curr =
        res_conect_new(strip2(parser_field(line, 11, 14, name)), parser_int_field(line, 18, 21));
}

// One Conect with exactly the partner count of column 20; a column that is no digit gives 0.
static Conect *parser_read_conect(PdbLine line) {
    char name[8], partner[8];
    Conect *c =
        conect_new(strip2(parser_field(line, 13, 16, name)), parser_int_field(line, 20, 20));
    for (int k = 0; k < c->count; k++) {
        int first = CONECT_FIRST_PARTNER_COLUMN + CONECT_PARTNER_STRIDE * k;
        const char *text = strip2(parser_field(line, first, first + 3, partner));
        // At most four characters: the zero-filled slot's last byte ends the name.
        memcpy(c->partners[k], text, strnlen(text, CONECT_PARTNER_SIZE - 1));
    }
    return c;
}

// Reads one dictionary file and adds the template begun last, which is the previous file's
// when this one has no RESIDUE record. CONECT records met while no template has been begun
// at all have nowhere to go: they are skipped, and so is a file that leaves no template.
static void parser_read_conect_file(BondData *bond_data, const std::string &path) {
    ParserFile f = parser_open_or_exit(path.c_str(), "Cannot open conect-file %s\n");
    std::unique_ptr<ParserReader> reader(new ParserReader);
    parser_reader_start(reader.get(), f.get());
    bool skipped = false;
    char buffer[PARSER_LINE_BUFFER];
    const char *text;
    for (int n; (n = parser_next_line(reader.get(), buffer, &text)) > 0;) {
        PdbLine line = parser_line(text, n);
        if (parser_is(line, "RESIDUE")) {
            parser_read_residue(line);
        } else if (parser_is(line, "CONECT")) {
            if (res_conect_curr)
                res_conect_add(res_conect_curr, parser_read_conect(line));
            else
                skipped = true;
        }
    }
    f.reset();
    if (skipped) printf("Skipping CONECT records before any RESIDUE record in %s\n", path.c_str());
    if (res_conect_curr)
        bond_data_add(bond_data, res_conect_curr);
    else
        printf("No residue template in %s, nothing added\n", path.c_str());
}

BondData *parse_parseConect(const char *dir) {
    res_conect_curr = nullptr;
    // The dictionary is one set: its files are read from the folder of the index found.
    const std::string relative = std::string(dir) + "/config";
    const DataPath config = data_path_find(relative);
    const std::string folder = config.path.substr(0, config.path.size() - strlen("/config"));
    ParserFile index = parser_open_or_exit(config.path.c_str(), "Cannot open config-file %s\n",
                                           config.missing ? relative.c_str() : nullptr);
    std::unique_ptr<ParserReader> reader(new ParserReader);
    parser_reader_start(reader.get(), index.get());
    char buffer[PARSER_LINE_BUFFER];
    int n = parser_read_line(reader.get(), buffer) > 0 ? parse_int(buffer) : 0;
    printf("Going to read %i conect records\n", n);
    // The list grows as files are added, so an absurd count on the first line costs no memory.
    BondData *bond_data = bond_data_new(n < PARSER_DICTIONARY_ROOM ? n : PARSER_DICTIONARY_ROOM);
    for (int i = 0; i < n; i++) {
        int length = parser_read_line(reader.get(), buffer);
        if (length == 0) {
            printf("Expected another line\n");
            fatal_exit(1);
        }
        PdbLine name = parser_line(buffer, length); // Without its CR and LF
        parser_read_conect_file(bond_data, folder + "/" + std::string(name.text, name.len));
    }
    return bond_data;
}
