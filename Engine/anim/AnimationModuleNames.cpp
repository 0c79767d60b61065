/*
 * Defines the names as objects built during static initialisation, so static initialisers in other
 * source files cannot rely on finding them ready.
 */
#include "anim/AnimationModuleNames.h"

namespace AnimationModuleNames {

const Symbol kPhoneme("Phoneme");
const Symbol kPhonemeOverride("Phoneme Override");
const Symbol kPhonemeTable("Phoneme Table");
const Symbol kPhonemeEnable("Phoneme Enable");

const Symbol kSkeletonInstance("Skeleton Instance");
const Symbol kSkeletonFile("Skeleton File");

const String kTargetAgent("Target Agent");
const String kTargetAgentNode("Target Agent Node");
const String kTargetAgentNodeOffset("Target Agent Node Offset");
const String kUsePrivateNode("Use Private Node");
const String kConstraints("Constraints");

const Symbol kIKTargetNode("Target Node");
const Symbol kIKChainLength("Chain Length");
const Symbol kIKMatchRotation("Match Rotation");

// The first two texts repeat those of kIKTargetNode and kIKChainLength, so a comparison of Symbols
// cannot tell the two modules' keys apart.
const Symbol kIKAttachTargetNode("Target Node");
const Symbol kIKAttachChainLength("Chain Length");
const Symbol kIKAttachAgent("Attach Agent");
const Symbol kIKAttachNode("Attach Node");
const Symbol kIKAttachDefault("default");

} // namespace AnimationModuleNames
