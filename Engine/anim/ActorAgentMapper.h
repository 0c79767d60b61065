// The game's actor-to-agent map ("aam"): which agent plays which actor of the
// dialog text, which actors are action actors, and the style guide of an
// actor (the "style" file named after it).
#pragma once

#include "anim/StyleGuide.h"

class ActorAgentMapper {
public:
    static constexpr const char* kPreferenceKey = "Actor to Agent Map";
    static constexpr const char* kDefaultName = "_actors.aam";

    ActorAgentMapper();
    ActorAgentMapper(const ActorAgentMapper& other);
    ActorAgentMapper& operator=(const ActorAgentMapper&) = delete;

    bool ContainsActor(const String& actorName);
    String GetAgentForActor(const String& actorName);
    bool ContainsActionActor(const String& name) const;

    static Handle<ActorAgentMapper> GetGameMapper();
    static String ActorToAgent(const String& actorName);
    static bool IsActor(const String& name);
    static bool IsActionActor(const String& name);
    static PropertySet* GetGameActorMap();
    static Handle<StyleGuide> GetActorStyleGuide(const Symbol& actor);

    // Set by the application: every "*.style" file of the top-level
    // directories.
    static void (*spListStyleFiles)(Set<String>& names);

    PropertySet mActorAgentMap;
    Set<String> mActionActors;
};

META_CLASS_NAME(ActorAgentMapper);
META_DECLARE_BUILDER(ActorAgentMapper);
