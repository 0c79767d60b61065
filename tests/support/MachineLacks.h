// Test support: the one way a case skips. A case skips only when the machine
// lacks what it needs (a tool, a locale, a device, a display), and says what:
// its reason starts "machine lacks: ". The test command lists every skipped
// case and fails on a skip whose reason does not start so.
#pragma once

#include <gtest/gtest.h>

#define SKIP_MACHINE_LACKS(what) GTEST_SKIP() << "machine lacks: " << what
