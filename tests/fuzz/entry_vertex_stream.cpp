// The fuzz target, its entry point under a name of its own.
#define LLVMFuzzerTestOneInput FuzzOne_vertex_stream
#include "fuzz/vertex_stream.cpp"
