// The resources a language line names: its lip-sync animation and its voice,
// and the dialog graph whose language database holds lines. None is loaded
// by the language code; until their own subsystems build them they are
// empty stand-ins, described by name and extension only, so that handles to
// them can be named, stored and compared. What the language code asks of a
// dialog graph goes through LangEngine.
#pragma once

#include "anim/Animation.h"
#include "meta/MetaDescribe.h"

class SoundData {};
class Dlg {};

META_CLASS_NAME(SoundData);
META_CLASS_NAME(Dlg);
META_DECLARE_BUILDER(SoundData);
META_DECLARE_BUILDER(Dlg);
