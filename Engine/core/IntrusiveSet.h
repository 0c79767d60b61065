// IntrusiveSet<K,T,Tag,Less>: an ordered set of objects that carry their own tree
// links by deriving from IntrusiveSetHook<Tag>, ordered by Less on the key K each
// object holds. The set never allocates or frees its elements; an element that
// is destroyed while in a set unlinks itself.
#pragma once

#include <boost/intrusive/set.hpp>

#include <functional>

// Compact nodes: the parent link carries the node colour in its lowest bit.
template <class Tag>
using IntrusiveSetHook =
    boost::intrusive::set_base_hook<boost::intrusive::tag<Tag>, boost::intrusive::optimize_size<true>,
                                    boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;

// Where the elements of a set keep their key. Specialise for each element type
// and tag:
//
//     template <> struct IntrusiveSetKeyOf<Symbol, PropertySet::KeyInfo, TagPropertyKeyInfoSet> {
//         static const Symbol& Get(const PropertySet::KeyInfo& info) { return info.mKeyName; }
//     };
template <class K, class T, class Tag>
struct IntrusiveSetKeyOf;

namespace IntrusiveSetDetail {

template <class K, class T, class Tag>
struct KeyOfValue {
    using type = K;
    const K& operator()(const T& element) const { return IntrusiveSetKeyOf<K, T, Tag>::Get(element); }
};

// Auto-unlink hooks need a set without a stored size: the header is three words.
template <class K, class T, class Tag, class Less>
using SetType = boost::intrusive::set<T, boost::intrusive::base_hook<IntrusiveSetHook<Tag>>,
                                      boost::intrusive::key_of_value<KeyOfValue<K, T, Tag>>,
                                      boost::intrusive::compare<Less>,
                                      boost::intrusive::constant_time_size<false>>;

template <class K, class T, class Tag, class Less>
using MultiSetType = boost::intrusive::multiset<T, boost::intrusive::base_hook<IntrusiveSetHook<Tag>>,
                                                boost::intrusive::key_of_value<KeyOfValue<K, T, Tag>>,
                                                boost::intrusive::compare<Less>,
                                                boost::intrusive::constant_time_size<false>>;

} // namespace IntrusiveSetDetail

template <class K, class T, class Tag, class Less = std::less<K>>
class IntrusiveSet : public IntrusiveSetDetail::SetType<K, T, Tag, Less> {
public:
    using SetType = IntrusiveSetDetail::SetType<K, T, Tag, Less>;

    IntrusiveSet() = default;
    // An element is linked into one set only: a copy starts empty, and
    // assignment keeps this set's own elements.
    IntrusiveSet(const IntrusiveSet&) : SetType() {}
    IntrusiveSet& operator=(const IntrusiveSet&) { return *this; }
    // The base destructor unlinks every element.
    ~IntrusiveSet() = default;
};

// The same with equal keys allowed; an element inserted with a key already
// present goes after the others of that key.
template <class K, class T, class Tag, class Less = std::less<K>>
class IntrusiveMultiSet : public IntrusiveSetDetail::MultiSetType<K, T, Tag, Less> {
public:
    using SetType = IntrusiveSetDetail::MultiSetType<K, T, Tag, Less>;

    IntrusiveMultiSet() = default;
    IntrusiveMultiSet(const IntrusiveMultiSet&) : SetType() {}
    IntrusiveMultiSet& operator=(const IntrusiveMultiSet&) { return *this; }
    ~IntrusiveMultiSet() = default;
};
