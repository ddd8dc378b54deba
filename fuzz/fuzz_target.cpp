// fuzz_target: set-up and reporting of the libFuzzer targets.
#include "fuzz/fuzz_target.h"

#include <cstdio>
#include <cstdlib>

void fuzz_target_setup() {
    if (!freopen("/dev/null", "w", stdout)) abort();
}

void fuzz_target_report(const FuzzResult &result) {
    if (result.problem.empty()) return;
    fprintf(stderr, "molvane fuzz: broken invariant: %s (status %d)\n", result.problem.c_str(),
            result.status);
    abort();
}
