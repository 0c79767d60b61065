// The fuzz target, its entry point under a name of its own.
#define LLVMFuzzerTestOneInput FuzzOne_mesh_read
#include "fuzz/mesh_read.cpp"
