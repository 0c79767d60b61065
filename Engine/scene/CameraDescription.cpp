#include "meta/ContainerDescriptions.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Camera.h"

// A camera as a typed object of its agent's node: the settings that scripts
// and the object-state checksum see, in this order (not the field order); no
// operations of its own. Described on first use.
META_DEFINE_BUILDER(Camera)
{
    description.mpVTable = MetaObjectFunctions<Camera>::Table();
    MetaMemberList members(description);
    static MetaMemberDescription sAgent;
    members.Add<Ptr<PtrBase>>(sAgent, "mpAgent", MetaMemberOffset<Camera, Ptr<Agent>>(&Camera::mpAgent), 0);
    META_MEMBER(members, Camera, mHFOV, 0);
    META_MEMBER(members, Camera, mNearClip, 0);
    META_MEMBER(members, Camera, mFarClip, 0);
    META_MEMBER(members, Camera, mDOFNear, 0);
    META_MEMBER(members, Camera, mDOFFar, 0);
    META_MEMBER(members, Camera, mDOFNearRamp, 0);
    META_MEMBER(members, Camera, mDOFFarRamp, 0);
    META_MEMBER(members, Camera, mbDOFEnabled, 0);
    META_MEMBER(members, Camera, mFXColorActive, 0);
    META_MEMBER(members, Camera, mFXColor, 0);
    META_MEMBER(members, Camera, mFXColorOpacity, 0);
    META_MEMBER(members, Camera, mFXLevelsActive, 0);
    META_MEMBER(members, Camera, mFXLevelsBlack, 0);
    META_MEMBER(members, Camera, mFXLevelsWhite, 0);
    META_MEMBER(members, Camera, mFXLevelsIntensity, 0);
    META_MEMBER(members, Camera, mFXRadialBlurActive, 0);
    META_MEMBER(members, Camera, mFXRadialBlurInnerRadius, 0);
    META_MEMBER(members, Camera, mFXRadialBlurOuterRadius, 0);
    META_MEMBER(members, Camera, mFXRadialBlurIntensity, 0);
    META_MEMBER(members, Camera, mFXRadialBlurTint, 0);
    META_MEMBER(members, Camera, mFXRadialBlurTintIntensity, 0);
    META_MEMBER(members, Camera, mFXRadialBlurScale, 0);
}
