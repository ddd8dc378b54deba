// loader: the loading sequence of the viewer and its built-in fallback molecule.
// load_protein reads the structure file, the connectivity dictionary in "data" (run-time data,
// found as model/data_path.h says) and completes the bonds; mockup_protein builds seven carbon
// atoms and six bonds without finalising them.
// The structure file's format is told from its content, not its name: gzip data is
// decompressed (zlib) and told again, mmCIF goes to the mmCIF reader, anything else to the
// fixed-column reader, which reads a plain file from disk exactly as it always has.
// Needs no window or GL context; failures inside the readers end the process with their own
// messages and statuses, so a half-loaded molecule is never left behind.
#pragma once

#include "model/protein.h"

struct BondData;

extern Protein *prot;             // The molecule shown, set once by either function below
extern BondData *bdb;             // The dictionary read by load_protein
extern float mol_abstraction_max; // Abstraction levels: max_rank, or 100 for the fallback

enum LoaderFormat { LOADER_FIXED_COLUMN, LOADER_MMCIF, LOADER_GZIP };
constexpr int LOADER_SNIFF_BYTES = 4096; // The beginning of a file that tells its format
// Text the mmCIF and decompressing paths hold in memory at most; beyond, a line and status 1.
constexpr unsigned long LOADER_MAX_TEXT = 1ul << 30;

void load_protein(
    const char *path); // Read, bond and report a structure file; one line when no atom
LoaderFormat loader_detect_format(const char *bytes,
                                  unsigned long size); // From the first bytes of a file
Protein *loader_read_structure(const char *path); // The finalised protein of a file of any format
void mockup_protein(); // A centre atom bonded to six atoms along the axes
