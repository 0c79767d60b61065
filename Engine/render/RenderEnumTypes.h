// The renderer's small int types as the reflection system sees them: the
// light function as an enumeration class, the light kind and the text
// alignment bits with text conversions of their own, and the z-test and
// camera-facing settings of mesh objects. All but the light function's
// class are plain structs of one int, so property sets hold them by value.
#pragma once

#include "meta/EnumBase.h"
#include "meta/MetaDescribe.h"
#include "render/LightInstance.h"

#include <cstdint>

struct EnumLightFunction : EnumBase {
    enum : int32_t {
        eLightFunction_Forward = 1,
        eLightFunction_Bidirectional = 2,
        eLightFunction_Hemisphere = 3,
    };

    int32_t mVal = 0;
};

// Alignment bits of on-screen text; 0 is none.
struct TextAlignmentType {
    enum : int32_t {
        eNone = 0,
        eLeftJustified = 1,
        eCentered = 2,
        eRightJustified = 4,
        eTop = 8,
        eMiddle = 16,
        eBottom = 32,
    };

    // By display name, exact letters. An unknown name is logged and leaves
    // the value; the conversion still succeeds.
    static MetaOpResult MetaOperation_FromString(void* object, MetaClassDescription* type,
                                                 MetaMemberDescription* member, void* userData);

    int32_t mAlignmentType = eNone;
};

// The depth comparison of a mesh object; the device's less-or-equal (4) by
// default.
struct ZTestFunction {
    static constexpr int32_t kLessEqual = 4;

    int32_t mZTestType = kLessEqual;
};

struct CameraFacingTypes {
    int32_t mCameraFacingType = 0;
};

// LightType (render/LightInstance.h) by display name, any letter case; other
// text fails without a message.
MetaOpResult LightTypeFromString(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                 void* userData);

META_STRUCT_NAME(EnumLightFunction);
META_STRUCT_NAME(LightType);
META_STRUCT_NAME(TextAlignmentType);
META_STRUCT_NAME(ZTestFunction);
META_STRUCT_NAME(CameraFacingTypes);

META_DECLARE_BUILDER(EnumLightFunction);
META_DECLARE_BUILDER(LightType);
META_DECLARE_BUILDER(TextAlignmentType);
META_DECLARE_BUILDER(ZTestFunction);
META_DECLARE_BUILDER(CameraFacingTypes);
