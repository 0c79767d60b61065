// The dialog graph resource ("dlog"), as the layers below the graph library
// see it: handles to graphs (the graph whose language database holds a line,
// a keyframed graph track) are named, stored and compared here, with the
// class incomplete. The class and the rest of its description come from the
// graph library (dialog/graph/DlgGraph.h), which completes the description
// when it is linked into the program.
#pragma once

#include "meta/MetaDescribe.h"

class Dlg;

META_CLASS_NAME(Dlg);
META_DECLARE_BUILDER(Dlg);

struct DlgDescription {
    // Set by the graph library before the program's entry point; it also
    // gives the class size.
    static inline void (*spComplete)(MetaClassDescription& description) = nullptr;
};

// The getter of the common store without the class size, which only the
// graph library knows.
template <>
struct MetaClassDescriptionStore<Dlg> {
    static inline constinit MetaClassDescription sDescription{};

    static MetaClassDescription* Get()
    {
        static_cast<void>(&sHookInstalled);
        MetaClassDescriptionHook<Dlg>::spGetter = &Get;
        MetaOperationHook::spRequest = &MetaPerformRequestedOperation;
        if (!sDescription.IsInitialized()) {
            sDescription.Initialize(MetaTypeName<Dlg>::kName.mText);
            MetaClassDescriptionBuilder<Dlg>::Build(sDescription);
        }
        return &sDescription;
    }

    static inline const bool sHookInstalled = (MetaClassDescriptionHook<Dlg>::spGetter = &Get, true);
};
