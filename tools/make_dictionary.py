#!/usr/bin/env python3
"""make_dictionary: writes the connectivity dictionary data/ from the Chemical Component Dictionary.

Reads the wwPDB bond table that Debian's pymol-data ships (chem_comp_bond-top100.cif, the 100
most frequent components) and writes data/config plus one file <NAME>.conect per component, in
the RESIDUE / CONECT columns that parse_parseConect reads. Entries run breadth-first from N, CA
and C (or from the first atom when a component has none of them), so that the rank walk of bond
completion gives every atom its bond distance from the backbone; every bond is listed under both
of its atoms, and an atom with more than 9 partners is split over several entries. Hydrogens of
a group on one heavy atom also get their old (PDB format 2.3) names, "HB2", "HB3" as "1HB",
"2HB", so that files in either naming find their hydrogens. Only the standard library is used;
pymol-data is needed to rerun this tool, never to run the viewer. The names that simulation
packages give to protonation states of standard residues (HIE, HID, HIP, CYX, ASH, GLH, LYN) are
written as aliases: files of their own holding the standard residue's template under their name.

Run from the repository root (or `make dictionary`):
    python3 tools/make_dictionary.py [bond-table.cif] [output-directory]
"""
import collections
import os
import re
import sys

DEFAULT_SOURCE = "/usr/share/pymol/data/chem_comp_bond-top100.cif"
DEFAULT_OUTPUT = "data"
BACKBONE = ("N", "CA", "C")
MAX_PARTNERS = 9  # The partner count is one column wide
NAME_WIDTH = 4  # Atom and residue name fields are four columns wide
# Simulation packages' residue names -> the component whose template they take.
ALIASES = (
    ("HIE", "HIS"),
    ("HID", "HIS"),
    ("HIP", "HIS"),
    ("CYX", "CYS"),
    ("ASH", "ASP"),
    ("GLH", "GLU"),
    ("LYN", "LYS"),
)

# A CIF value: quoted (a quote closes only before blank space) or a run of non-blanks.
CIF_TOKEN = re.compile(r"'(.*?)'(?=\s|$)|\"(.*?)\"(?=\s|$)|(\S+)")


def cif_tokens(line):
    return [next(g for g in m.groups() if g is not None) for m in CIF_TOKEN.finditer(line)]


def read_components(path):
    """Component name -> list of bonds (atom, atom) in file order; bondless components too."""
    components = collections.OrderedDict()
    columns = []
    with open(path, encoding="ascii") as f:
        for line in f:
            if line.startswith("_chem_comp_bond."):
                columns.append(line.strip())
            elif line.startswith("data_") and "_chem_comp_atom.comp_id" in line:
                components.setdefault(cif_tokens(line)[-1], [])  # A component without bonds
            elif columns and line.strip() and not line.startswith(("#", "_", "loop_", "data_")):
                row = dict(zip(columns, cif_tokens(line)))
                bonds = components.setdefault(row["_chem_comp_bond.comp_id"], [])
                bonds.append((row["_chem_comp_bond.atom_id_1"], row["_chem_comp_bond.atom_id_2"]))
    return components


def neighbours_of(bonds):
    """Atom -> partners in bond order; atoms in order of first appearance."""
    neighbours = collections.OrderedDict()
    for a, b in bonds:
        neighbours.setdefault(a, []).append(b)
        neighbours.setdefault(b, []).append(a)
    return neighbours


def add_old_hydrogen_names(neighbours):
    """Gives a heavy atom's hydrogens named base + digit the old names digit + base."""
    for heavy, partners in list(neighbours.items()):
        group = [p for p in partners if p.startswith("H") and len(neighbours[p]) == 1]
        bases = {h[:-1] for h in group}
        if len(group) < 2 or len(bases) != 1 or not all(h[-1].isdigit() for h in group):
            continue
        base = bases.pop()
        for i, h in enumerate(sorted(group), start=1):
            old = f"{i}{base}"
            if len(old) > NAME_WIDTH or old in neighbours:
                continue
            partners.insert(partners.index(h) + 1, old)
            neighbours[old] = [heavy]


def breadth_first(neighbours):
    """Atoms from the backbone outwards; parts not reached start again at their first atom."""
    seeds = [a for a in BACKBONE if a in neighbours] or list(neighbours)[:1]
    order, seen = [], set(seeds)
    queue = collections.deque(seeds)
    remaining = iter(neighbours)
    while queue:
        atom = queue.popleft()
        order.append(atom)
        for p in neighbours[atom]:
            if p not in seen:
                seen.add(p)
                queue.append(p)
        if not queue:
            rest = next((a for a in remaining if a not in seen), None)
            if rest is not None:
                seen.add(rest)
                queue.append(rest)
    return order


def check_name(name, what):
    if not 0 < len(name) <= NAME_WIDTH or " " in name:
        sys.exit(f"make_dictionary: {what} name {name!r} does not fit {NAME_WIDTH} columns")


def conect_lines(neighbours):
    lines = []
    for atom in breadth_first(neighbours):
        check_name(atom, "atom")
        partners = neighbours[atom]
        for first in range(0, len(partners), MAX_PARTNERS):
            chunk = partners[first : first + MAX_PARTNERS]
            # Columns: atom 13-16, count 20, partner k at 22 + 5k to 25 + 5k.
            fields = "".join(f"{p:<{NAME_WIDTH}} " for p in chunk)
            lines.append(f"CONECT      {atom:<{NAME_WIDTH}}   {len(chunk)} {fields}".rstrip())
    return lines


def write_template(out_dir, name, origin, conects):
    file_name = f"{name}.conect"
    with open(os.path.join(out_dir, file_name), "w", encoding="ascii") as f:
        f.write(f"REMARK    {origin} by tools/make_dictionary.py\n")
        f.write(f"RESIDUE   {name:<{NAME_WIDTH}}   {len(conects):4d}\n")
        f.writelines(line + "\n" for line in conects)
    return file_name


def write_dictionary(components, source, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    names = []
    templates = {}
    for comp, bonds in components.items():
        check_name(comp, "residue")
        neighbours = neighbours_of(bonds)
        add_old_hydrogen_names(neighbours)
        templates[comp] = conect_lines(neighbours)
        origin = f"{comp} from {os.path.basename(source)}"
        names.append(write_template(out_dir, comp, origin, templates[comp]))
    for alias, comp in ALIASES:
        if alias in templates or comp not in templates:
            continue
        origin = f"{alias}: {comp} from {os.path.basename(source)}"
        names.append(write_template(out_dir, alias, origin, templates[comp]))
    with open(os.path.join(out_dir, "config"), "w", encoding="ascii") as f:
        f.write(f"{len(names)}\n")
        f.writelines(name + "\n" for name in names)
    print(f"make_dictionary: {len(names)} residue templates written to {out_dir}/")


def main(argv):
    source = argv[1] if len(argv) > 1 else DEFAULT_SOURCE
    out_dir = argv[2] if len(argv) > 2 else DEFAULT_OUTPUT
    if not os.path.exists(source):
        sys.exit(f"make_dictionary: {source} is missing (apt-get install pymol-data)")
    write_dictionary(read_components(source), source, out_dir)


if __name__ == "__main__":
    main(sys.argv)
