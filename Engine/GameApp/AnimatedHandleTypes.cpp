// The resource handle types that animations key (a mesh, texture or sound
// track, a property set, a dialog graph...): each gets its create-mixer
// operation at its place among the resource types at start-up, so that the
// mixer exists before any animation plays. The resources that no subsystem
// registers by itself are registered here with their handles.
#include "GameApp/AnimatedHandleTypes.h"
#include "GameApp/SaveGameDescriptions.h"
#include "anim/ActorAgentMapper.h"
#include "anim/AnimOrChore.h"
#include "anim/Animation.h"
#include "anim/AnimationMixer.h"
#include "anim/ChoreDescriptions.h"
#include "anim/PhonemeTable.h"
#include "anim/StyleGuide.h"
#include "dialog/Dlg.h"
#include "dialog/RuleDescriptions.h"
#include "dialog/classic/DialogDescriptions.h"
#include "lang/LanguageDescriptions.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/PropertySet.h"
#include "platform/InputMapperDescription.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Font.h"
#include "render/Z4EffectBinary.h"
#include "render/Z4TextureDescriptions.h"
#include "scene/SceneDescriptions.h"
#include "scene/SkeletonDescriptions.h"
#include "scene/WalkBoxesDescriptions.h"
#include "sound/AudioData.h"
#include "sound/SoundData.h"
#include "sound/VoiceData.h"

namespace {

// Places in the resource list of the types first registered here.
enum : int32_t {
    kAnimOrChoreIndex = 2,
    kBlendModeIndex = 4,
    kDlgIndex = 9,
    kRuleIndex = 16,
    kRulesIndex = 17,
};

} // namespace

#define META_REGISTER_ANIMATED_HANDLE(index, R)                                                        \
    static const MetaTypeRegistration META_REGISTRATION_CONCAT(sAnimatedHandle, __LINE__)( \
        MetaResourceHandleStep(index), &AnimationMixerDetail::AnimatedHandleDescription<R>)

// Arrays of animated handles that property sets hold.
META_DEFINE_CONTAINER(DCArray<Handle<AnimOrChore>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(26), DCArray<Handle<AnimOrChore>>);

META_REGISTER_ANIMATED_HANDLE(eMetaResource_ActorAgentMapper, ActorAgentMapper);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_Animation, Animation);
META_REGISTER_ANIMATED_HANDLE(kAnimOrChoreIndex, AnimOrChore);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_AudioData, AudioData);
META_REGISTER_ANIMATED_HANDLE(kBlendModeIndex, BlendMode);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_SoundData, SoundData);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_Chore, Chore);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_D3DMesh, D3DMesh);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_DialogResource, DialogResource);
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(kDlgIndex), Dlg);
META_REGISTER_ANIMATED_HANDLE(kDlgIndex, Dlg);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_Font, Font);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_InputMapper, InputMapper);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_LanguageDatabase, LanguageDatabase);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_LanguageResource, LanguageResource);
META_REGISTER_ANIMATED_HANDLE(14, PhonemeTable);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_PropertySet, PropertySet);
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(kRuleIndex), Rule);
META_REGISTER_ANIMATED_HANDLE(kRuleIndex, Rule);
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(kRulesIndex), Rules);
META_REGISTER_ANIMATED_HANDLE(kRulesIndex, Rules);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_SaveGame, SaveGame);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_Scene, Scene);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_Skeleton, Skeleton);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_StyleGuide, StyleGuide);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_StyleGuideRef, StyleGuideRef);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_Z4EffectBinary, Z4EffectBinary);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_Z4Texture, Z4Texture);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_VoiceData, VoiceData);
META_REGISTER_ANIMATED_HANDLE(eMetaResource_WalkBoxes, WalkBoxes);

void AnimatedHandleTypes::Link() {}
