// parser: reader of Protein Data Bank fixed-column structure files.
// Two sequential passes: the first sizes the protein (MASTER record, or counts of the records
// when it is missing or saturated), the second stores ATOM and HELIX records of the first model.
// Bonds are not read from the file. An unopenable path ends the process with status 1.
// parse_parseConect reads the connectivity dictionary (an index file `<dir>/config` and the
// dictionary files it lists) with the same line buffer and field rules. A relative `<dir>` is
// run-time data: the index is looked for as model/data_path.h says, and the files it lists are
// read from the folder where it was found.
#pragma once

#include "model/bond_data.h"
#include "model/protein.h"

constexpr int PARSER_LINE_BUFFER = 82; // Each read takes at most 81 characters

extern Protein *parser_prot;       // The protein being built, and after reading the one returned
extern ResConect *res_conect_curr; // The dictionary template begun last (RESIDUE record)

Protein *parser_parsePDB(const char *path); // Read, finalise and return the protein of a file
Protein *parser_parse_text(const char *text,
                           unsigned long size); // The same for a file's text in memory
char *strip(char *text);                        // Skips leading blanks
char *strip2(char *text);            // Skips leading blanks, ends the text at the next blank
int parse_int(const char *text);     // Base 10, leading blanks and sign; 0 when empty
float parse_real(const char *field); // Eight-column coordinate "IIII.FFF" as I +/- F/1000
BondData *parse_parseConect(const char *dir); // The dictionary of `<dir>/config`; ends on failure
