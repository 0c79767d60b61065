// Per-thread pointers: each thread that asks a TlsPtr<T> for its value gets a
// T of its own, made on first use. A thread's values are destroyed when the
// thread ends; values still held when the TlsPtr is destroyed (the main
// thread's, and those of threads still running) are destroyed with it.
//
// Instances are static objects or members of start-up singletons. The
// destructor of a value runs under the lock of the per-thread values, so it
// must not wait for another thread.
#pragma once

#include "core/LinkedList.h"

#include <new>

struct TlsValueRecord;

class TlsPtrBase : public ListNode<TlsPtrBase> {
public:
    // Appends the pointer to the global list.
    TlsPtrBase();
    // Unlinks it. Derived classes destroy their values first (DestroyAllValues);
    // any left here are let go without being destroyed.
    virtual ~TlsPtrBase();
    TlsPtrBase(const TlsPtrBase&) = delete;
    TlsPtrBase& operator=(const TlsPtrBase&) = delete;

    virtual void* CreateValue() = 0;
    virtual void DestroyValue(void* value) = 0;

    // Every per-thread pointer in existence, in order of construction.
    static const LinkedList<TlsPtrBase>& GetList();

    // Destroys every value the calling thread holds. Threads started through
    // Thread do this when their routine returns; every other thread, when it
    // ends.
    static void DestroyCurrentThreadValues();

protected:
    // The calling thread's value, made with CreateValue on first use; null
    // when CreateValue gives null (it is asked again next time).
    void* GetValue();
    // Destroys the values of all threads.
    void DestroyAllValues();

private:
    friend struct TlsValueRecord;

    // This pointer's values, one record per thread that holds one.
    TlsValueRecord* mpValues = nullptr;
};

template <class T>
class TlsPtr final : public TlsPtrBase {
public:
    TlsPtr() = default;
    ~TlsPtr() override { DestroyAllValues(); }

    T* Get() { return static_cast<T*>(GetValue()); }

    void* CreateValue() override { return new (std::nothrow) T(); }
    void DestroyValue(void* value) override { delete static_cast<T*>(value); }
};
