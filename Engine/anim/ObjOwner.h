// Objects of any type carried by an engine object, each under a type and a
// name (a node's agent modules, what a playback controller plays). The owner
// destroys what it carries, the last attached first.
#pragma once

#include "core/GPool.h"
#include "core/Symbol.h"

#include <cstdint>
#include <type_traits>

class ObjOwner {
public:
    ObjOwner() = default;
    ObjOwner(const ObjOwner&) = delete;
    ObjOwner& operator=(const ObjOwner&) = delete;
    virtual ~ObjOwner() { ClearObjData(); }

    template <class T>
    T* AddObjData(T* data, const Symbol& name)
    {
        Append(name, TypeKeyOf<T>(), data, [](void* object) { delete static_cast<T*>(object); });
        return data;
    }
    // The first record of T's type and that name; a record without an object
    // ends the search. With create, a missing object is made and attached.
    template <class T>
    T* GetObjData(const Symbol& name, bool create = false)
    {
        if (T* found = static_cast<T*>(Find(name, TypeKeyOf<T>())))
            return found;
        if constexpr (std::is_default_constructible_v<T>) {
            if (create)
                return AddObjData(new T(), name);
        }
        return nullptr;
    }
    template <class T>
    T* GetObjData(const Symbol& name) const
    {
        return static_cast<T*>(Find(name, TypeKeyOf<T>()));
    }
    // Unlinks and deletes the first record of T's type and that name; false
    // when there is none.
    template <class T>
    bool RemoveObjData(const Symbol& name)
    {
        return Remove(name, TypeKeyOf<T>());
    }
    // Deletes every attached object, the last attached first.
    void ClearObjData();
    int32_t GetObjDataCount() const { return mCount; }

    struct ObjData {
        DECLARE_POOLED_CLASS(ObjData)

        ObjData* mpPrev;
        ObjData* mpNext;
        Symbol mName;
        const void* mpTypeKey;
        void* mpObject;
        void (*mpDelete)(void*);
    };

private:
    template <class T>
    static const void* TypeKeyOf()
    {
        static const char sKey = 0;
        return &sKey;
    }
    void Append(const Symbol& name, const void* typeKey, void* object, void (*deleter)(void*));
    void* Find(const Symbol& name, const void* typeKey) const;
    bool Remove(const Symbol& name, const void* typeKey);
    // Destroys an unlinked record's object, then returns the record to the
    // pool.
    static void FreeObjData(ObjData* record);

    int32_t mCount = 0;
    ObjData* mpHead = nullptr;
    ObjData* mpTail = nullptr;
};
