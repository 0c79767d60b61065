// Descriptions of SArray<T,N> and TRange<T>. An SArray stores its N elements
// in order through the element's serializer, with no count and no block
// around an element; its description carries no flags, so as a member it is
// written inside a block.
#pragma once

#include "core/SArray.h"
#include "core/TRange.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaStream.h"

namespace MetaNameDetail {

constexpr size_t DecimalDigits(int n)
{
    return n < 10 ? 1 : 1 + DecimalDigits(n / 10);
}

// N in decimal.
template <int N>
constexpr MetaNameText<DecimalDigits(N) + 1> DigitName()
{
    static_assert(N > 0, "an SArray holds at least one element");
    MetaNameText<DecimalDigits(N) + 1> out;
    int n = N;
    for (size_t i = DecimalDigits(N); i-- > 0; n /= 10)
        out.mText[i] = static_cast<char>('0' + n % 10);
    return out;
}

} // namespace MetaNameDetail

template <class T, int N>
struct MetaTypeName<SArray<T, N>> {
    static constexpr auto kName =
        kMetaTemplateName<"class SArray", MetaTypeName<T>::kName, MetaNameDetail::DigitName<N>()>;
};

template <class T>
struct MetaTypeName<TRange<T>> {
    static constexpr auto kName = kMetaTemplateName<"class TRange", MetaTypeName<T>::kName>;
};

namespace MetaSArrayDetail {

// Every element is run, also after one failed; success only when all did.
template <class T, int N>
MetaOpResult Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    using namespace MetaContainerDetail;
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    SArray<T, N>& array = *static_cast<SArray<T, N>*>(object);
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    MetaOperation op = OperationOf(type, eMetaOpSerialize);
    bool ok = true;
    for (T& element : array)
        ok &= Run(op, &element, type, userData);
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

} // namespace MetaSArrayDetail

template <class T, int N>
struct MetaClassDescriptionBuilder<SArray<T, N>> {
    static void Build(MetaClassDescription& description)
    {
        description.mpVTable = MetaObjectFunctions<SArray<T, N>>::Table();
        static MetaOperationRecord sSerialize = {eMetaOpSerialize, &MetaSArrayDetail::Serialize<T, N>, nullptr};
        description.InstallOperation(&sSerialize);
    }
};

// Two numbers, "min" then "max", written bare.
template <class T>
struct MetaClassDescriptionBuilder<TRange<T>> {
    static constexpr uint32_t kInitialFlags = eMetaFlag_NotBlocked | eMetaFlag_ValueType;

    static void Build(MetaClassDescription& description)
    {
        using Range = TRange<T>;
        description.mpVTable = MetaObjectFunctions<Range>::Table();
        MetaMemberList members(description);
        META_MEMBER(members, Range, min, 0);
        META_MEMBER(members, Range, max, 0);
    }
};
