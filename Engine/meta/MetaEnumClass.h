// Enumeration classes: an EnumBase holding one int "mVal" whose description
// names its values and converts them to and from text. Such a class is a
// struct with the member and its values, and a builder of one line:
//
//   struct EnumLightFunction : EnumBase {
//       int32_t mVal = 0;
//   };
//   META_DEFINE_BUILDER(EnumLightFunction)
//   {
//       static const MetaEnumName kNames[] = {{"eLightFunction_Forward", 1}, ...};
//       MetaDescribeEnumClass<EnumLightFunction>(description, kNames);
//   }
//
// Messages about failed conversions name the class without its enclosing
// class, so the registered name is all a class needs to be told apart.
#pragma once

#include "meta/EnumBase.h"
#include "meta/MetaDescribe.h"

#include <cstddef>
#include <cstdint>

// Carried by every enumeration class; nothing tests them.
constexpr uint32_t kMetaEnumClassFlags = 0x8008;

// "mVal" with its names in the order given, then the base, then the three
// operations. The value list is static per class: one class, one list.
template <class T, size_t N>
void MetaDescribeEnumClass(MetaClassDescription& description, const MetaEnumName (&names)[N])
{
    static_assert(sizeof(T) == sizeof(int32_t), "an enumeration class is its one int");
    description.mFlags |= kMetaEnumClassFlags;
    description.mpVTable = MetaPlainValueFunctions<T>::Table();
    MetaMemberList members(description);
    static MetaMemberDescription sValue;
    static MetaEnumDescription sNames[N];
    members.Add<int32_t>(sValue, "mVal", MetaMemberOffset<T, int32_t>(&T::mVal), eMemberFlag_EnumValue);
    MetaSetValueNamesInOrder(sValue, sNames, names);
    META_BASE(members, T, EnumBase, 0);

    static MetaOperationRecord sConvertFrom = {eMetaOpConvertFrom, &EnumBase::MetaOperation_ConvertFrom, nullptr};
    static MetaOperationRecord sFromString = {eMetaOpFromString, &EnumBase::MetaOperation_FromString, nullptr};
    static MetaOperationRecord sToString = {eMetaOpToString, &EnumBase::MetaOperation_ToString, nullptr};
    description.InstallOperation(&sConvertFrom);
    description.InstallOperation(&sFromString);
    description.InstallOperation(&sToString);
}
