// Ptr<T>: an intrusive pointer whose effect on the target's lifetime is chosen
// by the target type. WeakPtr<T>: a pointer to a WeakPointerID object that reads
// as null once the object is destroyed, through a shared pooled slot.
#pragma once

#include "core/GPool.h"

#include <cstddef>
#include <functional>
#include <type_traits>

// The three kinds of reference-count hook.
enum PtrRefCountKind {
    // The object is owned elsewhere; pointers do not count.
    ePtrRefCountEmpty,
    // The delta is added to a count kept in the object; the hook never deletes.
    ePtrRefCountCounting,
    // As counting, and the object is deleted (virtual destructor, global heap)
    // when the count reaches 0.
    ePtrRefCountCountingWithRelease,
};

// A type chooses its hook by specialising this right after its class
// definition, so that every Ptr of it sees the same choice:
//
//     template <> struct PtrRefCountTraits<ScriptObject> {
//         static constexpr PtrRefCountKind kKind = ePtrRefCountCounting;
//     };
//
// The counting kinds call target->ModifyRefCount(delta), which adds delta to the
// object's count and returns the new count. Types not specialised (and pointers
// to incomplete types) get the empty hook.
template <class T>
struct PtrRefCountTraits {
    static constexpr PtrRefCountKind kKind = ePtrRefCountEmpty;
};

template <class T>
inline void PtrModifyRefCount(T* target, int delta)
{
    constexpr PtrRefCountKind kind = PtrRefCountTraits<std::remove_cv_t<T>>::kKind;
    if constexpr (kind == ePtrRefCountCounting) {
        target->ModifyRefCount(delta);
    } else if constexpr (kind == ePtrRefCountCountingWithRelease) {
        if (target->ModifyRefCount(delta) == 0)
            delete target;
    }
}

template <class T>
class Ptr {
public:
    Ptr() = default;
    // Explicit: an implicit temporary Ptr to a fresh counted object would take
    // and drop the only reference and destroy it.
    explicit Ptr(T* target) : mpData(target)
    {
        if (mpData)
            PtrModifyRefCount(mpData, 1);
    }
    Ptr(const Ptr& other) : Ptr(other.mpData) {}
    ~Ptr() { Release(); }

    // New target counted first, so assigning a pointer to itself keeps the count.
    Ptr& operator=(T* target)
    {
        if (target)
            PtrModifyRefCount(target, 1);
        T* previous = mpData;
        mpData = target;
        if (previous)
            PtrModifyRefCount(previous, -1);
        return *this;
    }
    Ptr& operator=(const Ptr& other) { return *this = other.mpData; }
    Ptr& operator=(std::nullptr_t)
    {
        Release();
        return *this;
    }

    // Null is stored before the hook runs, so a target destroyed by the hook is
    // never reachable through this pointer.
    void Release()
    {
        T* previous = mpData;
        mpData = nullptr;
        if (previous)
            PtrModifyRefCount(previous, -1);
    }

    T* Get() const { return mpData; }
    T* operator->() const { return mpData; }
    T& operator*() const { return *mpData; }
    explicit operator bool() const { return mpData != nullptr; }

    friend bool operator==(const Ptr& a, const Ptr& b) { return a.mpData == b.mpData; }
    friend bool operator==(const Ptr& a, const T* b) { return a.mpData == b; }
    friend bool operator==(const Ptr& a, std::nullptr_t) { return a.mpData == nullptr; }
    // By address, as the ordered containers keyed by Ptr expect.
    friend bool operator<(const Ptr& a, const Ptr& b) { return std::less<T*>()(a.mpData, b.mpData); }

private:
    T* mpData = nullptr;
};

class WeakPointerID;

// The shared record between an object and its weak pointers.
struct WeakPointerSlot {
    DECLARE_POOLED_CLASS(WeakPointerSlot)

    // Null once the object has been destroyed.
    WeakPointerID* mpObject;
    // Number of WeakPtrs holding the slot.
    int mCount;

    // The object's slot with one more holder; made on first use. Null for a
    // null object or when the pool gives no block.
    static WeakPointerSlot* Acquire(WeakPointerID* object);
    // One holder fewer; the block goes back to the pool when nobody is left.
    static void Release(WeakPointerSlot* slot);
};

// Base of every object that can be weakly referenced.
class WeakPointerID {
public:
    WeakPointerID() = default;
    // A copy is another object: it starts without weak pointers.
    WeakPointerID(const WeakPointerID&) {}
    WeakPointerID& operator=(const WeakPointerID&) { return *this; }
    virtual ~WeakPointerID();

    WeakPointerSlot* mpWeakPointerSlot = nullptr;
};

template <class T>
class WeakPtr {
public:
    WeakPtr() = default;
    explicit WeakPtr(T* object) { *this = object; }
    WeakPtr(const WeakPtr& other) : mpSlot(other.mpSlot)
    {
        if (mpSlot)
            ++mpSlot->mCount;
    }
    ~WeakPtr() { Release(); }

    // The new slot is taken before the old one is let go, so assigning the same
    // object again cannot free the slot in between.
    WeakPtr& operator=(T* object)
    {
        WeakPointerSlot* previous = mpSlot;
        mpSlot = WeakPointerSlot::Acquire(object);
        WeakPointerSlot::Release(previous);
        return *this;
    }
    WeakPtr& operator=(const WeakPtr& other)
    {
        if (other.mpSlot)
            ++other.mpSlot->mCount;
        WeakPointerSlot* previous = mpSlot;
        mpSlot = other.mpSlot;
        WeakPointerSlot::Release(previous);
        return *this;
    }
    WeakPtr& operator=(std::nullptr_t)
    {
        Release();
        return *this;
    }

    void Release()
    {
        WeakPointerSlot* previous = mpSlot;
        mpSlot = nullptr;
        WeakPointerSlot::Release(previous);
    }

    // Null when empty or once the object is gone.
    T* Get() const { return mpSlot && mpSlot->mpObject ? static_cast<T*>(mpSlot->mpObject) : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }

    WeakPointerSlot* GetSlot() const { return mpSlot; }

private:
    WeakPointerSlot* mpSlot = nullptr;
};
