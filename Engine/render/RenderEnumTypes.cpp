/*
 * Describes five small value types to the reflection system and turns display names into light
 * kinds and text alignments. Each builder fills a class description at registration: the light
 * function goes through the enumeration helper, the others through DescribeIntWrapper, which
 * exposes their one int. LightType and TextAlignmentType also install a from-string operation that
 * searches a name table and writes the matching value into the object. The two conversions differ
 * on unknown text: one fails, the other logs and reports success.
 */
#include "render/RenderEnumTypes.h"

#include "core/Console.h"
#include "core/String.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaEnumClass.h"
#include "meta/MetaTypeRegistry.h"

namespace {

struct NamedValue {
    const char* mpName;
    int32_t mValue;
};

const NamedValue kLightTypes[] = {
    {"Directional", LightType::eDirectional},
    {"Point Light", LightType::ePointLight},
    {"Local Ambient Light", LightType::eLocalAmbientLight},
    {"Directional casting shadows", LightType::eDirectionalCastingShadows},
    {"Point casting shadows", LightType::ePointCastingShadows},
    {"Spot Light", LightType::eSpotLight},
    {"Spot Light Multiply", LightType::eSpotLightMultiply},
    {"Point Light No Specular", LightType::ePointLightNoSpecular},
};

// Each name stands for one bit and the conversion assigns the whole value, so text cannot combine
// bits: "Left Justified" stores 1, and a later "Top" stores 8, not 9.
const NamedValue kAlignments[] = {
    {"None", TextAlignmentType::eNone},
    {"Left Justified", TextAlignmentType::eLeftJustified},
    {"Centered", TextAlignmentType::eCentered},
    {"Right Justified", TextAlignmentType::eRightJustified},
    {"Top", TextAlignmentType::eTop},
    {"Middle", TextAlignmentType::eMiddle},
    {"Bottom", TextAlignmentType::eBottom},
};

// The one int of a wrapper struct, and one record for it.
template <class T>
void DescribeIntWrapper(MetaClassDescription& description, MetaMemberDescription& record, const char* name,
                        int32_t T::*member)
{
    // The builders pass a static record, one for each type, so the description can go on referring
    // to it after the builder returns.
    description.mpVTable = MetaObjectFunctions<T>::Table();
    MetaMemberList members(description);
    members.Add<int32_t>(record, name, MetaMemberOffset(member), 0);
}

} // namespace

MetaOpResult LightTypeFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    const auto* text = static_cast<const String*>(userData);
    if (object == nullptr || text == nullptr)
        return eMetaOpFail;
    // Whole names are compared, so "spot light" gives eSpotLight and is not taken for the longer
    // "Spot Light Multiply". Without a match the object keeps its value.
    for (const NamedValue& named : kLightTypes) {
        if (text->EqualsNoCase(String(named.mpName))) {
            static_cast<LightType*>(object)->mLightType = named.mValue;
            return eMetaOpSuccess;
        }
    }
    return eMetaOpFail;
}

MetaOpResult TextAlignmentType::MetaOperation_FromString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                         void* userData)
{
    const auto* text = static_cast<const String*>(userData);
    if (object == nullptr || text == nullptr)
        return eMetaOpFail;
    // Letter case counts here, unlike in LightTypeFromString: "top" matches nothing, is logged,
    // and leaves the old alignment in place.
    for (const NamedValue& named : kAlignments) {
        if (*text == String(named.mpName)) {
            static_cast<TextAlignmentType*>(object)->mAlignmentType = named.mValue;
            return eMetaOpSuccess;
        }
    }
    ConsoleLog(0) << "Attempt to set unknown text alignment type \"" << *text << "\"\n";
    // The caller cannot tell an unknown name from a stored one by the result; only a null object
    // or null text gives a failure.
    return eMetaOpSuccess;
}

META_DEFINE_BUILDER(EnumLightFunction)
{
    // The named values start at 1, so a default EnumLightFunction, whose mVal is 0, matches none
    // of these names.
    static const MetaEnumName kNames[] = {
        {"eLightFunction_Forward", EnumLightFunction::eLightFunction_Forward},
        {"eLightFunction_Bidirectional", EnumLightFunction::eLightFunction_Bidirectional},
        {"eLightFunction_Hemisphere", EnumLightFunction::eLightFunction_Hemisphere},
    };
    MetaDescribeEnumClass<EnumLightFunction>(description, kNames);
}

META_DEFINE_BUILDER(LightType)
{
    static MetaMemberDescription sValue;
    DescribeIntWrapper(description, sValue, "mLightType", &LightType::mLightType);
    // The record is static because InstallOperation is given its address, which has to stay valid
    // after this builder returns.
    static MetaOperationRecord sFromString = {eMetaOpFromString, &LightTypeFromString, nullptr};
    description.InstallOperation(&sFromString);
}

META_DEFINE_BUILDER(TextAlignmentType)
{
    static MetaMemberDescription sValue;
    DescribeIntWrapper(description, sValue, "mAlignmentType", &TextAlignmentType::mAlignmentType);
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Meta::MetaOperation_Succeed, nullptr};
    static MetaOperationRecord sOp34 = {eMetaOpReserved34, &Meta::MetaOperation_Succeed, nullptr};
    static MetaOperationRecord sFromString = {eMetaOpFromString, &TextAlignmentType::MetaOperation_FromString,
                                              nullptr};
    description.InstallOperation(&sOp4);
    description.InstallOperation(&sOp34);
    description.InstallOperation(&sFromString);
}

META_DEFINE_BUILDER(ZTestFunction)
{
    static MetaMemberDescription sValue;
    DescribeIntWrapper(description, sValue, "mZTestType", &ZTestFunction::mZTestType);
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Meta::MetaOperation_Succeed, nullptr};
    static MetaOperationRecord sOp34 = {eMetaOpReserved34, &Meta::MetaOperation_Succeed, nullptr};
    description.InstallOperation(&sOp4);
    description.InstallOperation(&sOp34);
}

META_DEFINE_BUILDER(CameraFacingTypes)
{
    static MetaMemberDescription sValue;
    DescribeIntWrapper(description, sValue, "mCameraFacingType", &CameraFacingTypes::mCameraFacingType);
    // Only reserved operation 4 is installed here; ZTestFunction and TextAlignmentType install 34
    // as well.
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Meta::MetaOperation_Succeed, nullptr};
    description.InstallOperation(&sOp4);
}

// C++ fixes no order for start-up code across source files, so each type names its step
// explicitly.
META_REGISTER_AT_STARTUP(MetaStartupStep(14), CameraFacingTypes);
META_REGISTER_AT_STARTUP(MetaStartupStep(68), EnumLightFunction);
META_REGISTER_AT_STARTUP(MetaStartupStep(83), LightType);
META_REGISTER_AT_STARTUP(MetaStartupStep(119), TextAlignmentType);
META_REGISTER_AT_STARTUP(MetaStartupStep(120), ZTestFunction);
