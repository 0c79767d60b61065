// The bit buffer lives with the core runtime, since the renderer's vertex
// decoders read through it too.
#pragma once

#include "core/BitBuffer.h"
