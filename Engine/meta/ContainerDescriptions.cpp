#include "meta/ContainerDescriptions.h"

#include "core/CRC32.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "core/String.h"
#include "meta/Handle.h"
#include "meta/MetaAbstractFunctions.h"
#include "meta/MetaDefaults.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"

#include <algorithm>

namespace {

// Elements of one count that may take no bytes of the stream (Ptrs, types
// serialised by their owner). Only a corrupt count needs more.
constexpr uint32_t kMaxElementsWithoutData = 0x10000;
// The first reallocation of an array being read; growth takes on the rest, so
// a corrupt count cannot claim memory before its data is seen.
constexpr uint32_t kMaxReservation = 0x1000;

MetaOpResult NothingToDo(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpNotApplicable;
}

// ---- ContainerInterface ----------------------------------------------------

template <class Visit>
void ForEachElement(ContainerInterface& container, Visit visit)
{
    if (container.GetSize() <= 0)
        return;
    void* cursor = container.AllocateIterator();
    if (cursor == nullptr)
        return;
    do {
        visit(container.GetElementAtIterator(cursor));
    } while (container.IteratorNext(cursor));
}

MetaOpResult ContainerScriptLock(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

MetaOpResult ContainerCollectTyped(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr)
        return eMetaOpSuccess;
    ContainerInterface& container = *static_cast<ContainerInterface*>(object);
    MetaClassDescription* type = container.GetContainerDataClassDescription();
    if (type == nullptr)
        return eMetaOpSuccess;
    MetaOperation op = MetaContainerDetail::OperationOf(type, eMetaOpCollectTyped);
    ForEachElement(container, [&](void* element) {
        if (element != nullptr)
            op(element, type, nullptr, userData);
    });
    return eMetaOpSuccess;
}

// For containers whose description has no object state of its own: the first
// bytes of each element. Elements smaller than four bytes give only their own,
// and elements of an undescribed type (size unknown) give none.
MetaOpResult ContainerObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaObjectStateInfo* state = static_cast<MetaObjectStateInfo*>(userData);
    if (object == nullptr || state == nullptr)
        return eMetaOpFail;
    ContainerInterface& container = *static_cast<ContainerInterface*>(object);
    MetaClassDescription* type = container.GetContainerDataClassDescription();
    if (type == nullptr)
        return eMetaOpSuccess;
    size_t size = std::min<size_t>(4, type->mClassSize);
    ForEachElement(container, [&](void* element) {
        if (element != nullptr)
            state->mChecksum = UpdateCRC32(state->mChecksum, element, size);
    });
    return eMetaOpSuccess;
}

} // namespace

// ---- Helpers of the container operations -----------------------------------

MetaOperation MetaContainerDetail::OperationOf(MetaClassDescription* type, MetaOpId id)
{
    MetaOperation op = type != nullptr ? type->GetOperation(id) : nullptr;
    if (op == nullptr)
        op = Meta::GetDefaultOperation(id);
    return op != nullptr ? op : &NothingToDo;
}

bool MetaContainerDetail::Equivalent(MetaOperation op, const void* a, const void* b, MetaClassDescription* type)
{
    MetaEquivalenceInfo info{false, b};
    op(const_cast<void*>(a), type, nullptr, &info);
    return info.mbEqual;
}

void MetaContainerDetail::WriteCount(MetaStream& stream, int count)
{
    uint32_t value = static_cast<uint32_t>(count);
    stream.WriteBytes(&value, 4);
}

MetaContainerDetail::StreamCount::StreamCount(MetaStream& stream, MetaClassDescription* container)
    : mStream(stream), mpContainer(container)
{
    // Signed: a count of 0 or less stands for no elements.
    int32_t count = 0;
    if (stream.ReadBytes(&count, 4) == 4 && count > 0)
        mCount = static_cast<uint32_t>(count);
    mPosition = stream.GetPosition();
}

bool MetaContainerDetail::StreamCount::Next()
{
    if (mDone >= mCount || mStream.IsFailed())
        return false;
    if (mDone > 0) {
        int position = mStream.GetPosition();
        if (position == mPosition && ++mWithoutData > kMaxElementsWithoutData) {
            ConsoleLog(1) << (mpContainer != nullptr ? mpContainer->GetCleanTypeName() : String("container"))
                          << ": count " << mCount << " is larger than the data of \""
                          << ShownPath(mStream.GetFullName())
                          << "\"\n";
            mStream.SetFailed();
            return false;
        }
        mPosition = position;
    }
    ++mDone;
    return true;
}

int MetaContainerDetail::StreamCount::GetReservation() const
{
    return static_cast<int>(std::min(mCount, kMaxReservation));
}

MetaOpResult MetaContainerDetail::ArrayToString(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

// ---- ContainerInterface ----------------------------------------------------

// The pieces of the text between commas add no elements: a non-keyed container
// given a text ends up empty.
MetaOpResult ContainerInterface::ParseText(void* container, MetaClassDescription*, MetaMemberDescription*, void*)
{
    ContainerInterface* target = static_cast<ContainerInterface*>(container);
    if (target != nullptr && !target->IsKeyed())
        target->ClearElements();
    return eMetaOpSuccess;
}

// Every container description reaches this builder through its base member,
// and the default conversion through its cast: whichever program uses them
// links this file, and with it the registrations below.
META_DEFINE_BUILDER(ContainerInterface)
{
    description.mpVTable = MetaAbstractFunctions<ContainerInterface>::Table();
    static MetaOperationRecord sScriptLock = {eMetaOpScriptLock, &ContainerScriptLock, nullptr};
    static MetaOperationRecord sScriptUnlock = {eMetaOpScriptUnlock, &ContainerScriptLock, nullptr};
    static MetaOperationRecord sCollectTyped = {eMetaOpCollectTyped, &ContainerCollectTyped, nullptr};
    static MetaOperationRecord sObjectState = {eMetaOpObjectState, &ContainerObjectState, nullptr};
    MetaContainerDetail::InstallOperations(description, {&sScriptLock, &sScriptUnlock, &sCollectTyped, &sObjectState});
}

// The size is that of a pointer of this build: its default equivalence
// compares whole pointers.
META_DEFINE_BUILDER(Ptr<PtrBase>)
{
    description.mpVTable = MetaObjectFunctions<Ptr<PtrBase>>::Table();
}

// ---- The engine's container instantiations ---------------------------------

META_DEFINE_CONTAINER(DCArray<String>);
META_DEFINE_CONTAINER(DCArray<int>);
META_DEFINE_CONTAINER(DCArray<float>);
META_DEFINE_CONTAINER(DCArray<bool>);
META_DEFINE_CONTAINER(DCArray<Color>);
META_DEFINE_CONTAINER(DCArray<Vector3>);
META_DEFINE_CONTAINER(DCArray<DCArray<String>>);
META_DEFINE_CONTAINER(DCArray<Handle<PropertySet>>);
META_DEFINE_CONTAINER(Map<String, String>);
META_DEFINE_CONTAINER(Map<String, bool>);
META_DEFINE_CONTAINER(Map<String, int>);
META_DEFINE_CONTAINER(Map<String, float>);
META_DEFINE_CONTAINER(Map<String, Vector3>);
META_DEFINE_CONTAINER(Map<String, DCArray<String>>);
META_DEFINE_CONTAINER(Map<Symbol, Symbol>);
META_DEFINE_CONTAINER(Map<int, String>);
META_DEFINE_CONTAINER(Set<String>);
META_DEFINE_CONTAINER(Set<int>);
META_DEFINE_CONTAINER(Deque<String>);
META_DEFINE_CONTAINER(List<String>);
