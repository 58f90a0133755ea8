// The fuzz targets of the corpus program, by name: each is a parser's LLVMFuzzerTestOneInput
// under a name of its own, so that one program holds them all.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

extern const FuzzTarget kFuzzTargets[];
extern const size_t kFuzzTargetCount;
