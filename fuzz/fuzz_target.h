// fuzz_target: what both libFuzzer targets share around the harness.
// Console output of the readers goes to /dev/null (writing it would cost more than the
// reading); a broken invariant is reported on standard error and aborts, which libFuzzer
// records as a finding with its input.
#pragma once

#include "fuzz/fuzz_harness.h"

void fuzz_target_setup();                          // Silences standard output
void fuzz_target_report(const FuzzResult &result); // Aborts on a broken invariant
