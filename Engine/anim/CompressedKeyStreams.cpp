/*
 * Decodes bit-packed animation keys and turns them into a value at a requested time. Serialize
 * loads the value bits and the time track, then Reset puts the bit cursor after the header.
 * ComputeValue seeks the time track for a key index and decodes forward to it, run by run, each
 * run opening with its own code widths and scale. The geometric streams keep four keys in a ring
 * and blend them; the phoneme stream stores whole keys into the record as they are reached.
 * Evaluation changes the object, and going back behind what is decoded restarts from the first
 * key.
 */
#include "anim/CompressedKeyStreams.h"

#include "anim/AnimatedValueInterface.h"
#include "anim/ComputedValueData.h"
#include "anim/Interpolation.h"
#include "anim/KeyEvaluation.h"
#include "core/Quantize.h"
#include "meta/MetaStream.h"
#include "meta/ValueTypeDescriptions.h"

#include <cstring>

namespace {

using namespace CompressedStreamDetail;

// Value streams and time tracks are written as zero lengths: the engine has
// no writer for them.
bool WriteEmptyStream(AnimationValueLoadContext& context)
{
    MetaStream& stream = context.GetStream();
    if (stream.GetMode() == eMetaStream_Read)
        return false;
    const uint8_t none[2] = {0, 0};
    stream.WriteBytes(none, 2);
    return true;
}

// (q / mask) of a field of any width, as the phoneme fields scale.
double Fraction(uint32_t q, uint32_t width)
{
    // The largest code maps to exactly 1: width 3 gives mask 7, so q = 3 yields 3/7, about 0.43.
    // Width 0 would make the mask 0, so callers must handle it first.
    const uint64_t mask = width >= 32 ? 0xFFFFFFFFull : (uint64_t(1) << width) - 1;
    return double(q) / double(mask);
}

void SetRotation(float* c, const Quaternion& q)
{
    c[0] = q.x;
    c[1] = q.y;
    c[2] = q.z;
    c[3] = q.w;
}

Quaternion GetRotation(const float* c)
{
    return {c[0], c[1], c[2], c[3]};
}

} // namespace

// ---- geometric streams -----------------------------------------------------

template <class Stream>
CompressedGeometricKeys<Stream>::CompressedGeometricKeys(const CompressedGeometricKeys& other)
    : AnimationValueInterfaceBase(other), mKeyCount(other.mKeyCount)
{
    // The copy reads the same bytes from the start.
    ShareKeyStreamBytes(mValues, other.mValues);
    mTimes.ShareFrom(other.mTimes);
    Reset();
}

template <class Stream>
MetaClassDescription* CompressedGeometricKeys<Stream>::GetValueMetaClassDescription()
{
    return MetaClassDescriptionStore<Value>::Get();
}

template <class Stream>
MetaClassDescription* CompressedGeometricKeys<Stream>::GetMetaClassDescription()
{
    return MetaClassDescriptionStore<CompressedGeometricKeys>::Get();
}

template <class Stream>
MetaOpResult CompressedGeometricKeys<Stream>::Serialize(AnimationValueLoadContext& context, uint16_t)
{
    if (WriteEmptyStream(context))
        return eMetaOpSuccess;
    bool read = ReadKeyStreamBytes(context, ReadKeyStreamLength(context), mValues);
    // The time track is read even when the value bytes failed; with the operands swapped, a
    // failure would skip its bytes.
    read = mTimes.Serialize(context) && read;
    mKeyCount = uint16_t(mValues.ReadBits(0, 14));
    Reset();
    return read ? eMetaOpSuccess : eMetaOpFail;
}

template <class Stream>
void CompressedGeometricKeys<Stream>::Reset()
{
    mLastDecoded = -1;
    mValues.SetPosition(kHeaderBits<Stream>);
    // Keys are stored as differences, so the first one is added to this start: zeros, with w = 1
    // where there is a rotation.
    Entry identity = {};
    if constexpr (kComponents >= 4)
        identity.c[3] = 1.0f;
    for (Entry& entry : mWindow)
        entry = identity;
    const uint32_t fields = 14 + 3 * kComponents;
    const uint32_t initialCode = mValues.ReadBits(fields + 11, 2);
    mModeCode = uint8_t(initialCode);
    mModeCodes = initialCode * 0x55u;
    std::memset(mAccumulator, 0, sizeof(mAccumulator));
    // A run length of 1 makes the first DecodeNextKey read a run header before it decodes a key.
    mRunLength = 1;
    mRunDecoded = 0;
    mRing = 0;
}

