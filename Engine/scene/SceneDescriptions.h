// Descriptions of the scene types: the scene resource ("scene"), its agent
// entries and its add requests, and the agent. The scene and its handle are
// registered at start-up with the resource types, the entry with the types
// stored files name.
#pragma once

#include "meta/ContainerDescriptions.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

META_CLASS_NAME(Scene);
META_STRUCT_NAME(Scene::AgentInfo);
META_STRUCT_NAME(Scene::AddSceneInfo);
META_TYPE_NAME(SceneAgentList, "class LinkedList<struct Scene::AgentInfo,0>");

META_DECLARE_BUILDER(Scene);
META_DECLARE_BUILDER(Scene::AgentInfo);
META_DECLARE_BUILDER(Scene::AddSceneInfo);
// The entries are written by the scene itself.
META_DECLARE_BUILDER_WITH_FLAGS(SceneAgentList, eMetaFlag_NotSerialized);
