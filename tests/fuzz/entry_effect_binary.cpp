// The fuzz target, its entry point under a name of its own.
#define LLVMFuzzerTestOneInput FuzzOne_effect_binary
#include "fuzz/effect_binary.cpp"
