// Helpers shared by the container tests: a console capture, a wrapper that
// counts IteratorNext calls of any reflected container, and a stand-in for the
// reflection layer's key texts.
#pragma once

#include "core/Console.h"
#include "core/ContainerInterface.h"
#include "core/MetaClassDescriptionFwd.h"
#include "core/String.h"
#include "support/ConsoleCapture.h"

#include <string>
#include <vector>

namespace ContainerTest {

class ConsoleCapture : public ConsoleCaptureBase {
public:
    std::vector<std::string> Lines() const { return Texts(); }
};

struct NextCounter {
    virtual ~NextCounter() = default;
    int mNextCalls = 0;
};

template <class C>
class Probe : public C, public NextCounter {
public:
    bool IteratorNext(void* cursor) override
    {
        ++mNextCalls;
        return C::IteratorNext(cursor);
    }
};

// Core tests do not link the reflection layer, so maps have no key texts. While
// this lives it stands in for it: String, int and float get descriptions (tags,
// never dereferenced) and requests of their eMetaOpToString answer the text.
class KeyTextStandIn {
public:
    KeyTextStandIn()
    {
        MetaClassDescriptionHook<String>::spGetter = &StringType;
        MetaClassDescriptionHook<int>::spGetter = &IntType;
        MetaClassDescriptionHook<float>::spGetter = &FloatType;
        MetaOperationHook::spRequest = &Request;
    }
    ~KeyTextStandIn()
    {
        MetaClassDescriptionHook<String>::spGetter = mpPrevious[0];
        MetaClassDescriptionHook<int>::spGetter = mpPrevious[1];
        MetaClassDescriptionHook<float>::spGetter = mpPrevious[2];
        MetaOperationHook::spRequest = mpPreviousRequest;
    }
    KeyTextStandIn(const KeyTextStandIn&) = delete;
    KeyTextStandIn& operator=(const KeyTextStandIn&) = delete;

private:
    static MetaClassDescription* Tag(int i)
    {
        static char sTags[3];
        return reinterpret_cast<MetaClassDescription*>(&sTags[i]);
    }
    static MetaClassDescription* StringType() { return Tag(0); }
    static MetaClassDescription* IntType() { return Tag(1); }
    static MetaClassDescription* FloatType() { return Tag(2); }

    static bool Request(void* object, MetaClassDescription* type, int32_t id, void* userData)
    {
        if (id != eCoreMetaOpToString)
            return false;
        String& text = *static_cast<String*>(userData);
        if (type == StringType())
            text = *static_cast<const String*>(object);
        else if (type == IntType())
            text = String(*static_cast<const int*>(object));
        else if (type == FloatType())
            text = String(*static_cast<const float*>(object));
        else
            return false;
        return true;
    }

    MetaClassDescriptionGetter mpPrevious[3] = {MetaClassDescriptionHook<String>::spGetter,
                                                MetaClassDescriptionHook<int>::spGetter,
                                                MetaClassDescriptionHook<float>::spGetter};
    MetaOperationRequest mpPreviousRequest = MetaOperationHook::spRequest;
};

} // namespace ContainerTest
