// The default meta operations: what a requester calls when the object's type
// installs no operation of that id. Most of them walk the type's members and
// run each member type's own operation (or, again, the default), so a type
// that only lists its members is serialised, checksummed, compared, searched
// and loaded without code of its own.
#pragma once

#include "core/String.h"
#include "meta/MetaOperation.h"

#include <cstdint>

// User data of eMetaOpCollectTyped: the addresses of the objects of the wanted
// type found in an object graph.
struct MetaCollectTypedInfo {
    enum : uint32_t {
        // Also take objects of types derived from the wanted one (their base
        // sub-object's address is recorded).
        eCollectDerived = 0x2,
    };

    struct FoundArray {
        int32_t mCount;
        int32_t mCapacity;
        void** mpItems;
    };

    explicit MetaCollectTypedInfo(MetaClassDescription* wanted);
    ~MetaCollectTypedInfo();
    MetaCollectTypedInfo(const MetaCollectTypedInfo&) = delete;
    MetaCollectTypedInfo& operator=(const MetaCollectTypedInfo&) = delete;

    // False (nothing recorded) when the heap gives no room.
    bool Append(void* object);

    // Null when the heap gave no array.
    FoundArray* mpFound;
    MetaClassDescription* mpWanted;
    uint32_t mFlags;
};

// User data of eMetaOpLoad.
struct MetaLoadInfo {
    String mName;
    uint32_t mBytes = 0;      // consumed from the stream
    void* mpObject = nullptr; // the created object
    bool mbLoaded = false;
    // False when the loader hands over an object that something else owns:
    // the record then never deletes it.
    bool mbOwned = true;
};

class MetaStream;

namespace Meta {

// The type's own serialize operation on object, or the default serializer
// when the type has none.
MetaOpResult SerializeObject(void* object, MetaClassDescription* type, MetaStream& stream);

MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);
MetaOpResult MetaOperation_ObjectState(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                       void* userData);
MetaOpResult MetaOperation_Equivalence(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                       void* userData);
MetaOpResult MetaOperation_ConvertFrom(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                       void* userData);
MetaOpResult MetaOperation_CollectTyped(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                        void* userData);
MetaOpResult MetaOperation_ClearObjIDs(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                       void* userData);
MetaOpResult MetaOperation_Load(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                void* userData);
MetaOpResult MetaOperation_Comparison(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                      void* userData);
MetaOpResult MetaOperation_GetObjectName(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                         void* userData);
MetaOpResult MetaOperation_ToStringUnsupported(void* object, MetaClassDescription* type,
                                               MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_FromStringUnsupported(void* object, MetaClassDescription* type,
                                                 MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_AddToChoreInstUnsupported(void* object, MetaClassDescription* type,
                                                     MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_CreateAnimMixerUnsupported(void* object, MetaClassDescription* type,
                                                      MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_LoadDependentResourcesNone(void* object, MetaClassDescription* type,
                                                      MetaMemberDescription* member, void* userData);
// The default of eMetaOpExistsResource (user data a MetaExistsResourceInfo):
// asks the file system.
MetaOpResult MetaOperation_ExistsResource(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                          void* userData);
// Succeeds and does nothing: the answer of operations a type only has to
// acknowledge.
MetaOpResult MetaOperation_Succeed(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                   void* userData);

// The "Need to implement" messages of missing operations are logged once per
// type for the run: true the first time a message is given. Forgetting them
// lets each be logged once again (a test process starts each case afresh).
bool FirstReportOfMissingOperation(const String& message);
void ForgetReportsOfMissingOperations();

// The object cache's service call during loads (ObjCacheMgr::ServiceWhileLoading),
// which every default serialisation makes first. The object cache sets it;
// until then the call does nothing.
using LoadingServiceFn = void (*)();
void SetServiceWhileLoadingHook(LoadingServiceFn service);

} // namespace Meta
