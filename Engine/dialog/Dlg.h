// The dialog graph resource ("dlog"). Until the dialog graphs are built it is
// an empty stand-in, described by name and extension only, so that handles to
// graphs (the graph whose language database holds a line, a keyframed graph
// track) can be named, stored and compared.
#pragma once

#include "meta/MetaDescribe.h"

class Dlg {};

META_CLASS_NAME(Dlg);
META_DECLARE_BUILDER(Dlg);
