// loader: the loading sequence of the viewer and its built-in fallback molecule.
// load_protein reads the structure file, the connectivity dictionary in "data" (run-time data,
// found as model/data_path.h says) and completes the bonds; mockup_protein builds seven carbon
// atoms and six bonds without finalising them.
// Needs no window or GL context; failures inside the readers end the process with their own
// messages and statuses, so a half-loaded molecule is never left behind.
#pragma once

#include "model/protein.h"

struct BondData;

extern Protein *prot;             // The molecule shown, set once by either function below
extern BondData *bdb;             // The dictionary read by load_protein
extern float mol_abstraction_max; // Abstraction levels: max_rank, or 100 for the fallback

void load_protein(const char *path); // Read, bond and report a structure file
void mockup_protein();               // A centre atom bonded to six atoms along the axes
