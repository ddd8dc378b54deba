// conect: one atom of a residue template and the names of the atoms bonded to it.
// Part of the connectivity dictionary (see bond_data.h). The partner names live in one block of
// 5-byte slots (4 characters and a terminating zero).
#pragma once

constexpr int CONECT_NAME_SIZE = 8;    // Bytes of an atom name
constexpr int CONECT_PARTNER_SIZE = 5; // Bytes of one partner slot

struct Conect {
    char name[CONECT_NAME_SIZE];           // Atom name, zero-terminated
    char (*partners)[CONECT_PARTNER_SIZE]; // `count` partner names, one block
    int count;
};

Conect *conect_new(const char *name, int n); // Zero-filled, n partner slots, count = n
