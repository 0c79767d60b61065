/*
 * Converts small math values to and from text, streams some of them as raw bytes and compares
 * them. The exported functions only choose a type, a float count or a test; the templates above
 * them do the work. Text and stream operations treat the object as a run of floats copied with
 * memcpy, so a type used here must begin with that many floats, and their order in memory is the
 * order in the text and the stream. Comparisons go through the typed members instead, and each
 * type has its own tolerance.
 */
#include "meta/MathOperations.h"

#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaStream.h"
#include "platform/os/OsFormat.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Parses as double first, so that a number too large for a float can be seen: "1e39" lies beyond
// about 3.4e38 and becomes infinity. A NaN fails both tests and is passed on as it is.
float ParseLeadingFloat(const char* text)
{
    double value = Meta::ParseLeadingDouble(text);
    // Beyond the float range a double converts to infinity only by convention.
    if (value > std::numeric_limits<float>::max())
        value = std::numeric_limits<double>::infinity();
    else if (value < -std::numeric_limits<float>::max())
        value = -std::numeric_limits<double>::infinity();
    return static_cast<float>(value);
}

// The stored texts' rule: a number from the start, then everything up to and
// including the next ',' is dropped; without a ',' the last number repeats.
void ParseNumbers(const String& text, float* out, int count)
{
    // With a count of 3, "1,2" gives 1, 2, 2: after the 2 there is no comma, so the cursor stays
    // and the 2 is read again. "5" therefore fills all three, and numbers past the count are
    // ignored.
    const char* cursor = text.c_str();
    for (int i = 0; i < count; ++i) {
        out[i] = ParseLeadingFloat(cursor);
        if (const char* comma = std::strchr(cursor, ','))
            cursor = comma + 1;
    }
}

MetaOpResult FormatNumbers(void* userData, const float* values, int count)
{
    if (userData == nullptr)
        return eMetaOpFail;
    // "%f" of the largest float takes 47 characters.
    char buffer[256] = {};
    // Four values, the most used here, need at most 4 * 47 + 3 = 191 characters, so the buffer
    // holds them. The loop still stops on a negative length or a full buffer, which keeps the
    // remaining size positive.
    int length = 0;
    // Six decimals are written, so 1, -2.5, 0 gives "1.000000,-2.500000,0.000000". Smaller parts
    // are lost: 0.0000001 becomes "0.000000", and reading the text back does not restore it.
    for (int i = 0; i < count && length >= 0 && length < int(sizeof(buffer)); ++i)
        length += OS::FormatC(buffer + length, sizeof(buffer) - length, i == 0 ? "%f" : ",%f",
                              static_cast<double>(values[i]));
    *static_cast<String*>(userData) = buffer;
    return eMetaOpSuccess;
}

template <class T, int Count>
MetaOpResult ToText(void* object, void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    // Count alone decides how much is read: three values take 12 bytes from the start of the
    // object.
    float values[Count];
    std::memcpy(values, object, sizeof(values));
    return FormatNumbers(userData, values, Count);
}

template <class T, int Count>
MetaOpResult FromText(void* object, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    float values[Count];
    // Each of the Count values gets a number, however short the text, so the object is overwritten
    // as a whole and never in part.
    ParseNumbers(*static_cast<const String*>(userData), values, Count);
    std::memcpy(object, values, sizeof(values));
    return eMetaOpSuccess;
}

// Raw little-endian floats. A short read leaves the value as it was.
template <int Count>
MetaOpResult SerializeFloats(void* object, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    constexpr int kBytes = Count * 4;
    // Any mode other than write is treated as reading. Bytes are copied without swapping, so the
    // stored order is that of the machine.
    if (stream->GetMode() == eMetaStream_Write) {
        unsigned char bytes[kBytes];
        std::memcpy(bytes, object, kBytes);
        return stream->WriteBytes(bytes, kBytes) == kBytes ? eMetaOpSuccess : eMetaOpFail;
    }
    unsigned char bytes[kBytes];
    if (stream->ReadBytes(bytes, kBytes) != kBytes)
        return eMetaOpFail;
    std::memcpy(object, bytes, kBytes);
    return eMetaOpSuccess;
}

