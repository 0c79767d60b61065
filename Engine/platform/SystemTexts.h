// Texts that describe the system for the usage keys of the preferences: the
// operating system (from uname) and the processor (from /proc/cpuinfo). The
// graphics adapter's text comes from the render device. Each is empty when
// the information cannot be read.
#pragma once

#include "core/String.h"

namespace SystemTexts {
String DescribeOperatingSystem();
String DescribeProcessor();
// The processor's "model name" line of a cpuinfo text.
String ProcessorFromCpuInfo(const char* text);
} // namespace SystemTexts