// Reads a run header in stored order: one-argument ReadBits moves the cursor, the two-argument
// form looks up stream header fields by position. With three components, fields is 23, so the
// scale width sits at bit 23, the range index at 27 and the run-length width at 31.
template <class Stream>
void CompressedGeometricKeys<Stream>::ReadRunHeader()
{
    const uint32_t fields = 14 + 3 * kComponents;
    const uint32_t scaleBits = mValues.ReadBits(fields, 4);
    const uint32_t rangeIndex = mValues.ReadBits(fields + 4, 4);
    const uint32_t runLengthBits = mValues.ReadBits(fields + 8, 3) + 1;
    const bool modePerRun = mValues.ReadBits(fields + 13, 1) != 0;

    mRunRelative = mValues.ReadBits(1) != 0;
    bool anyWidth = false;
    for (int i = 0; i < kComponents; ++i) {
        // The stream header's three-bit field says how many bits hold this run's code width. A
        // field of 4 reads four bits; if they hold 9, each delta of this component takes nine
        // bits.
        mRunWidths[i] = uint8_t(mValues.ReadBits(mValues.ReadBits(14 + 3 * uint32_t(i), 3)));
        anyWidth = anyWidth || mRunWidths[i] != 0;
    }
    mRunLength = uint8_t(mValues.ReadBits(runLengthBits));
    mRunDecoded = 0;
    // With all widths 0 the run stores no scale, and reading one would shift everything after it.
    // Index 15 lies past the 15-entry range table and marks a raw float instead.
    if (!anyWidth)
        mRunScale = 0.0f;
    else if (rangeIndex == 15)
        mRunScale = mValues.ReadFloat();
    else
        mRunScale = DequantizeUnsigned(mValues.ReadBits(scaleBits), int(scaleBits), Stream::kRanges[rangeIndex]);
    if (modePerRun)
        mModeCode = uint8_t(mValues.ReadBits(2));
}

// Adds one key to the ring, starting from a copy of the previous one. Past the last key it reads
// no bits, so the copy repeats the final key and its mode, which Evaluate needs to fill its window
// at the end.
template <class Stream>
void CompressedGeometricKeys<Stream>::DecodeNextKey()
{
    const uint8_t previous = mRing;
    mRing = uint8_t((mRing + 1) & 3);
    mWindow[mRing] = mWindow[previous];
    ++mLastDecoded;
    mModeCodes <<= 2;
    ++mRunDecoded;
    if (mLastDecoded >= mKeyCount) {
        mModeCodes |= mModeCode;
        return;
    }
    // ReadRunHeader sets mRunDecoded to 0 for the run's first key, so a length of 3 covers counts
    // 0, 1 and 2.
    if (mRunDecoded >= mRunLength)
        ReadRunHeader();
    Entry& entry = mWindow[mRing];
    for (int i = 0; i < kComponents; ++i) {
        const float d = DequantizeSymmetric(mValues.ReadBits(mRunWidths[i]), mRunWidths[i], mRunScale);
        // In a relative run the codes change the step, not the value: after a step of 0.5, d = 0.1
        // moves the key by 0.6. The accumulator outlives the run, so a following relative run
        // continues from the last step.
        mAccumulator[i] = mRunRelative ? mAccumulator[i] + d : d;
        entry.c[i] += mAccumulator[i];
    }
    if constexpr (kComponents >= 4) {
        // Adding components does not keep unit length. The normalised rotation is stored back
        // because the next delta builds on it.
        Quaternion rotation = GetRotation(entry.c);
        rotation.Normalize();
        SetRotation(entry.c, rotation);
    }
    mModeCodes |= mModeCode;
    // Key 0 has no predecessor, so it fills all four slots and its mode is copied to each code
    // slot (code 2 becomes 0xAA).
    if (mLastDecoded == 0) {
        for (Entry& other : mWindow)
            other = entry;
        mModeCodes = uint32_t(mModeCode) * 0x55u;
    }
}

template <class Stream>
typename CompressedGeometricKeys<Stream>::Value CompressedGeometricKeys<Stream>::ToValue(const Entry& entry)
{
    if constexpr (kComponents == 3)
        return {entry.c[0], entry.c[1], entry.c[2]};
    else if constexpr (kComponents == 4)
        return GetRotation(entry.c);
    else
        return {GetRotation(entry.c), Vector3(entry.c[4], entry.c[5], entry.c[6])};
}

