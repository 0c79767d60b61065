/*
 * Describes the compressor enumeration by a table of names and values, and the capture settings by
 * their two members, then queues the settings for registration at start-up.
 */
#include "scene/MovieCaptureCompressor.h"

#include "meta/MetaDefaults.h"
#include "meta/MetaEnumClass.h"
#include "meta/MetaTypeRegistry.h"

META_DEFINE_BUILDER(MovieCaptureEnumCompressorType)
{
    // The values run from 1 to 5. A bare mVal of 0 matches no entry, so MovieCaptureInfo's
    // constructor picks eUncompressed.
    static const MetaEnumName kNames[] = {
        {"Uncompressed", MovieCaptureEnumCompressorType::eUncompressed},
        {"CVID", MovieCaptureEnumCompressorType::eCVID},
        {"IV32", MovieCaptureEnumCompressorType::eIV32},
        {"MSVC", MovieCaptureEnumCompressorType::eMSVC},
        {"IV50", MovieCaptureEnumCompressorType::eIV50},
    };
    MetaDescribeEnumClass<MovieCaptureEnumCompressorType>(description, kNames);
}

META_DEFINE_BUILDER(MovieCaptureInfo)
{
    description.mpVTable = MetaObjectFunctions<MovieCaptureInfo>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, MovieCaptureInfo, mFPS, 0);
    META_MEMBER(members, MovieCaptureInfo, mCType, 0);
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Meta::MetaOperation_Succeed, nullptr};
    description.InstallOperation(&sOp4);
}

META_REGISTER_AT_STARTUP(MetaStartupStep(93), MovieCaptureInfo);
