#include "meta/MetaTypeRegistry.h"

#include "meta/ContainerDescriptions.h"
#include "meta/Handle.h"
#include "meta/MetaIntrinsics.h"
#include "meta/PropertySet.h"
#include "meta/RectDescription.h"
#include "meta/StringFilter.h"
#include "meta/UIDDescriptions.h"
#include "meta/ValueTypeDescriptions.h"

namespace {

constinit MetaTypeRegistration* spFirstRegistration = nullptr;

struct BuiltInStep {
    int32_t mStep;
    MetaTypeRegistration::Getter mpGetter;
};

template <class T>
constexpr BuiltInStep Step(int32_t step)
{
    return {step, &MetaClassDescriptionStore<T>::Get};
}

// The built-in types of the start-up order, in step order. The math types
// come with the operation groups (the animation operations register them).
// Map<int,String> is no type of the order: the property module converts it,
// so a stored value of it must be found by its name hash.
const BuiltInStep kBuiltInSteps[] = {
    Step<Vector3>(MetaStartupStep(6, 0)),
    Step<Quaternion>(MetaStartupStep(6, 1)),
    Step<Transform>(MetaStartupStep(6, 2)),
    Step<Color>(MetaStartupStep(6, 3)),
    Step<Polar>(MetaStartupStep(6, 4)),
    Step<Color>(MetaStartupStep(15)),
    Step<DCArray<bool>>(MetaStartupStep(22)),
    Step<DCArray<Color>>(MetaStartupStep(23)),
    Step<DCArray<DCArray<String>>>(MetaStartupStep(24)),
    Step<DCArray<float>>(MetaStartupStep(25)),
    Step<DCArray<Handle<PropertySet>>>(MetaStartupStep(30)),
    Step<DCArray<int>>(MetaStartupStep(35)),
    Step<DCArray<String>>(MetaStartupStep(36)),
    Step<DCArray<Vector3>>(MetaStartupStep(37)),
    Step<Map<String, bool>>(MetaStartupStep(85)),
    Step<Map<String, float>>(MetaStartupStep(86)),
    Step<Map<String, int>>(MetaStartupStep(87)),
    Step<Map<String, String>>(MetaStartupStep(88)),
    Step<Map<int, String>>(MetaStartupStep(88, 1)),
    Step<Map<Symbol, Symbol>>(MetaStartupStep(90)),
    Step<Map<String, DCArray<String>>>(MetaStartupStep(91)),
    Step<Map<String, Vector3>>(MetaStartupStep(92)),
    Step<Polar>(MetaStartupStep(97)),
    Step<Rect>(MetaStartupStep(103)),
    Step<Map<Symbol, Symbol>>(MetaStartupStep(104)),
    Step<Set<String>>(MetaStartupStep(105)),
    Step<StringFilter>(MetaStartupStep(109)),
    Step<Symbol>(MetaStartupStep(110)),
    Step<TRange<float>>(MetaStartupStep(112)),
    Step<UID::Generator>(MetaStartupStep(113)),
    Step<UID::Owner>(MetaStartupStep(114)),
    Step<Vector2>(MetaStartupStep(115)),
    Step<Vector3>(MetaStartupStep(116)),
    Step<PropertySet>(MetaResourceTypeStep(eMetaResource_PropertySet)),
    Step<Handle<PropertySet>>(MetaResourceHandleStep(eMetaResource_PropertySet)),
};

} // namespace

MetaTypeRegistration::MetaTypeRegistration(int32_t step, Getter getter) : mStep(step), mpGetter(getter)
{
    // Behind every registration of the same step: the order within a file
    // is kept.
    MetaTypeRegistration** link = &spFirstRegistration;
    while (*link != nullptr && (*link)->mStep <= step)
        link = &(*link)->mpNext;
    mpNext = *link;
    *link = this;
}

const MetaTypeRegistration* MetaTypeRegistration::GetFirst()
{
    return spFirstRegistration;
}

// The built-in list and the subsystems' list, merged by step; at equal steps
// the built-in type goes first.
void Meta::RegisterMetaTypes()
{
    RegisterIntrinsicGroups();
    const MetaTypeRegistration* registration = spFirstRegistration;
    for (const BuiltInStep& builtIn : kBuiltInSteps) {
        for (; registration != nullptr && registration->mStep < builtIn.mStep; registration = registration->mpNext)
            registration->mpGetter();
        builtIn.mpGetter();
    }
    for (; registration != nullptr; registration = registration->mpNext)
        registration->mpGetter();
}
