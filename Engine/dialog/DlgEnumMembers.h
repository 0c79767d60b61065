// Enumerated int members of the dialog descriptions: an int with the member
// flag 0x40 and its value names, in the order given. The names live in the
// description only; the member is stored as a plain int.
#pragma once

#include "meta/MetaDescribe.h"

#include <cstdint>

struct DlgEnumName {
  const char *mpName;
  int32_t mValue;
  // Carried in the value's record; nothing tests it.
  uint32_t mFlags = 0;
};

template <size_t N>
void DlgSetEnumNames(MetaMemberDescription &member,
                     MetaEnumDescription (&records)[N],
                     const DlgEnumName (&names)[N]) {
  for (size_t i = 0; i < N; ++i)
    records[i] = {names[i].mpName, names[i].mFlags, names[i].mValue,
                  i + 1 < N ? &records[i + 1] : nullptr};
  member.mpValueNames = &records[0];
}

#define DLG_ENUM_MEMBER(list, Host, member, ...)                               \
  do {                                                                         \
    static MetaMemberDescription sMemberRecord;                                \
    static const DlgEnumName kNames[] = {__VA_ARGS__};                         \
    static MetaEnumDescription sNames[sizeof(kNames) / sizeof(kNames[0])];     \
    (list).Add<decltype(Host::member)>(                                        \
        sMemberRecord, #member,                                                \
        MetaMemberOffset<Host, decltype(Host::member)>(&Host::member),         \
        eMemberFlag_EnumValue);                                                \
    DlgSetEnumNames(sMemberRecord, sNames, kNames);                            \
  } while (0)
