// Style guides: an actor's acting description ("style" resources). The guide
// owns the actor's palette classes, names one as the default and holds the
// guide-wide acting properties every class inherits. The override map
// ("sgm") substitutes one guide for another; a reference names a guide and
// one of its classes and follows the override map once.
#pragma once

#include "anim/ActingPalette.h"
#include "core/DArray.h"
#include "core/Map.h"
#include "core/Set.h"

class StyleGuide : public UID::Generator, public ActingOverridablePropOwner {
public:
    enum : uint32_t { eClassesFollowMembers = 0x1 };

    StyleGuide();
    // Deep: the classes are copied with their ids.
    StyleGuide(const StyleGuide& other);
    StyleGuide& operator=(const StyleGuide&) = delete;
    ~StyleGuide() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetThisPointer() override { return this; }

    ActingPaletteClass* AddPaletteClass(bool makeDefaultIfOnly);
    ActingPaletteClass* FindPaletteClass(const String& name) const;
    ActingPaletteClass* FindPaletteClassByID(int32_t id) const;
    ActingPaletteClass* GetDefaultPaletteClass() const;

    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_LoadDependentResources(void* object, MetaClassDescription* type,
                                                             MetaMemberDescription* member, void* userData);
    // The names of the acting resources the guide refers to (user data: a
    // Set<String>).
    static MetaOpResult MetaOperation_CollectNames(void* object, MetaClassDescription* type,
                                                   MetaMemberDescription* member, void* userData);

    DCArray<Ptr<ActingPaletteClass>> mPaletteClassPtrs;
    int32_t mDefPaletteClassID = -1;
    bool mbGeneratesLookAts = true;
    Flags mFlags;
    // Older files only.
    int32_t mDefPaletteClassIndex = -1;
    DCArray<ActingPaletteClass> mPaletteClasses;
};

class StyleGuideMapper {
public:
    static constexpr const char* kPreferenceKey = "Style Guide Override Map";

    // The replacement of guide named by the game's override map, or empty.
    static Handle<StyleGuide> GetOverride(const Handle<StyleGuide>& guide);

    Map<Handle<StyleGuide>, Handle<StyleGuide>> mStyleGuideMap;
};

class StyleGuideRef {
public:
    StyleGuideRef() = default;
    StyleGuideRef(const StyleGuideRef& other) { *this = other; }
    StyleGuideRef& operator=(const StyleGuideRef& other);

    void SetStyleGuide(const Handle<StyleGuide>& guide);
    void SetPaletteClassUID(int32_t id);
    ActingPaletteClass* GetPaletteClass() const;
    void ApplyOverride();
    StyleGuideRef& Resolve()
    {
        ApplyOverride();
        return *this;
    }

    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);

    Handle<StyleGuide> mhStyleGuide;
    int32_t mPaletteClassUID = -1;
    int32_t mPaletteClassGroupUID = -1;
    bool mOverridden = false;
    int32_t mPaletteClassIndex = -1;
    DCArray<bool> mPalettesUsed;
};

META_CLASS_NAME(StyleGuide);
META_CLASS_NAME(StyleGuideMapper);
META_CLASS_NAME(StyleGuideRef);
META_DECLARE_BUILDER(StyleGuide);
META_DECLARE_BUILDER(StyleGuideMapper);
META_DECLARE_BUILDER(StyleGuideRef);
