/*
 * Lets a true condition pass silently; otherwise prints first, because abort() never returns.
 */
#include "tests/fuzz/fuzz_check.h"

#include <stdio.h>
#include <stdlib.h>

namespace vdfuzz {

void Checker::operator()(bool holds, const char* what) const {
    if (!holds) {
        fprintf(stderr, "%s: %s\n", target_, what);
        abort();
    }
}

}  // namespace vdfuzz
