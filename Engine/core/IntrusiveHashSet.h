// IntrusiveHashSet<K,T,Tag>: an unordered set of objects that carry their own
// links by deriving from IntrusiveHashSetHook<Tag>, found by the key K each
// object holds (IntrusiveSetKeyOf<K,T,Tag>, as for IntrusiveSet). Finding,
// inserting and unlinking cost the same however many elements there are; use
// it where nothing walks the elements in key order. The set never allocates
// or frees its elements; an element destroyed while in the set unlinks itself.
#pragma once

#include "core/IntrusiveSet.h"
#include "core/Symbol.h"

#include <boost/intrusive/unordered_set.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

// Symbols hash as their CRC, whose bits are already well mixed.
struct SymbolHash {
    size_t operator()(const Symbol& symbol) const noexcept { return size_t(symbol.mCrc64); }
};

template <class Tag>
using IntrusiveHashSetHook =
    boost::intrusive::unordered_set_base_hook<boost::intrusive::tag<Tag>,
                                              boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;

template <class K, class T, class Tag, class Hash = std::hash<K>>
class IntrusiveHashSet {
    using SetType = boost::intrusive::unordered_set<
        T, boost::intrusive::base_hook<IntrusiveHashSetHook<Tag>>,
        boost::intrusive::key_of_value<IntrusiveSetDetail::KeyOfValue<K, T, Tag>>, boost::intrusive::hash<Hash>,
        boost::intrusive::constant_time_size<false>, boost::intrusive::power_2_buckets<true>>;

public:
    using iterator = typename SetType::iterator;

    IntrusiveHashSet() : mpBuckets(new typename SetType::bucket_type[kFirstBuckets]), mSet(Traits(kFirstBuckets)) {}
    // An element is linked into one set only: a copy starts empty.
    IntrusiveHashSet(const IntrusiveHashSet&) : IntrusiveHashSet() {}
    IntrusiveHashSet& operator=(const IntrusiveHashSet&) { return *this; }

    iterator find(const K& key) { return mSet.find(key); }
    iterator end() { return mSet.end(); }
    bool empty() const { return mSet.empty(); }

    // .second is false when an element of that key is already in the set.
    std::pair<iterator, bool> insert_unique(T& element)
    {
        std::pair<iterator, bool> result = mSet.insert(element);
        if (result.second && ++mInsertsSinceCount > mBucketCount / 2) {
            Grow();
            result.first = mSet.iterator_to(element);
        }
        return result;
    }

private:
    static constexpr size_t kFirstBuckets = 64;

    typename SetType::bucket_traits Traits(size_t count) { return {mpBuckets.get(), count}; }

    // Elements leave on their own, so the set knows its size only by
    // counting; it counts after about half a table's inserts, which keeps
    // the cost per insert constant, and grows the table when it is over half
    // full.
    void Grow()
    {
        const size_t size = mSet.size();
        mInsertsSinceCount = 0;
        if (size * 2 <= mBucketCount)
            return;
        size_t count = mBucketCount;
        while (count < size * 4)
            count *= 2;
        std::unique_ptr<typename SetType::bucket_type[]> buckets(new typename SetType::bucket_type[count]);
        mSet.rehash(typename SetType::bucket_traits(buckets.get(), count));
        mpBuckets = std::move(buckets);
        mBucketCount = count;
    }

    std::unique_ptr<typename SetType::bucket_type[]> mpBuckets;
    size_t mBucketCount = kFirstBuckets;
    size_t mInsertsSinceCount = 0;
    // Last: unlinks the elements before the buckets go.
    SetType mSet;
};
