#include "scene/MovieCaptureCompressor.h"

#include "meta/MetaEnumClass.h"

META_DEFINE_BUILDER(MovieCaptureEnumCompressorType)
{
    static const MetaEnumName kNames[] = {
        {"Uncompressed", MovieCaptureEnumCompressorType::eUncompressed},
        {"CVID", MovieCaptureEnumCompressorType::eCVID},
        {"IV32", MovieCaptureEnumCompressorType::eIV32},
        {"MSVC", MovieCaptureEnumCompressorType::eMSVC},
        {"IV50", MovieCaptureEnumCompressorType::eIV50},
    };
    MetaDescribeEnumClass<MovieCaptureEnumCompressorType>(description, kNames);
}
