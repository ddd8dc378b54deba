// conect: allocation of one template atom with its block of partner slots.
#include "model/conect.h"

#include <cstdlib>
#include <cstring>

#include "model/fatal.h"

Conect *conect_new(const char *name, int n) {
    Conect *c = (Conect *)fatal_calloc(1, sizeof(Conect), "a dictionary entry");
    strncpy(c->name, name, CONECT_NAME_SIZE - 1); // Zero-filled: the last byte stays the end
    if (n < 0) n = 0;
    // One slot at least, so that an atom without partners still has a valid block.
    c->partners = (char(*)[CONECT_PARTNER_SIZE])fatal_calloc(
        n > 0 ? (size_t)n : 1, CONECT_PARTNER_SIZE, "a dictionary entry's partners");
    c->count = n;
    return c;
}
