// Meta operations: numbered actions that generic code performs on an object it
// knows only as (address, description). A type opts in by linking an operation
// record into its description; a requester looks the id up and, when the type
// has none, calls the default that belongs to that id.
#pragma once

#include <cstdint>

class MetaClassDescription;
class MetaMemberDescription;
class AnimationMixerBase;

enum MetaOpResult : int32_t {
    eMetaOpFail = 0,
    eMetaOpSuccess = 1,
    eMetaOpNotApplicable = 2,
};

// Ids 1, 5, 8, 33, 35, 38, 40, 43, 45 and 47 mean nothing.
enum MetaOpId : int32_t {
    eMetaOpSetHandleObjectInfo = 0,
    eMetaOpPreloadResources = 2,
    eMetaOpAddToChoreInst = 3,
    eMetaOpReserved4 = 4,
    eMetaOpConvertFrom = 6,
    eMetaOpCreateAnimMixer = 7,
    eMetaOpEquivalence = 9,
    eMetaOpFromString = 10,
    eMetaOpGetLength = 11,
    eMetaOpLinearInterpolate = 12,
    eMetaOpLoadDependentResources = 13,
    eMetaOpReserved14 = 14,
    eMetaOpObjectState = 15,
    eMetaOpReserved16 = 16,
    eMetaOpReserved17 = 17,
    eMetaOpScriptLock = 18,
    eMetaOpScriptUnlock = 19,
    eMetaOpSerialize = 20,
    eMetaOpSerializedVersionInfo = 21,
    eMetaOpSetObjectName = 22,
    eMetaOpToString = 23,
    eMetaOpGetObjectName = 24,
    eMetaOpLoad = 25,
    eMetaOpUnlock = 26,
    eMetaOpLock = 27,
    eMetaOpCollectTyped = 28,
    eMetaOpResaveResource = 29,
    eMetaOpReserved30 = 30,
    eMetaOpClearObjIDs = 31,
    eMetaOpReserved32 = 32,
    eMetaOpReserved34 = 34,
    eMetaOpReserved36 = 36,
    eMetaOpReserved37 = 37,
    eMetaOpCollectStatistics = 39,
    eMetaOpComparison = 41,
    eMetaOpArithmetic = 42,
    eMetaOpExistsResource = 44,
    eMetaOpReserved46 = 46,
    eMetaOpCreateComputedValue = 48,
};

// (object or member address, its description, the member when reached through
// a member walk or null, the id's user data).
using MetaOperation = MetaOpResult (*)(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                       void* userData);

// Owned by the code that installs it (static); a description's list is newest
// first. A record with a null function makes requesters use the default.
struct MetaOperationRecord {
    int32_t mId;
    MetaOperation mpOpFn;
    MetaOperationRecord* mpNext;
};

// User data of eMetaOpEquivalence: mbEqual receives the answer.
struct MetaEquivalenceInfo {
    bool mbEqual;
    const void* mpOther;
};

// User data of eMetaOpConvertFrom: the source converted into the object.
struct MetaConvertFromInfo {
    const void* mpFrom;
    MetaClassDescription* mpFromObjDescription;
};

// User data of eMetaOpObjectState: the running CRC-32 of the object's state.
struct MetaObjectStateInfo {
    uint32_t mChecksum;
    bool mbLog;
};

// User data of eMetaOpComparison: the object compared with mpOther.
struct MetaComparisonInfo {
    bool mbEqual;
    bool mbGreater;
    bool mbLess;
    const void* mpOther;
};

// User data of eMetaOpCreateAnimMixer: a request word (every requester sends
// 0; any other value asks for no mixer) and the new mixer, null when none is
// made.
struct MetaCreateAnimMixerInfo {
    uint32_t mRequest;
    AnimationMixerBase* mpMixer;
};

// User data of eMetaOpLinearInterpolate: move the value toward mpOther (of the
// same type) by mFraction.
struct MetaLinearInterpolateInfo {
    float mFraction;
    const void* mpOther;
};

namespace Meta {

// Runs operation id on every member of type, in member order, with each
// member's own operation or else defaultFn; a member with neither counts as
// success. Every member is visited, also after a failure; the result is false
// when any member's operation answered eMetaOpFail. member is not used.
bool PerformOperationOnMembers(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                               MetaOpId id, MetaOperation defaultFn, void* userData);

// The default of an id: the function a requester calls when the type installs
// none; null for the ids whose requesters count eMetaOpNotApplicable, the ids
// nothing requests, and the ids whose requesters bring their own default
// (eMetaOpArithmetic, eMetaOpExistsResource).
MetaOperation GetDefaultOperation(MetaOpId id);

// The requester's pattern: the type's own operation when it has one with a
// function, else the id's default, else eMetaOpNotApplicable.
MetaOpResult PerformOperation(void* object, MetaClassDescription* type, MetaMemberDescription* member, MetaOpId id,
                              void* userData);

} // namespace Meta
