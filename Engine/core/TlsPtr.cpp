#include "core/TlsPtr.h"

#include "platform/os/CriticalSection.h"
#include "platform/os/OsThread.h"

#include <new>

namespace {

struct ThreadValues {
    TlsValueRecord* mpHead;
    bool mbEndCallRegistered;
};

constinit thread_local ThreadValues tThreadValues = {nullptr, false};

constinit LinkedList<TlsPtrBase> sTlsPtrList;

// Guards the value records and the global list. Never destroyed: threads may
// end, and static per-thread pointers go away, in any order at exit.
CriticalSection& ValuesLock()
{
    alignas(CriticalSection) static unsigned char sStorage[sizeof(CriticalSection)];
    static CriticalSection* const sLock = new (sStorage) CriticalSection();
    return *sLock;
}

void DestroyValuesAtThreadEnd(void*)
{
    TlsPtrBase::DestroyCurrentThreadValues();
}

} // namespace

// One value of one per-thread pointer on one thread; linked into the
// pointer's list and into the thread's list.
struct TlsValueRecord {
    TlsPtrBase* mpOwner;
    ThreadValues* mpThread;
    void* mpValue;
    TlsValueRecord* mpPrevOfOwner;
    TlsValueRecord* mpNextOfOwner;
    TlsValueRecord* mpPrevOfThread;
    TlsValueRecord* mpNextOfThread;

    void Link()
    {
        mpPrevOfOwner = nullptr;
        mpNextOfOwner = mpOwner->mpValues;
        if (mpNextOfOwner)
            mpNextOfOwner->mpPrevOfOwner = this;
        mpOwner->mpValues = this;

        mpPrevOfThread = nullptr;
        mpNextOfThread = mpThread->mpHead;
        if (mpNextOfThread)
            mpNextOfThread->mpPrevOfThread = this;
        mpThread->mpHead = this;
    }

    void Unlink()
    {
        if (mpPrevOfOwner)
            mpPrevOfOwner->mpNextOfOwner = mpNextOfOwner;
        else
            mpOwner->mpValues = mpNextOfOwner;
        if (mpNextOfOwner)
            mpNextOfOwner->mpPrevOfOwner = mpPrevOfOwner;

        if (mpPrevOfThread)
            mpPrevOfThread->mpNextOfThread = mpNextOfThread;
        else
            mpThread->mpHead = mpNextOfThread;
        if (mpNextOfThread)
            mpNextOfThread->mpPrevOfThread = mpPrevOfThread;
    }
};

TlsPtrBase::TlsPtrBase()
{
    CriticalSectionLock lock(ValuesLock());
    sTlsPtrList.Insert(nullptr, this);
}

TlsPtrBase::~TlsPtrBase()
{
    CriticalSectionLock lock(ValuesLock());
    while (TlsValueRecord* record = mpValues) {
        record->Unlink();
        delete record;
    }
    sTlsPtrList.Remove(this);
}

const LinkedList<TlsPtrBase>& TlsPtrBase::GetList()
{
    return sTlsPtrList;
}

void* TlsPtrBase::GetValue()
{
    ThreadValues* thread = &tThreadValues;
    {
        CriticalSectionLock lock(ValuesLock());
        for (TlsValueRecord* record = thread->mpHead; record; record = record->mpNextOfThread)
            if (record->mpOwner == this)
                return record->mpValue;
    }

    // Made outside the lock: a value's constructor may use other per-thread
    // pointers.
    void* value = CreateValue();
    if (value == nullptr)
        return nullptr;
    TlsValueRecord* record = new (std::nothrow) TlsValueRecord{this, thread, value, nullptr, nullptr, nullptr, nullptr};
    if (record == nullptr) {
        DestroyValue(value);
        return nullptr;
    }
    {
        CriticalSectionLock lock(ValuesLock());
        record->Link();
    }
    if (!thread->mbEndCallRegistered) {
        thread->mbEndCallRegistered = true;
        OS::CallAtThreadEnd(DestroyValuesAtThreadEnd, nullptr);
    }
    return value;
}

void TlsPtrBase::DestroyAllValues()
{
    // Under the lock, so an ending thread cannot destroy a value twice.
    CriticalSectionLock lock(ValuesLock());
    while (TlsValueRecord* record = mpValues) {
        void* value = record->mpValue;
        record->Unlink();
        delete record;
        DestroyValue(value);
    }
}

void TlsPtrBase::DestroyCurrentThreadValues()
{
    ThreadValues* thread = &tThreadValues;
    // Under the lock, so the owner cannot be destroyed in between; the lock is
    // re-entrant for values whose destructors use per-thread pointers.
    CriticalSectionLock lock(ValuesLock());
    while (TlsValueRecord* record = thread->mpHead) {
        TlsPtrBase* owner = record->mpOwner;
        void* value = record->mpValue;
        record->Unlink();
        delete record;
        owner->DestroyValue(value);
    }
}
