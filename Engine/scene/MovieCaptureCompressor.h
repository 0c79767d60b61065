// The settings of a movie capture, registered at start-up, and its
// compressor, the enumeration class "MovieCaptureInfo::EnumCompressorType",
// described on first use.
#pragma once

#include "meta/EnumBase.h"
#include "meta/MetaDescribe.h"

#include <cstdint>

struct MovieCaptureEnumCompressorType : EnumBase {
    enum : int32_t {
        eUncompressed = 1,
        eCVID = 2,
        eIV32 = 3,
        eMSVC = 4,
        eIV50 = 5,
    };

    int32_t mVal = 0;
};

META_TYPE_NAME(MovieCaptureEnumCompressorType, "struct MovieCaptureInfo::EnumCompressorType");
META_DECLARE_BUILDER(MovieCaptureEnumCompressorType);

struct MovieCaptureInfo {
    using EnumCompressorType = MovieCaptureEnumCompressorType;

    MovieCaptureInfo() { mCType.mVal = EnumCompressorType::eUncompressed; }

    int32_t mFPS = 30;
    EnumCompressorType mCType;
};

META_STRUCT_NAME(MovieCaptureInfo);
META_DECLARE_BUILDER(MovieCaptureInfo);
