// Descriptions of small records of texts kept by value in containers: a
// scene's add request, a language resource's cached texts, and a state of the
// classic dialog system's state machine. Each carries its name, size and
// function table only: no members, no operations.
#pragma once

#include "dialog/DFA.h"
#include "lang/LanguageResourceProxy.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "scene/Scene.h"

META_STRUCT_NAME(Scene::AddSceneInfo);
META_STRUCT_NAME(LanguageResourceProxy::ModRes);
META_TYPE_NAME(DFA<String>::State<String>, "class DFA<class String>::State<class String>");

META_DECLARE_BUILDER(Scene::AddSceneInfo);
META_DECLARE_BUILDER(LanguageResourceProxy::ModRes);
META_DECLARE_BUILDER(DFA<String>::State<String>);
