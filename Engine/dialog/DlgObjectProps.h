// Free-form properties of dialog nodes and children, in up to three property
// sets: group 1 the user properties (which scripts read and write), group 2
// the production properties, group 4 an auxiliary set. A set is made only
// when something goes in it. Group definitions give defaults: the settings
// resource "dialog_system_settings.dss" holds one map of definitions for
// group 1 and one for group 2, each naming a category of objects and a
// property set that becomes a parent of those objects' set of the group.
//
// Main thread only.
#pragma once

#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/UID.h"
#include "meta/Flags.h"
#include "meta/Handle.h"
#include "meta/PropertySet.h"

#include <cstdint>
#include <memory>

class DlgObjectProps {
public:
    enum : int32_t { eUserProps = 1, eProductionProps = 2, eAuxProps = 4 };

    DlgObjectProps() = default;
    // The copy holds copies of the key values.
    DlgObjectProps(const DlgObjectProps& other);
    DlgObjectProps& operator=(const DlgObjectProps& other);
    ~DlgObjectProps() = default;

    bool HasProps(int32_t group) const;
    // The group's set, made empty when absent; null for other groups.
    PropertySet* GetProps(int32_t group);
    void ReleaseProps(int32_t group);
    void ReleaseAll();
    // Releases the group's set when it holds no keys of its own.
    void DropIfEmpty(int32_t group);
    void CopyFrom(const DlgObjectProps& other, bool replace);

    Flags mFlags;

private:
    std::unique_ptr<PropertySet>* Slot(int32_t group);
    const std::unique_ptr<PropertySet>* Slot(int32_t group) const;

    std::unique_ptr<PropertySet> mpUserProps;
    std::unique_ptr<PropertySet> mpProductionProps;
    std::unique_ptr<PropertySet> mpAuxProps;
};

// The base through which nodes and children hold their properties.
class DlgObjectPropsOwner {
public:
    DlgObjectPropsOwner() = default;
    DlgObjectPropsOwner(const DlgObjectPropsOwner&) = default;
    DlgObjectPropsOwner& operator=(const DlgObjectPropsOwner&) = default;
    virtual ~DlgObjectPropsOwner() = default;
    // Adds the sets of the group definitions that apply to the object.
    virtual void ApplyObjectPropsGroup(int32_t group, Set<Handle<PropertySet>>& parents) = 0;

    // The group's definition sets become the only parents of the object's
    // set of the group (made when a definition applies).
    void RefreshParents(int32_t group);
    // Groups 1 and 2.
    void RefreshAllParents();

    DlgObjectProps mDlgObjectProps;
};

class DlgObjectPropsMap : public UID::Generator {
public:
    // Categories of mGroupCat besides a kind's type id.
    enum : int32_t { eAllObjects = 1000, eAllNodes = 1001, eAllChildren = 1002 };

    class GroupDefinition : public UID::Owner {
    public:
        int32_t mGroupCat = eAllObjects;
        int32_t mVer = 2;
        Handle<PropertySet> mhProps;
    };

    DlgObjectPropsMap() = default;
    // Copies of the definitions, with their ids and the next id.
    DlgObjectPropsMap(const DlgObjectPropsMap& other);
    DlgObjectPropsMap& operator=(const DlgObjectPropsMap& other);
    ~DlgObjectPropsMap() override;

    GroupDefinition* AddGroup();
    GroupDefinition* FindGroup(int32_t id) const;
    void RemoveGroup(int32_t id);
    void Clear();
    // Keeps the source's ids.
    void CopyFrom(const DlgObjectPropsMap& other);
    // The sets of the definitions that apply to a node or a child of the
    // kind with that type id; whether any applied.
    bool CollectNodeGroups(int32_t typeID, Set<Handle<PropertySet>>& parents) const;
    bool CollectChildGroups(int32_t typeID, Set<Handle<PropertySet>>& parents) const;

    DCArray<Ptr<GroupDefinition>> mGroupDefinitions;

private:
    bool CollectGroups(int32_t category, int32_t typeID, Set<Handle<PropertySet>>& parents) const;
};

// The project's dialog settings ("dss" resources).
class DlgSystemSettings {
public:
    static constexpr const char* kResourceName = "dialog_system_settings.dss";
    static constexpr const char* kChoicePresentationName = "module_dlg_choice_presentation.prop";

    // With one definition for every child's user properties when the choice
    // presentation set loads.
    DlgSystemSettings();

    static Handle<DlgSystemSettings> GetDlgSystemSettings();
    // Group 1 or 2; null for others.
    DlgObjectPropsMap* GetPropsMap(int32_t group);

    DlgObjectPropsMap mPropsMapUser;
    DlgObjectPropsMap mPropsMapProduction;
};