template <class T, class Test>
MetaOpResult Equivalence(void* object, void* userData, Test test)
{
    MetaEquivalenceInfo* info = static_cast<MetaEquivalenceInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    // A missing value on either side, or on both, is "not equal" and still a success; only missing
    // user data fails the operation.
    info->mbEqual = object != nullptr && info->mpOther != nullptr &&
                    test(*static_cast<const T*>(object), *static_cast<const T*>(info->mpOther));
    return eMetaOpSuccess;
}

} // namespace

namespace Meta {

MetaOpResult MetaOperation_EquivalenceVector2(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData)
{
    return Equivalence<Vector2>(object, userData, [](const Vector2& a, const Vector2& b) {
        float dx = a.x - b.x, dy = a.y - b.y;
        // The limit is on the squared distance, so points less than 0.001 apart are equal: 0.0005
        // gives 2.5e-7 and passes, 0.002 gives 4e-6 and does not. Closeness does not chain: a may
        // equal b and b equal c while a and c differ.
        return dx * dx + dy * dy < 1e-6f;
    });
}

MetaOpResult MetaOperation_SerializeVector3(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData)
{
    return SerializeFloats<3>(object, userData);
}

MetaOpResult MetaOperation_ToStringVector3(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData)
{
    return ToText<Vector3, 3>(object, userData);
}

MetaOpResult MetaOperation_FromStringVector3(void* object, MetaClassDescription*, MetaMemberDescription*,
                                             void* userData)
{
    return FromText<Vector3, 3>(object, userData);
}

MetaOpResult MetaOperation_EquivalenceVector3(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData)
{
    // Squared again, but tighter than for Vector2: the distance must be below 0.0001, so two
    // points 0.0005 apart are different here.
    return Equivalence<Vector3>(object, userData,
                                [](const Vector3& a, const Vector3& b) { return (a - b).LengthSquared() < 1e-8f; });
}

MetaOpResult MetaOperation_SerializeQuaternion(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData)
{
    return SerializeFloats<4>(object, userData);
}

MetaOpResult MetaOperation_ToStringQuaternion(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData)
{
    return ToText<Quaternion, 4>(object, userData);
}

MetaOpResult MetaOperation_FromStringQuaternion(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData)
{
    // The four numbers are stored as read; nothing normalizes them.
    return FromText<Quaternion, 4>(object, userData);
}

MetaOpResult MetaOperation_EquivalenceQuaternion(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                 void* userData)
{
    return Equivalence<Quaternion>(object, userData, [](const Quaternion& a, const Quaternion& b) {
        // Exact, without tolerance. A quaternion and its negative describe the same rotation but
        // compare as different, and one holding a NaN does not even equal itself.
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    });
}

MetaOpResult MetaOperation_ToStringPolar(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    return ToText<Polar, 3>(object, userData);
}

MetaOpResult MetaOperation_FromStringPolar(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData)
{
    return FromText<Polar, 3>(object, userData);
}

MetaOpResult MetaOperation_EquivalencePolar(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData)
{
    return Equivalence<Polar>(object, userData, [](const Polar& a, const Polar& b) {
        // Each component is tested alone and as stored, with no wrapping: angles a full turn apart
        // are different.
        return std::fabs(a.mR - b.mR) <= 1e-6f && std::fabs(a.mTheta - b.mTheta) <= 1e-6f &&
               std::fabs(a.mPhi - b.mPhi) <= 1e-6f;
    });
}

MetaOpResult MetaOperation_ToStringColor(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    return ToText<Color, 4>(object, userData);
}

MetaOpResult MetaOperation_FromStringColor(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData)
{
    // The repeat rule reaches the fourth value too: "0.5" sets all four floats to 0.5, and "1,0,0"
    // leaves the last one 0.
    return FromText<Color, 4>(object, userData);
}

MetaOpResult MetaOperation_EquivalenceColor(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData)
{
    return Equivalence<Color>(object, userData, [](const Color& a, const Color& b) {
        // Exact and including the fourth component, so colors that differ only in a are different.
        // A color that went through text may therefore no longer equal its source.
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    });
}

} // namespace Meta
