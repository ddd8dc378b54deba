// fatal: process end for unusable input, with a hook for test and fuzz harnesses.
#include "model/fatal.h"

#include <cstdio>
#include <cstdlib>

static FatalHook fatal_hook = nullptr;

void fatal_set_hook(FatalHook hook) { fatal_hook = hook; }

void fatal_exit(int status) {
    if (fatal_hook) fatal_hook(status);
    // A hook that returns has not unwound: the process still has to end here.
    fflush(stdout);
    exit(status);
}
