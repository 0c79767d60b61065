/*
 * Looks up actors in a property set that maps actor names to agent names, and in a separate list
 * of action actors. The static queries find the game's map anew on each call, through a resource
 * name kept in the preferences, then hand over to the instance methods. Without a map they log a
 * warning and answer with an empty string, false or an empty property set. Style guides take
 * another path: the actor must be a key of the map, and the file comes from a table built on
 * demand.
 */
#include "anim/ActorAgentMapper.h"

#include "core/Console.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaTypeRegistry.h"

// While this hook is null the style file table stays empty, so GetActorStyleGuide finds no guide
// for any actor.
void (*ActorAgentMapper::spListStyleFiles)(Set<String>&) = nullptr;

namespace {

// The mapper's object, or null with the "unable to open" warning. The
// acting-command parser asks for every word of a stage direction, so the
// warnings of a game without a map go to the console's ring, not the screen.
ActorAgentMapper* OpenGameMapper()
{
    Handle<ActorAgentMapper> handle = ActorAgentMapper::GetGameMapper();
    ActorAgentMapper* mapper = handle.Get();
    if (mapper == nullptr)
        ConsoleLog(2) << "warning: unable to open actor agent map: " << handle.GetObjectName() << "\n";
    return mapper;
}

// Maps the symbol of a file name without its last six characters to the full file name. It is
// shared by all lookups and filled by GetActorStyleGuide.
Map<Symbol, String>& StyleFileTable()
{
    static Map<Symbol, String> sTable;
    return sTable;
}

} // namespace

ActorAgentMapper::ActorAgentMapper()
{
    mActorAgentMap.mPropertyFlags.Set(0x40);
}

ActorAgentMapper::ActorAgentMapper(const ActorAgentMapper& other)
    : mActorAgentMap(other.mActorAgentMap), mActionActors(other.mActionActors)
{
    mActorAgentMap.mPropertyFlags = other.mActorAgentMap.mPropertyFlags;
    mActorAgentMap.ImportKeyValues(const_cast<PropertySet*>(&other.mActorAgentMap), false, true,
                                   Handle<PropertySet>());
}

// Gathers the whole key set on every call, so the cost grows with the map.
bool ActorAgentMapper::ContainsActor(const String& actorName)
{
    Set<Symbol> keys;
    mActorAgentMap.GetKeys(keys, false);
    return keys.count(Symbol(actorName)) != 0;
}

// An unknown actor gives a warning and an empty string. ActorToAgent also returns an empty string
// when there is no map, so the result alone does not tell the two cases apart.
String ActorAgentMapper::GetAgentForActor(const String& actorName)
{
    const Symbol actor(actorName);
    if (ContainsActor(actorName)) {
        String agent;
        mActorAgentMap.GetKeyValue<String>(actor, &agent, true);
        return agent;
    }
    ConsoleLog(2) << " warning: unable to find agent for actor: " << actorName << "\n";
    return String();
}

bool ActorAgentMapper::ContainsActionActor(const String& name) const
{
    for (const String& actor : mActionActors) {
        if (actor.EqualsNoCase(name))
            return true;
    }
    return false;
}

Handle<ActorAgentMapper> ActorAgentMapper::GetGameMapper()
{
    // Missing preferences give an empty handle silently; only a missing key is logged here.
    PropertySet* prefs = ActingKeys::Preferences();
    if (prefs == nullptr)
        return Handle<ActorAgentMapper>();
    String name;
    if (!prefs->GetKeyValue<String>(Symbol(kPreferenceKey), &name, true)) {
        ConsoleLog(2) << "warning: actor agent map not specified in prefs\n";
        return Handle<ActorAgentMapper>();
    }
    return Handle<ActorAgentMapper>(name);
}

String ActorAgentMapper::ActorToAgent(const String& actorName)
{
    ActorAgentMapper* mapper = OpenGameMapper();
    return mapper != nullptr ? mapper->GetAgentForActor(actorName) : String();
}

bool ActorAgentMapper::IsActor(const String& name)
{
    ActorAgentMapper* mapper = OpenGameMapper();
    return mapper != nullptr && mapper->ContainsActor(name);
}

bool ActorAgentMapper::IsActionActor(const String& name)
{
    ActorAgentMapper* mapper = OpenGameMapper();
    return mapper != nullptr && mapper->ContainsActionActor(name);
}

PropertySet* ActorAgentMapper::GetGameActorMap()
{
    if (ActorAgentMapper* mapper = OpenGameMapper())
        return &mapper->mActorAgentMap;
    // Callers get a non-null set even without a map. This one is created once and shared, so
    // anything written to it would show up in later calls.
    static PropertySet* sEmpty = new PropertySet();
    return sEmpty;
}

Handle<StyleGuide> ActorAgentMapper::GetActorStyleGuide(const Symbol& actor)
{
    if (actor == Symbol())
        return Handle<StyleGuide>();
    Set<Symbol> keys;
    GetGameActorMap()->GetKeys(keys, true);
    if (keys.count(actor) == 0)
        return Handle<StyleGuide>();
    Map<Symbol, String>& table = StyleFileTable();
    // The listing runs once it is needed and is kept afterwards, so style files added later are
    // not seen. If it yields no usable name, the next call lists again.
    if (table.empty() && spListStyleFiles != nullptr) {
        Set<String> names;
        spListStyleFiles(names);
        for (const String& name : names) {
            // A 10-character name is keyed by its first 4 characters. The check also keeps the
            // unsigned subtraction from wrapping on names shorter than six and rules out an empty
            // key at exactly six.
            if (name.size() > 6)
                table[Symbol(String(name.substr(0, name.size() - 6)))] = name;
        }
    }
    auto it = table.find(actor);
    return it != table.end() ? Handle<StyleGuide>(it->second) : Handle<StyleGuide>();
}

META_DEFINE_BUILDER(ActorAgentMapper)
{
    description.mpExt = "aam";
    description.mpVTable = MetaObjectFunctions<ActorAgentMapper>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, ActorAgentMapper, mActorAgentMap, 0);
    META_MEMBER(members, ActorAgentMapper, mActionActors, 0);
    // The records are static because their addresses are handed to the description.
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Meta::MetaOperation_Succeed, nullptr};
    static MetaOperationRecord sName = {eMetaOpSetObjectName, &Meta::MetaOperation_Succeed, nullptr};
    static MetaOperationRecord sOp16 = {eMetaOpReserved16, &Meta::MetaOperation_Succeed, nullptr};
    description.InstallOperation(&sOp4);
    description.InstallOperation(&sName);
    description.InstallOperation(&sOp16);
}

template struct MetaClassDescriptionStore<Handle<ActorAgentMapper>>;
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_ActorAgentMapper), ActorAgentMapper);
