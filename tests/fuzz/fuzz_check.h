#pragma once
// What every fuzz target shares: a broken promise stops the run at once with its reason, so
// libFuzzer keeps the input that broke it.
#include <cstdio>
#include <cstdlib>

namespace qcf::fuzz {

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) broken(what);
}

}  // namespace qcf::fuzz
