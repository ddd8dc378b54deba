// tile: writes a large structure file by tiling a real entry on a grid, for benchmarks.
// Each copy's chains get identifiers of their own while the 62 letters and digits last, then
// reuse them with residue numbers moved past the ones that identifier holds already, so chains
// and residues stay distinct and numbers keep to their four columns. A reused identifier joins
// its chains into one sequence, which adds one peptide bond where each joined chain begins.
// HELIX records are copied with the same renaming; a MASTER record closes the file.
#pragma once

#include <string>

// Tiles `input` copies_per_axis^3 times into `output`; returns the number of ATOM records
// written (with HETATM records too when with_hetatm), -1 when a file cannot be read or
// written, or -2 when the copies need residue numbers beyond four columns.
long tile_pdb(const std::string &input, int copies_per_axis, const std::string &output,
              bool with_hetatm = false);
// The same tiling written as mmCIF (_atom_site and _struct_conf), where chain names can be
// longer: copy k of chain D is chain "D<k+1>" ("D1" .. "D64"), residue numbers unchanged.
long tile_mmcif(const std::string &input, int copies_per_axis, const std::string &output);
