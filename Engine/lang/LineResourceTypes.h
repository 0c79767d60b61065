// The resources a language line names: its lip-sync animation and its voice,
// and the dialog graph whose language database holds lines. None is loaded
// by the language code; they are described by their own subsystems. What the
// language code asks of a dialog graph goes through LangEngine.
#pragma once

#include "anim/Animation.h"
#include "dialog/Dlg.h"
#include "sound/SoundData.h"
