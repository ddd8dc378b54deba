/*
 * Tests the three nested levels of the bond dictionary. A BondData lists ResConect templates, one
 * per residue name, and each of those lists Conect entries that hold an atom name and the names of
 * its partners. Both lists are filled by appending and may outgrow the capacity they were created
 * with; templates are then looked up by name.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "model/bond_data.h"

TEST(Conect, HoldsItsNameAndZeroedPartnerSlots) {
    Conect *c = conect_new("CB", 3);
    EXPECT_STREQ(c->name, "CB");
    ASSERT_EQ(c->count, 3);
    for (int k = 0; k < 3; k++)
        for (int b = 0; b < CONECT_PARTNER_SIZE; b++)
            EXPECT_EQ(c->partners[k][b], '\0');
    // Writes to the last of the three slots; the text needs four bytes with its terminating zero.
    strcpy(c->partners[2], "HB3");
    EXPECT_STREQ(c->partners[2], "HB3");
}

TEST(Conect, WithoutPartnersStillHasABlock) {
    Conect *c = conect_new("ZN", 0);
    EXPECT_EQ(c->count, 0);
    // C lets an allocation of zero bytes return null, so a block must exist even when there are no
    // partners.
    EXPECT_NE(c->partners, nullptr);
}

TEST(Conect, LongNameKeepsItsTerminatingZero) {
    Conect *c = conect_new("ABCDEFGHIJ", 1);
    EXPECT_STREQ(c->name, "ABCDEFG");
}

TEST(ResConect, NameIsFourBytesTerminatedOnlyWhenShorter) {
    ResConect *ala = res_conect_new("ALA", 4);
    EXPECT_STREQ(ala->name, "ALA");
    EXPECT_EQ(ala->count, 0);
    ResConect *four = res_conect_new("ABCDE", 1);
    // Four characters fill the name and leave no room for a zero, so the length is given
    // explicitly; reading it as a C string would run past the field.
    EXPECT_EQ(std::string(four->name, RES_CONECT_NAME_SIZE), "ABCD");
}

TEST(ResConect, AppendsInOrderAndGrowsBeyondItsAnnouncedCount) {
    // Capacity 0 is the edge case: doubling alone would leave it at 0 for ever.
    for (int capacity : {0, 1, 2}) {
        ResConect *r = res_conect_new("LYS", capacity);
        Conect *entries[5];
        for (Conect *&e : entries) {
            e = conect_new("X", 0);
            res_conect_add(r, e);
        }
        ASSERT_EQ(r->count, 5) << "capacity " << capacity;
        EXPECT_GE(r->capacity, 5);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(r->conects[i], entries[i]);
    }
}

TEST(BondData, AppendsInOrderAndGrowsBeyondItsAnnouncedCount) {
    for (int capacity : {0, 1, 3}) {
        BondData *b = bond_data_new(capacity);
        EXPECT_EQ(b->count, 0);
        ResConect *templates[7];
        for (ResConect *&t : templates) {
            t = res_conect_new("GLY", 0);
            bond_data_add(b, t);
        }
        ASSERT_EQ(b->count, 7) << "capacity " << capacity;
        EXPECT_GE(b->capacity, 7);
        // Compares pointers: the list holds the very templates that were added, and growing must
        // not reorder them.
        for (int i = 0; i < 7; i++)
            EXPECT_EQ(b->residues[i], templates[i]);
    }
}

TEST(BondData, FindsTheFirstTemplateOfAName) {
    BondData *b = bond_data_new(3);
    ResConect *ala = res_conect_new("ALA", 0);
    ResConect *first_gly = res_conect_new("GLY", 0);
    ResConect *second_gly = res_conect_new("GLY", 0);
    bond_data_add(b, ala);
    bond_data_add(b, first_gly);
    bond_data_add(b, second_gly);
    EXPECT_EQ(bond_data_find_res(b, "ALA"), ala);
    EXPECT_EQ(bond_data_find_res(b, "GLY"), first_gly);
    EXPECT_EQ(bond_data_find_res(b, "LYS"), nullptr);
    // Neither a prefix nor an extension matches: AL ends where ALA has its third letter, and ALAN
    // has an N where the stored name has its zero.
    EXPECT_EQ(bond_data_find_res(b, "AL"), nullptr);
    EXPECT_EQ(bond_data_find_res(b, "ALAN"), nullptr);
    EXPECT_EQ(bond_data_find_res(b, ""), nullptr);
}

TEST(BondData, ComparesFourCharactersOfLongNames) {
    BondData *b = bond_data_new(1);
    ResConect *four = res_conect_new("ABCD", 0);
    bond_data_add(b, four);
    EXPECT_EQ(bond_data_find_res(b, "ABCD"), four);
    EXPECT_EQ(bond_data_find_res(b, "ABCDE"), four); // Only four bytes take part
    // The fourth byte decides: the zero that ends ABC against the stored D.
    EXPECT_EQ(bond_data_find_res(b, "ABC"), nullptr);
}

TEST(BondData, EmptyDictionaryFindsNothing) {
    BondData *b = bond_data_new(0);
    EXPECT_EQ(b->count, 0);
    EXPECT_EQ(bond_data_find_res(b, "ALA"), nullptr);
}