namespace {

// P reflected away from Q: 2P - Q, and for rotations the slerp past P.
Vector3 Reflect(const Vector3& p, const Vector3& q)
{
    return p * 2.0f - q;
}

Quaternion Reflect(const Quaternion& p, const Quaternion& q)
{
    Quaternion out;
    Slerp(q, p, 2.0f, out);
    return out;
}

Transform Reflect(const Transform& p, const Transform& q)
{
    return {Reflect(p.mRot, q.mRot), Reflect(p.mTrans, q.mTrans)};
}

Vector3 Cubic(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float f)
{
    CatmullRomCurve<Vector3> curve;
    curve.Setup(p0, p1, p2, p3);
    return curve.Evaluate(f);
}

Quaternion Cubic(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2, const Quaternion& p3, float f)
{
    CatmullRomCurve<Quaternion> curve;
    curve.Setup(p0, p1, p2, p3);
    return curve.Evaluate(f);
}

Transform Cubic(const Transform& p0, const Transform& p1, const Transform& p2, const Transform& p3, float f)
{
    return {Cubic(p0.mRot, p1.mRot, p2.mRot, p3.mRot, f), Cubic(p0.mTrans, p1.mTrans, p2.mTrans, p3.mTrans, f)};
}

} // namespace

template <class Stream>
typename CompressedGeometricKeys<Stream>::Value CompressedGeometricKeys<Stream>::Evaluate(float time)
{
    float start = 0.0f;
    float end = 0.0f;
    const int b = mTimes.SeekTime(time, mKeyCount, start, end);
    const float f = KeyTimeTrack::IntervalFraction(time, start, end);
    // The window must end at key b + 2: for b = 5 it holds keys 4 to 7, the oldest at mRing + 1.
    // Bits decode forward only, so a window already further on has to start over.
    if (mLastDecoded > b + 2)
        Reset();
    // This may run past the last key: with 4 keys and b = 3, entries 4 and 5 are repeats of key 3.
    while (mLastDecoded < b + 2)
        DecodeNextKey();

    const Value p1 = ToValue(mWindow[(mRing + 2) & 3]);
    const Value p2 = ToValue(mWindow[(mRing + 3) & 3]);
    // The newest code is lowest, so bits 2 and 3 belong to key b + 1 and bits 4 and 5 to key b.
    // Stored codes are one below the tangent enum values.
    const int modeHi = int(mModeCodes >> 2 & 3) + 1;
    const int modeLo = int(mModeCodes >> 4 & 3) + 1;
    if (modeLo == eTangentKnot && modeHi == eTangentKnot)
        return InterpolateValue(p1, p2, f);
    if (modeLo == eTangentStepped)
        return p1;
    // The outer points set the Catmull-Rom slope, half the difference of a key's neighbours. Using
    // p2 as p0 makes the slope at p1 zero; reflecting gives the straight line's slope: p1 = 1 and
    // p2 = 3 put p0 at -1, slope 2.
    const Value p0 = modeLo == eTangentFlat     ? p2
                     : modeLo == eTangentSmooth ? ToValue(mWindow[(mRing + 1) & 3])
                                                : Reflect(p1, p2);
    const Value p3 = modeHi == eTangentFlat     ? p1
                     : modeHi == eTangentSmooth ? ToValue(mWindow[mRing])
                                                : Reflect(p2, p1);
    return Cubic(p0, p1, p2, p3, f);
}

template <class Stream>
void CompressedGeometricKeys<Stream>::ComputeValue(void* record, float time, float)
{
    if (mKeyCount == 0) {
        // No keys: the zero vector, the identity rotation or a transform of
        // seven zeros, with no contribution; as an additive part the
        // identity of each.
        auto& out = *static_cast<ComputedValueData<Value>*>(record);
        if ((mFlags & eAnimValueAdditive) != 0)
            out.mAdditiveValue = Value();
        else if constexpr (kComponents == 7)
            out.mValue = ToValue(Entry{});
        else
            out.mValue = Value();
        out.SetContribution(0.0f);
        return;
    }
    AnimKeys::Store<Value>(record, mFlags, Evaluate(time));
}

template class CompressedGeometricKeys<Vector3Stream>;
template class CompressedGeometricKeys<QuaternionStream>;
template class CompressedGeometricKeys<TransformStream>;

// ---- phoneme stream --------------------------------------------------------

const Symbol& PhonemeNameOfIndex(uint32_t index)
{
    static const Symbol kNames[13] = {Symbol("AA"), Symbol("EE"), Symbol("I"),  Symbol("O"),  Symbol("U"),
                                      Symbol("MM"), Symbol("FV"), Symbol("TH"), Symbol("LL"), Symbol("NN"),
                                      Symbol("SH"), Symbol("Default"), Symbol("Neutral")};
    return kNames[index < 13 ? index : 12];
}

CompressedPhonemeKeys::CompressedPhonemeKeys(const CompressedPhonemeKeys& other) : AnimationValueInterfaceBase(other)
{
    ShareKeyStreamBytes(mValues, other.mValues);
    mTimes.ShareFrom(other.mTimes);
    Reset();
}

