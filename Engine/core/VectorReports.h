// The reports of invalid input that the vector functions limit per process.
#pragma once

// NormalToSpherical reports a NaN normal 50 times per process; this starts
// the count again (tests that run more than once in one process).
void ResetNormalToSphericalReports();
