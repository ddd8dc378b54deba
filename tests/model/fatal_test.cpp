#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "model/fatal.h"

// A list whose next size no longer fits an int is refused with the out-of-memory line and its
// status, naming the bytes it would have taken, instead of wrapping to a negative count; one
// step below the limit still grows.
TEST(Fatal, GrowthPastAnIntIsRefusedWithTheOutOfMemoryLine) {
    struct Case {
        int capacity, needed;
        const char *line; // Empty: the growth fits
    };
    const Case cases[] = {
        {1 << 30, 1 << 30, "^Out of memory: the bond list \\(17179869184 bytes\\)\n$"},
        {64, INT_MAX, "^Out of memory: the bond list \\(17179869184 bytes\\)\n$"},
        {(1 << 30) - 1, (1 << 30) - 1, ""},
        {64, INT_MAX - 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.capacity) + " " + std::to_string(c.needed));
        if (*c.line) {
            EXPECT_EXIT(fatal_grown_capacity(c.capacity, c.needed, 1, 8, "the bond list"),
                        testing::ExitedWithCode(FATAL_OUT_OF_MEMORY), c.line);
        } else {
            int grown = fatal_grown_capacity(c.capacity, c.needed, 1, 8, "the bond list");
            EXPECT_GT(grown, c.needed);
            EXPECT_GE(grown, c.capacity);
        }
    }
}

// Records follow one another in a block; once a harness has freed the blocks made for an input
// (fatal_records_forget), the next record comes from a block of its own, never from the rest
// of the old one (the fuzz targets wrote the next input's atoms into freed memory).
TEST(Fatal, RecordsAfterForgettingComeFromANewBlock) {
    FatalRecords records = {};
    auto *first = static_cast<unsigned char *>(fatal_record(&records, 16, "a record"));
    auto *second = static_cast<unsigned char *>(fatal_record(&records, 16, "a record"));
    EXPECT_EQ(second, first + 16);
    fatal_records_forget();
    auto *after = static_cast<unsigned char *>(fatal_record(&records, 16, "a record"));
    EXPECT_TRUE(after + 16 <= first || after >= first + records.block * 16)
        << "inside the block made before";
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(after[i], 0);
}