MetaClassDescription* CompressedPhonemeKeys::GetValueMetaClassDescription()
{
    return MetaClassDescriptionStore<PhonemeKey>::Get();
}

MetaClassDescription* CompressedPhonemeKeys::GetMetaClassDescription()
{
    return MetaClassDescriptionStore<CompressedPhonemeKeys>::Get();
}

uint32_t CompressedPhonemeKeys::KeyCount() const
{
    return mValues.ReadBits(0, 14);
}

void CompressedPhonemeKeys::Reset()
{
    mLastDelivered = -1;
    mValues.SetPosition(kHeaderBits);
    mRunLength = 1;
    mRunDecoded = 0;
}

MetaOpResult CompressedPhonemeKeys::Serialize(AnimationValueLoadContext& context, uint16_t)
{
    if (WriteEmptyStream(context))
        return eMetaOpSuccess;
    bool read = ReadKeyStreamBytes(context, ReadKeyStreamLength(context), mValues);
    read = mTimes.Serialize(context) && read;
    Reset();
    return read ? eMetaOpSuccess : eMetaOpFail;
}

void CompressedPhonemeKeys::ComputeValue(void* record, float time, float)
{
    const int count = int(KeyCount());
    if (count == 0) {
        auto& out = *static_cast<ComputedValueData<PhonemeKey>*>(record);
        if ((mFlags & eAnimValueAdditive) != 0)
            out.mAdditiveValue = PhonemeKey();
        else
            out.mValue = PhonemeKey();
        out.SetContribution(0.0f);
        return;
    }
    float start = 0.0f;
    float end = 0.0f;
    const int b = mTimes.SeekTime(time, count, start, end);
    // The time moved back, so keys from 0 up to b are decoded and stored again, in order.
    if (mLastDelivered > b)
        Reset();
    // From the lowest bit: 14 bits of key count, four 3-bit width fields, the run-length width
    // less one at bit 26 and the phoneme index width at bit 29.
    const uint32_t header = mValues.ReadBits(0, kHeaderBits);
    while (mLastDelivered < b) {
        ++mLastDelivered;
        ++mRunDecoded;
        if (mLastDelivered >= count)
            continue;
        if (mRunDecoded >= mRunLength) {
            for (uint32_t i = 0; i < 4; ++i)
                mRunWidths[i] = uint8_t(mValues.ReadBits(mValues.ReadBits(14 + 3 * i, 3)));
            mRunLength = uint8_t(mValues.ReadBits((header >> 26 & 7) + 1));
            mRunScale = mValues.ReadFloat();
            mRunDecoded = 0;
        }
        PhonemeKey key;
        key.mPhoneme = PhonemeNameOfIndex(mValues.ReadBits(header >> 29 & 7));
        uint32_t q[4];
        for (int i = 0; i < 4; ++i)
            q[i] = mValues.ReadBits(mRunWidths[i]);
        const double scale = mRunScale;
        // Width 0 stores no code and selects a default: the full scale for both fades, 0 for the
        // hold, 1 for the contribution. Otherwise scale 0.5 with code 3 of width 3 gives 0.5 *
        // 3/7, about 0.21. The contribution is a plain fraction, not scaled.
        key.mFadeInTime = mRunWidths[0] == 0 ? mRunScale : float(scale * Fraction(q[0], mRunWidths[0]));
        key.mHoldTime = mRunWidths[1] == 0 ? 0.0f : float(scale * Fraction(q[1], mRunWidths[1]));
        key.mFadeOutTime = mRunWidths[2] == 0 ? mRunScale : float(scale * Fraction(q[2], mRunWidths[2]));
        key.mTargetContribution = mRunWidths[3] == 0 ? 1.0f : float(Fraction(q[3], mRunWidths[3]));
        AnimKeys::Store<PhonemeKey>(record, mFlags, key);
    }
}

// ---- descriptions ----------------------------------------------------------

META_DEFINE_BUILDER(CompressedVector3Keys2)
{
    BuildValueOnBaseDescription<CompressedVector3Keys2>(description);
}

META_DEFINE_BUILDER(CompressedQuaternionKeys2)
{
    BuildValueOnBaseDescription<CompressedQuaternionKeys2>(description);
}

META_DEFINE_BUILDER(CompressedTransformKeys)
{
    BuildValueOnBaseDescription<CompressedTransformKeys>(description);
}

META_DEFINE_BUILDER(CompressedPhonemeKeys)
{
    BuildValueOnBaseDescription<CompressedPhonemeKeys>(description);
}
