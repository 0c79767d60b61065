/*
 * Converts enum values held in reflected objects to and from their names, and from plain ints. The
 * handlers get an untyped object and rely on its class description: the first member's offset
 * locates the 32-bit value, and the linked records on that member supply the names. Reading text
 * searches the records by name, writing text searches them by value, and a miss is logged and
 * reported as failure. Conversion from anything but an int falls through to the default handler.
 */
#include "meta/EnumBase.h"

#include "core/Console.h"
#include "core/String.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaDescribe.h"

#include <cstring>
#include <string_view>

namespace {

// The value names stand on the first member, "mVal".
MetaEnumDescription* ValueNames(const MetaClassDescription* type)
{
    const MetaMemberDescription* value = type != nullptr ? type->mpFirstMember : nullptr;
    // The pointer is treated as a list of enum records only if one of these flags is set.
    // Otherwise the result is null, and the searches below simply find nothing.
    if (value == nullptr || (value->mFlags & (eMemberFlag_EnumValue | eMemberFlag_EnumValueAlt)) == 0)
        return nullptr;
    return static_cast<MetaEnumDescription*>(value->mpValueNames);
}

// The enum value must be the first described member and 32 bits wide; neither is checked here.
int32_t* ValueOf(void* object, const MetaClassDescription* type)
{
    if (object == nullptr || type == nullptr || type->mpFirstMember == nullptr)
        return nullptr;
    return reinterpret_cast<int32_t*>(static_cast<char*>(object) + type->mpFirstMember->mOffset);
}

// Messages name the class without its enclosing class.
String MessageName(const MetaClassDescription* type)
{
    // Kept in a named local because the view below points into its characters.
    const String clean = type->GetCleanTypeName();
    const std::string_view name(clean.c_str(), clean.size());
    // Searching from the end drops all the enclosing scopes: "A::B::Mode" gives "Mode", and a name
    // without "::" is used whole.
    const size_t scope = name.rfind("::");
    return String(scope == std::string_view::npos ? name : name.substr(scope + 2));
}

} // namespace

// The match is exact, including case, and the first record wins. Records without a name are
// skipped, and a null type finds nothing.
const MetaEnumDescription* EnumBase::FindValueName(const MetaClassDescription* type, std::string_view name)
{
    for (const MetaEnumDescription* record = ValueNames(type); record != nullptr; record = record->mpNext) {
        if (record->mpEnumName != nullptr && name == record->mpEnumName)
            return record;
    }
    return nullptr;
}

MetaOpResult EnumBase::MetaOperation_ConvertFrom(void* object, MetaClassDescription* type,
                                                 MetaMemberDescription* member, void* userData)
{
    const auto* info = static_cast<const MetaConvertFromInfo*>(userData);
    int32_t* value = ValueOf(object, type);
    if (value != nullptr && info != nullptr && info->mpFrom != nullptr &&
        info->mpFromObjDescription == MetaClassDescriptionStore<int>::Get()) {
        // The int is stored without checking it against the records, so an unnamed value is
        // accepted here and later fails in MetaOperation_ToString.
        std::memcpy(value, info->mpFrom, sizeof(int32_t));
        return eMetaOpSuccess;
    }
    return Meta::MetaOperation_ConvertFrom(object, type, member, userData);
}

MetaOpResult EnumBase::MetaOperation_FromString(void* object, MetaClassDescription* type, MetaMemberDescription*,
                                                void* userData)
{
    int32_t* value = ValueOf(object, type);
    const auto* text = static_cast<const String*>(userData);
    if (value == nullptr || text == nullptr)
        return eMetaOpFail;
    // Digits aren't parsed: "3" matches only a record with that name. On a miss the old value
    // stays.
    if (const MetaEnumDescription* record = FindValueName(type, std::string_view(text->c_str(), text->size()))) {
        *value = record->mEnumIntValue;
        return eMetaOpSuccess;
    }
    ConsoleLog(0) << "MetaOperation_FromString: " << MessageName(type) << " - Enum value \"" << *text
                  << "\" not found!\n";
    return eMetaOpFail;
}

MetaOpResult EnumBase::MetaOperation_ToString(void* object, MetaClassDescription* type, MetaMemberDescription*,
                                              void* userData)
{
    const int32_t* value = ValueOf(object, type);
    auto* text = static_cast<String*>(userData);
    if (value == nullptr || text == nullptr)
        return eMetaOpFail;
    for (const MetaEnumDescription* record = ValueNames(type); record != nullptr; record = record->mpNext) {
        // The first record with the value wins. If A and B both mean 1, in that order, reading "B"
        // stores 1 and writing it back gives "A". A matching record without a name yields empty
        // text and success; with no match the caller's text is untouched.
        if (record->mEnumIntValue == *value) {
            *text = record->mpEnumName != nullptr ? String(record->mpEnumName) : String();
            return eMetaOpSuccess;
        }
    }
    // The misspelt prefix is the message as it has always read.
    ConsoleLog(0) << "MetaOperation_Totring: " << MessageName(type) << " - Value \"" << int(*value)
                  << "\" not found!\n";
    return eMetaOpFail;
}
