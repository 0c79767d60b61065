// LanguageRes: one line of a project language database: its id, an optional
// alias to the line that stands in for it, flags, lip-sync and voice handles,
// and its text in each localized variant. LanguageResProxy refers to a line by
// id. Lines live in their LanguageDB; a handle named "<id>.lang" loads the
// line object inside its database.
#pragma once

#include "core/DCArray.h"
#include "core/String.h"
#include "lang/LocalizeInfo.h"
#include "meta/Flags.h"
#include "meta/Handle.h"

#include <cstdint>

#include "lang/LineResourceTypes.h"

class HandleObjectInfo;
class LanguageDB;

class LanguageResLocal {
public:
    void Clear();

    String mPrefix;
    String mText;
    LocalizeInfo mLocalInfo;
};

class LanguageRes {
public:
    enum : uint32_t {
        eSynthesized = 1,
        eLipsyncIgnoreText = 2,
        eHideSubtitles = 4,
        eIsVoiced = 8,
        eIsSilent = 16,
        eNoAnim = 32,
        // Only mResolvedLocalData is used.
        eResolved = 64,
    };

    LanguageRes() { Clear(); }
    LanguageRes(const LanguageRes& other);
    LanguageRes& operator=(const LanguageRes& other);
    ~LanguageRes();

    LanguageResLocal* FindBestLocalData(const LocalizeInfo& info);
    const LanguageResLocal* FindExactLocalData(const LocalizeInfo& info) const;
    LanguageResLocal* FindExactLocalData(const LocalizeInfo& info);
    LanguageResLocal* GetOrAddLocalData(const LocalizeInfo& info, bool create);

    String GetPrefix(const LocalizeInfo& info, bool exact);
    String GetText(const LocalizeInfo& info, bool exact);
    String GetResourceName() const;
    Handle<SoundData> GetVoiceData(bool requireExisting) const;
    Handle<Animation> GetAnimation() const;
    float GetVoiceLength() const;
    float GetLength(const LocalizeInfo& info);
    void UpdateLengthOverride(const LocalizeInfo& info);
    // The "linelength" of the first silent acting command in braces of a
    // text, parsed for the context's actor, when above 0; otherwise the
    // fallback.
    static float ReadLengthCommand(const String& text, const String& context, float fallback);
    // The length of a loaded sound, asked of its type; 0 when it cannot tell.
    static float SoundLength(SoundData& sound);

    // Set by the layer that builds chores: as LanguageResource's.
    static inline int (*spAddToChoreInst)(LanguageRes& line, void* choreAgentInst) = nullptr;
    // The reflection operations: adding the line to a chore-agent instance
    // (through spAddToChoreInst) and its length (a float out).
    static MetaOpResult MetaOperation_AddToChoreInst(void* object, MetaClassDescription* type,
                                                     MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_GetLength(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
    // A handle's record: the line remembers it, and the record never lets the
    // cache purge a line its database owns.
    static MetaOpResult MetaOperation_SetHandleObjectInfo(void* object, MetaClassDescription* type,
                                                          MetaMemberDescription* member, void* userData);
    // "<id>.lang" names the line of that id, aliases not followed; loading
    // refers to the line inside its database without owning it.
    static MetaOpResult MetaOperation_ExistsResource(void* object, MetaClassDescription* type,
                                                     MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_Load(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                           void* userData);
    // A locked line keeps resident the dialog graph of every enabled
    // database that holds it.
    static MetaOpResult MetaOperation_Lock(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                           void* userData);
    static MetaOpResult MetaOperation_Unlock(void* object, MetaClassDescription* type,
                                             MetaMemberDescription* member, void* userData);
    // Loads the animation and voice the line (or the line it is an alias of)
    // names, when they can be.
    static MetaOpResult MetaOperation_PreloadResources(void* object, MetaClassDescription* type,
                                                       MetaMemberDescription* member, void* userData);

    void Clear();
    void DetachHandleObjectInfo();
    void AttachHandleObjectInfo(HandleObjectInfo* record);

    uint32_t mID;
    uint32_t mIDAlias;
    Flags mFlags;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
    DCArray<LanguageResLocal> mLocalData;
    LanguageResLocal mResolvedLocalData;
    float mLengthOverride;

private:
    // The file id of the default voice and animation names.
    uint32_t GetFileID() const;

    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};

class LanguageResProxy {
public:
    LanguageResProxy() = default;
    explicit LanguageResProxy(uint32_t id) : mID(id) {}
    LanguageResProxy(const LanguageResProxy&) = default;
    LanguageResProxy& operator=(const LanguageResProxy&) = default;
    ~LanguageResProxy() { mID = 0; }

    // The line and the resolved tag of its database.
    LanguageRes* GetLanguageRes(bool followAlias, LocalizeInfo* info) const;
    String GetText(bool followAlias) const;
    String GetPrefix(bool followAlias) const;
    bool GetPrefixAndText(bool followAlias, String& prefix, String& text) const;
    bool HasLanguageRes(bool followAlias) const { return GetLanguageRes(followAlias, nullptr) != nullptr; }
    uint32_t GetFlags(bool followAlias) const;
    bool GetAlias(const LanguageRes* line, uint32_t& id) const;
    String GetResourceName(bool followAlias) const;

    uint32_t mID = 0;
};
