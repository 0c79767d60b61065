// The names the animation agent modules (skeleton, lip sync, procedural
// look-at, inverse kinematics) give their property keys and fixed values,
// built once before the entry point. Each module has constants of its own;
// equal texts give equal Symbols. The phonemes' index table is
// PhonemeNameOfIndex (anim/CompressedKeyStreams.h).
#pragma once

#include "core/String.h"
#include "core/Symbol.h"

namespace AnimationModuleNames {

// Lip sync.
extern const Symbol kPhoneme;          // "Phoneme": a PhonemeKey
extern const Symbol kPhonemeOverride;  // "Phoneme Override": a PhonemeKey
extern const Symbol kPhonemeTable;     // "Phoneme Table": a Handle<PhonemeTable>
extern const Symbol kPhonemeEnable;    // "Phoneme Enable": a bool

// Skeleton.
extern const Symbol kSkeletonInstance;  // "Skeleton Instance": the instance's own root node
extern const Symbol kSkeletonFile;      // "Skeleton File": the agent's Handle<Skeleton>

// Procedural look-at: keys bound to the module's setters.
extern const String kTargetAgent;            // "Target Agent"
extern const String kTargetAgentNode;        // "Target Agent Node"
extern const String kTargetAgentNodeOffset;  // "Target Agent Node Offset"
extern const String kUsePrivateNode;         // "Use Private Node"
extern const String kConstraints;            // "Constraints"

// Inverse kinematics.
extern const Symbol kIKTargetNode;     // "Target Node": the chain's end joint
extern const Symbol kIKChainLength;    // "Chain Length": joints in the chain
extern const Symbol kIKMatchRotation;  // "Match Rotation": a bool

// Inverse-kinematics attach.
extern const Symbol kIKAttachTargetNode;   // "Target Node"
extern const Symbol kIKAttachChainLength;  // "Chain Length"
extern const Symbol kIKAttachAgent;        // "Attach Agent"
extern const Symbol kIKAttachNode;         // "Attach Node"
// As "Attach Agent", the module's own agent; as "Attach Node", its node.
extern const Symbol kIKAttachDefault;      // "default"

} // namespace AnimationModuleNames
