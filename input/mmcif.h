// mmcif: reader of mmCIF (PDBx) structure files, on gemmi's CIF syntax; the only file of the
// program that includes gemmi, whose headers take long to compile.
// Fills the same model as the fixed-column reader: the _atom_site rows of the first model
// (ATOM rows; HETATM rows are skipped, as the fixed-column reader skips HETATM records), chains
// by author name, residue numbers with insertion codes, helices from _struct_conf and the sheet
// count from _struct_sheet_range. Reads text already in memory; decompression is the loader's.
// Input it cannot use (a syntax error, no _atom_site, a missing column, text in a coordinate)
// ends the process with status 1 after one line that names the file and the problem.
#pragma once

#include <cstddef>

#include "model/protein.h"

Protein *mmcif_parse(const char *path, const char *text,
                     size_t size); // Read, finalise and return the protein of an mmCIF text
