#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the real structures and the dictionary.

fuzz/corpus/pdb/: pieces of tests/data/*.pdb of a few kilobytes, each a run of one chain's
ATOM records (with the ANISOU and HETATM records between them) together with the HELIX records
of that chain and the file's MASTER record, plus the bad-input fixtures of tests/data/bad/.
fuzz/corpus/conect/: dictionary inputs as fuzz_conect_input splits them: an index file, a line
"--", a dictionary file of data/, a line "--", another one; also the bad-input dictionaries of tests/data/bad/dictionary/.
Run from the repository root; the output is committed, so run it only to change the seeds.
"""
import os
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
PIECE_RECORDS = 30  # ATOM records per piece: a few kilobytes


def structure_pieces(path):
    lines = path.read_bytes().splitlines(keepends=True)
    master = [l for l in lines if l.startswith(b"MASTER")]
    helices = [l for l in lines if l.startswith(b"HELIX")]
    body = [l for l in lines if l[:6] in (b"ATOM  ", b"HETATM", b"ANISOU", b"TER   ")]
    chains = []
    for l in body:
        if l.startswith(b"ATOM") and l[21:22] not in chains:
            chains.append(l[21:22])
    for chain in chains:
        first = next(i for i, l in enumerate(body) if l.startswith(b"ATOM") and l[21:22] == chain)
        piece, atoms = [], 0
        for l in body[first:]:
            if l.startswith(b"ATOM"):
                if atoms == PIECE_RECORDS:
                    break
                atoms += 1
            piece.append(l)
        own = [h for h in helices if h[19:20] == chain]
        yield chain.decode().strip() or "blank", own + piece + master + [b"END\n"]


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def pdb_seeds():
    out = ROOT / "fuzz/corpus/pdb"
    for structure in sorted((ROOT / "tests/data").glob("*.pdb")):
        for chain, piece in structure_pieces(structure):
            write(out / f"{structure.stem}_{chain}.pdb", b"".join(piece))
    for fixture in sorted((ROOT / "tests/data/bad").glob("*.pdb")):
        if fixture.stat().st_size <= 8192:
            write(out / f"bad_{fixture.name}", fixture.read_bytes())


CONECT_PAIRS = [("ALA", "GLY"), ("LYS", "PRO"), ("TRP", "HOH"), ("MSE", "SEP"), ("NAG", "CA"),
                ("HEM", None), ("DA", "U")]


def conect_seeds():
    out = ROOT / "fuzz/corpus/conect"
    data = ROOT / "data"
    for first, second in CONECT_PAIRS:
        names = ["A"] + (["B"] if second else [])
        text = f"{len(names)}\n" + "".join(n + "\n" for n in names)
        parts = [text.encode(), (data / f"{first}.conect").read_bytes()]
        if second:
            parts.append((data / f"{second}.conect").read_bytes())
        write(out / f"{first}_{second or 'alone'}", b"--\n".join(parts))
    # The odd shapes the reader has rules for: CONECT before RESIDUE, two RESIDUE records, more
    # CONECT records than announced, a partner count that is no digit, a file with no template.
    odd = (b"2\nA\nB\n--\n"
           b"CONECT      N      1 CA\n"
           b"RESIDUE   ALA       1\n"
           b"CONECT      N      1 CA\nCONECT      CA     2 N    C\nCONECT      C      x CA\n"
           b"RESIDUE   GLY       1\nCONECT      N      1 CA\n"
           b"--\nREMARK    nothing here\n")
    write(out / "odd_records", odd)
    # The bad-input dictionaries of the tests, their files renamed A and B.
    for case in sorted((ROOT / "tests/data/bad/dictionary").glob("*/data")):
        lines = (case / "config").read_text().splitlines()
        names = lines[1:3]
        config = "\n".join([lines[0]] + ["AB"[i] for i in range(len(names))] + lines[3:]) + "\n"
        parts = [config.encode()] + [(case / n).read_bytes() for n in names if (case / n).exists()]
        write(out / f"bad_{case.parent.name}", b"--\n".join(parts))


if __name__ == "__main__":
    os.chdir(ROOT)
    pdb_seeds()
    conect_seeds()
