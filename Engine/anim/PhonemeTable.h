// The phoneme table resource ("ptable"): which facial animation lip sync
// plays for each phoneme. Until lip sync is built it is an empty stand-in,
// described by name and extension only, so that handles to tables (a
// keyframed table track) can be named, stored and compared.
#pragma once

#include "meta/MetaDescribe.h"

class PhonemeTable {};

META_CLASS_NAME(PhonemeTable);
META_DECLARE_BUILDER(PhonemeTable);
