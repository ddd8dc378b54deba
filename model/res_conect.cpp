// res_conect: a residue template's list of Conect entries, growing by doubling.
#include "model/res_conect.h"

#include <cstdlib>
#include <cstring>

#include "model/fatal.h"

ResConect *res_conect_new(const char *name, int capacity) {
    ResConect *r = (ResConect *)fatal_calloc(1, sizeof(ResConect), "a residue template");
    // Four bytes exactly: a four-character name is not zero-terminated, as lookups expect.
    memcpy(r->name, name, strnlen(name, RES_CONECT_NAME_SIZE));
    r->capacity = capacity > 0 ? capacity : 0;
    r->conects = (Conect **)fatal_calloc((size_t)r->capacity, sizeof(Conect *),
                                         "a residue template's entries");
    return r;
}

void res_conect_add(ResConect *r, Conect *conect) {
    r->conects = fatal_grow(r->conects, r->count, &r->capacity, 1, "a residue template's entries");
    r->conects[r->count++] = conect;
}
