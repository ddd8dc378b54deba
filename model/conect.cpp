// conect: allocation of one template atom with its block of partner slots.
#include "model/conect.h"

#include <cstdlib>
#include <cstring>

#include "model/fatal.h"

Conect *conect_new(const char *name, int n) {
    Conect *c = (Conect *)calloc(1, sizeof(Conect));
    if (!c) fatal_exit(1);
    strncpy(c->name, name, CONECT_NAME_SIZE - 1); // Zero-filled: the last byte stays the end
    if (n < 0) n = 0;
    // One slot at least, so that an atom without partners still has a valid block.
    c->partners = (char(*)[CONECT_PARTNER_SIZE])calloc(n > 0 ? (size_t)n : 1, CONECT_PARTNER_SIZE);
    if (!c->partners) fatal_exit(1);
    c->count = n;
    return c;
}
