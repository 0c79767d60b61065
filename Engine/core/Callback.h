// Callback objects: a stored call of a function with one value, compared with
// other callbacks and called later with the value's address and description.
// FunctionBase is the base of every callback; Function1<T> binds a plain
// function. Holders link callbacks through their ListNode<FunctionBase, 0>
// base (so a callback is in one list at a time) and own what they hold.
#pragma once

#include "core/GPool.h"
#include "core/LinkedList.h"
#include "core/MetaClassDescriptionFwd.h"

#include <cstddef>
#include <cstdint>
#include <typeinfo>

class FunctionBase : public ListNode<FunctionBase, 0> {
public:
    // How the argument reaches the bound function: 1 a copy of the value,
    // 2 to 5 its address; 6 to 15 belong to member-function callbacks; any
    // other form calls nothing.
    enum : uint16_t {
        eCallByValue = 1,
        eFirstCallByAddress = 2,
        eLastCallByAddress = 5,
    };

    explicit FunctionBase(uint16_t callForm = 0) : mCallForm(callForm) {}
    FunctionBase(const FunctionBase&) = delete;
    FunctionBase& operator=(const FunctionBase&) = delete;

    // The virtual operations keep this order: other subsystems' callbacks
    // override them slot by slot.
    virtual ~FunctionBase() = default;
    virtual void* GetObject() const { return nullptr; }
    virtual bool IsEqual(const FunctionBase* other) const = 0;
    virtual MetaClassDescription* GetArgMetaClassDescription() const { return nullptr; }
    virtual MetaClassDescription* GetArg2MetaClassDescription() const { return nullptr; }
    virtual MetaClassDescription* GetArg3MetaClassDescription() const { return nullptr; }
    virtual MetaClassDescription* GetArg4MetaClassDescription() const { return nullptr; }
    virtual void SetObject(void* object) {}
    virtual void Call4(void* arg1, MetaClassDescription* type1, void* arg2, MetaClassDescription* type2,
                       void* arg3, MetaClassDescription* type3, void* arg4, MetaClassDescription* type4)
    {
    }
    virtual void Call3(void* arg1, MetaClassDescription* type1, void* arg2, MetaClassDescription* type2,
                       void* arg3, MetaClassDescription* type3)
    {
    }
    virtual void Call2(void* arg1, MetaClassDescription* type1, void* arg2, MetaClassDescription* type2) {}
    virtual void Call(void* argument, MetaClassDescription* type) {}

    uint16_t GetCallForm() const { return mCallForm; }

    // A callback removed while its property set delivers callbacks: it is no
    // longer called or matched, and is deleted once the delivery has ended.
    bool IsWithdrawn() const { return mbWithdrawn; }
    void Withdraw() { mbWithdrawn = true; }

protected:
    uint16_t mCallForm;

private:
    bool mbWithdrawn = false;
};

template <class T>
class Function1 : public FunctionBase {
public:
    using ValueFunction = void (*)(T);
    using AddressFunction = void (*)(T*);

    // Call form 1: the function gets a copy of the value.
    explicit Function1(ValueFunction function)
        : FunctionBase(eCallByValue), mpFunction(reinterpret_cast<AnyFunction>(function))
    {
    }

    // Call forms 2 to 5: the function gets the value's address. Form 1 would
    // hand a copy to a function that takes an address, so it is stored as 0
    // (calls nothing).
    Function1(AddressFunction function, uint16_t callForm)
        : FunctionBase(callForm == eCallByValue ? 0 : callForm),
          mpFunction(reinterpret_cast<AnyFunction>(function))
    {
    }

    // Blocks come from the size-class pool; a null block (pool exhausted or
    // none for this size) is passed on as a null callback.
    static void* operator new(size_t size) noexcept
    {
        GPool* pool = Pool();
        return pool != nullptr ? pool->Alloc(size, "Function1") : nullptr;
    }
    static void operator delete(void* block)
    {
        if (block != nullptr && Pool() != nullptr)
            Pool()->Free(block);
    }

    // Same run-time type on both sides (so the test is symmetric) and the same
    // function; the call form does not count.
    bool IsEqual(const FunctionBase* other) const override
    {
        return other != nullptr && typeid(*other) == typeid(*this) &&
               static_cast<const Function1*>(other)->mpFunction == mpFunction;
    }

    MetaClassDescription* GetArgMetaClassDescription() const override { return GetMetaClassDescription<T>(); }

    // A null argument calls nothing: there is no value to copy or to point at.
    void Call(void* argument, MetaClassDescription* type) override
    {
        if (argument == nullptr)
            return;
        if (mCallForm == eCallByValue)
            reinterpret_cast<ValueFunction>(mpFunction)(*static_cast<T*>(argument));
        else if (mCallForm >= eFirstCallByAddress && mCallForm <= eLastCallByAddress)
            reinterpret_cast<AddressFunction>(mpFunction)(static_cast<T*>(argument));
    }

private:
    using AnyFunction = void (*)();

    // Looked up once: every Function1 has the same size, so they share a pool.
    static GPool* Pool()
    {
        static GPool* sPool = GPool::FindPool(sizeof(Function1));
        return sPool;
    }

    AnyFunction mpFunction;
};
