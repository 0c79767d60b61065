// A lock-free stack of batches of free buffers, which any thread may push,
// pop or empty at once. A batch's buffers are linked through their first
// word (the stack never touches it); its first buffer's second word links it
// to the batch below, so a buffer must hold two pointers.
//
// No thread ever reads a batch it does not hold: a pop takes the whole stack
// in one exchange, keeps the top batch and pushes the rest back. A batch
// that another thread has taken, and may be writing over or have given back
// to a heap, is thus never read, and no tag against reuse is needed. The
// price: while a pop holds the rest, the stack looks emptier to the others.
//
// Hooks is called before each step another thread's call could come
// between: every access to the head, every read or write of a link. The
// stack's users take BatchStack, whose hooks are empty; a test's hooks run
// other calls there, so each interleaving is met in every run.
#pragma once

#include <atomic>

struct BatchStackNoHooks {
    static void BeforeHead() {}
    static void BeforeLink(const void* /*batch*/) {}
};

template <class Hooks>
class BasicBatchStack {
public:
    // The batch is the caller's until then.
    void Push(void* batch)
    {
        void* head = mHead.load(std::memory_order_relaxed);
        do {
            SetNext(batch, head);
        } while (!mHead.compare_exchange_weak(head, batch, std::memory_order_acq_rel, std::memory_order_relaxed));
    }

    // The top batch, now the caller's, or null when the stack is (or looks)
    // empty.
    void* Pop()
    {
        void* top = TakeAll();
        if (top != nullptr) {
            if (void* rest = Next(top))
                PushChain(rest);
        }
        return top;
    }

    // Every batch, linked by Next from the top, now the caller's; null when
    // empty.
    void* TakeAll() { return mHead.exchange(nullptr, std::memory_order_acq_rel); }

    // The batch below, in a batch the caller holds.
    static void* Next(const void* batch)
    {
        Hooks::BeforeLink(batch);
        return static_cast<void* const*>(batch)[1];
    }

    // Forgets the batches, for their memory is gone; no other thread may use
    // the stack meanwhile.
    void Clear() { mHead.store(nullptr, std::memory_order_relaxed); }

private:
    static void SetNext(void* batch, void* next)
    {
        Hooks::BeforeLink(batch);
        static_cast<void**>(batch)[1] = next;
    }

    // A chain the caller holds goes back on top. The stack is mostly empty
    // here: only when a push came in meanwhile is the chain walked for its
    // last batch.
    void PushChain(void* first)
    {
        void* head = nullptr;
        if (mHead.compare_exchange_strong(head, first, std::memory_order_acq_rel, std::memory_order_relaxed))
            return;
        void* last = first;
        while (void* next = Next(last))
            last = next;
        do {
            SetNext(last, head);
        } while (!mHead.compare_exchange_weak(head, first, std::memory_order_acq_rel, std::memory_order_relaxed));
    }

    // The head word, each access after the hook.
    class Head {
    public:
        void* load(std::memory_order order) const
        {
            Hooks::BeforeHead();
            return mValue.load(order);
        }
        void store(void* value, std::memory_order order)
        {
            Hooks::BeforeHead();
            mValue.store(value, order);
        }
        void* exchange(void* value, std::memory_order order)
        {
            Hooks::BeforeHead();
            return mValue.exchange(value, order);
        }
        bool compare_exchange_weak(void*& expected, void* desired, std::memory_order success,
                                   std::memory_order failure)
        {
            Hooks::BeforeHead();
            return mValue.compare_exchange_weak(expected, desired, success, failure);
        }
        bool compare_exchange_strong(void*& expected, void* desired, std::memory_order success,
                                     std::memory_order failure)
        {
            Hooks::BeforeHead();
            return mValue.compare_exchange_strong(expected, desired, success, failure);
        }

    private:
        std::atomic<void*> mValue{nullptr};
    };

    Head mHead;
};

using BatchStack = BasicBatchStack<BatchStackNoHooks>;
