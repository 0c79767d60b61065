// The dialog run that plays a line, on the line's controller under the name
// "dialog_instance". The classic dialog system knows it as
// DialogInstance::InstanceID; it lives here because subtitles read it.
#pragma once

#include <cstdint>

struct DialogInstanceID {
    int32_t mID = -1;
};
