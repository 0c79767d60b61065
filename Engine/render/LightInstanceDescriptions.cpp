/*
 * Fills the reflection description of LightInstance with a chosen part of its members, the agent
 * pointer first.
 */
#include "render/LightInstanceDescriptions.h"

#include "meta/MetaDefaults.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/RenderEnumTypes.h"

META_DEFINE_BUILDER(LightInstance)
{
    MetaMemberList members(description);
    // The agent pointer counts no references (agents belong to their scene).
    static MetaMemberDescription sAgent;
    // Added by hand because the plain Agent pointer is described under another type, Ptr<PtrBase>;
    // the member record is static so that it outlives this call.
    members.Add<Ptr<PtrBase>>(sAgent, "mpAgent", MetaMemberOffset(&LightInstance::mpAgent), 0);
    META_MEMBER(members, LightInstance, mColor, 0);
    META_MEMBER(members, LightInstance, mIntensity, 0);
    META_MEMBER(members, LightInstance, mMaxDistance, 0);
    META_MEMBER(members, LightInstance, mDimmer, 0);
    META_MEMBER(members, LightInstance, mColorCorrection, 0);
    META_MEMBER(members, LightInstance, mLightType, 0);
    META_MEMBER(members, LightInstance, mGroups, 0);
    META_MEMBER(members, LightInstance, mbDynamicOnLightMap, 0);
}
