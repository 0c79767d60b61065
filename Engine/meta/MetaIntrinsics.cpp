/*
 * Gives the built-in value types and the two text types their function tables and their meta
 * operations. The operations share one signature and find their argument behind userData, as a
 * stream, a String or an info struct according to the operation id. The builders run when a
 * description is first asked for and set little more than the function table; except for
 * DebugString, whose builder installs its own operations, the operations arrive later through the
 * Register functions. RegisterIntrinsicGroups runs these in a fixed order and calls three hooks on
 * the way, so a hook has to be set before that run to take part in it.
 */
#include "meta/MetaIntrinsics.h"

#include "core/CRC32.h"
#include "core/Console.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaStream.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace {

// The three hooks are constant-initialised to null, so a setter called from another static
// initialiser before main cannot have its value overwritten by a later initialisation here. Null
// means that the group has nothing further to register.
constinit Meta::RegistrationFn spCreateAnimMixersRegistration = nullptr;
constinit Meta::RegistrationFn spLinearInterpolateRegistration = nullptr;
constinit Meta::RegistrationFn spCreateComputedValuesRegistration = nullptr;

// ---- Text to number, as the runtime library of the stored data did it ------
// The C library's own functions follow the process locale and the platform's
// 64-bit long; these keep the "C" forms and the 32-bit results.

bool IsCSpace(char c)
{
    // The six blanks of the "C" locale, spelled out so that the process locale has no say. The
    // terminating zero is not among them, which is what ends the loop in SkipSpaces.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* SkipSpaces(const char* text)
{
    while (IsCSpace(*text))
        ++text;
    return text;
}

// Decimal digits after an optional sign; the magnitude saturates at limit + 1.
uint64_t ParseMagnitude(const char*& text, bool& negative, uint64_t limit)
{
    // Text is a reference, so the caller's pointer ends up behind the last digit read. Without
    // digits the result is 0, and what follows the digits is ignored: "12px" gives 12.
    text = SkipSpaces(text);
    negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Once the value has passed the limit it stops growing, and the remaining digits are only
        // stepped over. With the largest limit used here, 4294967295, the value can reach at most
        // 42949672959, so 64 bits cannot overflow however long the text is.
        if (value <= limit)
            value = value * 10 + uint64_t(*text - '0');
    }
    // With a limit of 2147483648, "5000000000" comes back as 2147483649: callers learn that the
    // limit was passed, not by how much.
    return value > limit ? limit + 1 : value;
}

// atoi: a value beyond the 32-bit range gives the nearest limit.
int32_t ParseInt(const char* text)
{
    bool negative;
    // The limit is 2^31, one more than INT32_MAX, because the negative side reaches one further:
    // "-2147483648" must keep its exact magnitude while "2147483648" is cut to 2147483647.
    uint64_t magnitude = ParseMagnitude(text, negative, uint64_t(1) << 31);
    // The negation is made in 64 bits, since a magnitude of 2^31 has no positive 32-bit form.
    if (negative)
        return static_cast<int32_t>(-static_cast<int64_t>(std::min(magnitude, uint64_t(1) << 31)));
    return magnitude > uint64_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(magnitude);
}

// strtoul in base 10 with a 32-bit unsigned long: a '-' negates modulo 2^32, a
// magnitude beyond 32 bits gives 0xFFFFFFFF.
uint32_t ParseULong(const char* text)
{
    bool negative;
    uint64_t magnitude = ParseMagnitude(text, negative, UINT32_MAX);
    // The range test comes before the sign is applied, so "-4294967296" gives 4294967295 as well
    // and is not wrapped.
    if (magnitude > UINT32_MAX)
        return UINT32_MAX;
    uint32_t value = static_cast<uint32_t>(magnitude);
    // Unsigned subtraction wraps by definition: "-1" gives 4294967295.
    return negative ? 0u - value : value;
}

// ---- Installation ----------------------------------------------------------

template <class T, MetaOpId Id>
void Install(MetaOperation function)
{
    // One static record exists for each pair of type and id, because each pair is its own
    // instantiation. It has to outlive the call, as the description is handed its address. The
    // function is not part of the pair: a second Install for the same pair would rewrite this same
    // record.
    static MetaOperationRecord sRecord;
    // Get initialises the description on first use, so the first Install for a type may also run
    // its builder.
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    sRecord.mId = Id;
    sRecord.mpOpFn = function;
    type->InstallOperation(&sRecord);
}

// Reads the second operand of an operation as a T. Nothing here can check the type or a null
// pointer: the caller tests for null first, and the requester must pass an object of the same type
// as the first operand.
template <class T>
const T& Other(const void* other)
{
    return *static_cast<const T*>(other);
}

// ---- Serialize -------------------------------------------------------------

template <class T>
MetaOpResult SerializeValue(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    // The value travels as its bytes in memory, with no conversion of byte order, so sizeof(T) is
    // part of the stored format. Writing goes through a local copy, and any mode other than write
    // counts as reading.
    if (stream->GetMode() == eMetaStream_Write) {
        unsigned char copy[sizeof(T)];
        std::memcpy(copy, object, sizeof(T));
        stream->WriteBytes(copy, sizeof(T));
    } else {
        stream->ReadBytes(object, sizeof(T));
    }
    return eMetaOpSuccess;
}

// A bool is stored as the character '1' or '0', not as its byte in memory.
MetaOpResult SerializeBool(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    bool& value = *static_cast<bool*>(object);
    if (stream->GetMode() == eMetaStream_Write) {
        char c = value ? '1' : '0';
        stream->WriteBytes(&c, 1);
    } else {
        // Starting from '0' means that a read which leaves c alone gives false. Only '1' counts as
        // true; even a stored byte of value 1 reads as false.
        char c = '0';
        stream->ReadBytes(&c, 1);
        value = c == '1';
    }
    return eMetaOpSuccess;
}

// Needs no test of the mode: SerializeString gets the text by reference and is called the same way
// for both directions.
template <class Text>
MetaOpResult SerializeText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    stream->SerializeString(*static_cast<Text*>(object));
    return eMetaOpSuccess;
}

// Debug texts are never kept: written empty, and a stored one is read past
// (only when the file carries them) and dropped.
MetaOpResult SerializeDebugString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    // The object's own text is neither written nor changed. The empty local is what goes out on
    // writing, and on reading it takes the stored text and is dropped with it. If the stream
    // carries no debug texts, nothing may be consumed, or the next value would be read from the
    // wrong position.
    DebugString text;
    if (stream->GetMode() == eMetaStream_Write || stream->ReadsDebugStrings())
        stream->SerializeString(text);
    return eMetaOpSuccess;
}

// From a String the text is copied; other types convert the default way.
MetaOpResult DebugStringConvertFrom(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                    void* userData)
{
    // A type has a single description, so comparing the pointers is enough to tell that the source
    // is a String. With a null argument the request also goes on to the default conversion, which
    // then decides the result.
    auto* info = static_cast<MetaConvertFromInfo*>(userData);
    if (object != nullptr && info != nullptr && info->mpFrom != nullptr &&
        info->mpFromObjDescription == MetaClassDescriptionStore<String>::Get()) {
        const String& from = *static_cast<const String*>(info->mpFrom);
        static_cast<DebugString*>(object)->assign(from.data(), from.size());
        return eMetaOpSuccess;
    }
    return Meta::MetaOperation_ConvertFrom(object, type, member, userData);
}

// ---- ToString --------------------------------------------------------------

MetaOpResult BoolToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    // Both spellings written below are understood by BoolFromString: "True" is in its list, and
    // "False" is not and so reads as false.
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<String*>(userData) = *static_cast<bool*>(object) ? "True" : "False";
    return eMetaOpSuccess;
}

// Every integer up to 32 bits prints as "%d" of its value taken as a signed
// 32-bit number: unsigned values from 2^31 up print negative.
template <class T>
MetaOpResult IntegerToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    T value;
    std::memcpy(&value, object, sizeof(T));
    int32_t printed;
    // Four-byte types keep their bits, so an unsigned 4294967295 prints as "-1". Narrower types
    // are widened by value instead: an unsigned char of 200 prints as "200".
    if constexpr (sizeof(T) == 4)
        std::memcpy(&printed, &value, 4);
    else
        printed = static_cast<int32_t>(value);
    *static_cast<String*>(userData) = String(static_cast<int>(printed));
    return eMetaOpSuccess;
}

// Has its own function because IntegerToString would cut the value to 32 bits.
MetaOpResult UInt64ToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<String*>(userData) = String(*static_cast<uint64_t*>(object));
    return eMetaOpSuccess;
}

MetaOpResult FloatToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<String*>(userData) = String(*static_cast<float*>(object));
    return eMetaOpSuccess;
}

// Copies by length, not up to a terminator. The destination is a String whichever text type the
// object has.
template <class Text>
MetaOpResult TextToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    const Text& text = *static_cast<Text*>(object);
    static_cast<String*>(userData)->assign(text.data(), text.size());
    return eMetaOpSuccess;
}

// ---- FromString ------------------------------------------------------------

MetaOpResult BoolFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    const String& text = *static_cast<const String*>(userData);
    // Text outside the list gives false and still succeeds, so a caller cannot tell "False" from a
    // misspelling. The match is exact: "tRUE", " true" and "yes" all give false.
    bool value = false;
    for (const char* yes : {"true", "1", "True", "TRUE", "t", "T"}) {
        if (text == yes)
            value = true;
    }
    *static_cast<bool*>(object) = value;
    return eMetaOpSuccess;
}

// T only keeps the instantiations apart; four bytes are written in any case, so it may be used
// only for four-byte types. An unsigned int also takes the signed route: "-1", as IntegerToString
// prints 4294967295, comes back as the same bits, while "3000000000" is held at 2147483647.
template <class T>
MetaOpResult IntFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    int32_t value = ParseInt(static_cast<const String*>(userData)->c_str());
    std::memcpy(object, &value, 4);
    return eMetaOpSuccess;
}

// Unlike the unsigned int route this covers the full unsigned range: "3000000000" is kept. The
// negative form printed by IntegerToString is read back too, since "-1294967296" wraps to
// 3000000000.
MetaOpResult ULongFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<ULong32*>(object) = ParseULong(static_cast<const String*>(userData)->c_str());
    return eMetaOpSuccess;
}

// Takes the number at the start of the text and ignores the rest: "1.5abc" gives 1.5. Text without
// a number gives 0 and still succeeds.
MetaOpResult FloatFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<float*>(object) = static_cast<float>(Meta::ParseLeadingDouble(static_cast<const String*>(userData)->c_str()));
    return eMetaOpSuccess;
}

MetaOpResult UInt64FromString(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

template <class Text>
MetaOpResult TextFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    const String& text = *static_cast<const String*>(userData);
    static_cast<Text*>(object)->assign(text.data(), text.size());
    return eMetaOpSuccess;
}

// ---- Reserved 14 -----------------------------------------------------------

MetaOpResult Reserved14(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

// ---- Object state ----------------------------------------------------------

template <class T>
MetaOpResult ValueObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaObjectStateInfo* state = static_cast<MetaObjectStateInfo*>(userData);
    if (object == nullptr || state == nullptr)
        return eMetaOpFail;
    // The running checksum is both the seed and the result, so the order in which values are
    // visited is part of the outcome. Bytes are summed, not values: 0.0 and -0.0 lead to different
    // checksums.
    state->mChecksum = UpdateCRC32(state->mChecksum, object, sizeof(T));
    return eMetaOpSuccess;
}

// The CRC-32 goes on over the characters (no length, no terminator).
template <class Text>
MetaOpResult TextObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaObjectStateInfo* state = static_cast<MetaObjectStateInfo*>(userData);
    if (object == nullptr || state == nullptr)
        return eMetaOpFail;
    const Text& text = *static_cast<Text*>(object);
    // As no length goes in, neighbouring texts run together: "ab" followed by "c" adds the same as
    // "a" followed by "bc".
    state->mChecksum = UpdateCRC32(state->mChecksum, text.data(), text.size());
    return eMetaOpSuccess;
}

// ---- Equivalence -----------------------------------------------------------

// Bytes, not values: a float compares by its bit pattern.
template <class T>
MetaOpResult ValueEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaEquivalenceInfo* info = static_cast<MetaEquivalenceInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    // A missing object on either side is an answer, "not equal", and not a failure; only a missing
    // info fails. By bytes, 0.0 and -0.0 differ, and a NaN equals another NaN of the same bits.
    info->mbEqual = object != nullptr && info->mpOther != nullptr && std::memcmp(object, info->mpOther, sizeof(T)) == 0;
    return eMetaOpSuccess;
}

// Follows the same rule for nulls as ValueEquivalence, but uses the String's own comparison,
// because the bytes of a String object are not its text.
MetaOpResult StringEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaEquivalenceInfo* info = static_cast<MetaEquivalenceInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    info->mbEqual = object != nullptr && info->mpOther != nullptr &&
                    *static_cast<const String*>(object) == Other<String>(info->mpOther);
    return eMetaOpSuccess;
}

// ---- Comparison ------------------------------------------------------------

template <class T>
MetaOpResult ValueComparison(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaComparisonInfo* info = static_cast<MetaComparisonInfo*>(userData);
    if (object == nullptr || info == nullptr || info->mpOther == nullptr)
        return eMetaOpFail;
    const T value = *static_cast<const T*>(object);
    const T other = Other<T>(info->mpOther);
    // All three answers are set on each call. If either side is a NaN, all three are false, so a
    // caller must not take "neither equal nor less" to mean greater. Here 0.0 equals -0.0, unlike
    // in ValueEquivalence.
    info->mbEqual = value == other;
    info->mbGreater = value > other;
    info->mbLess = value < other;
    return eMetaOpSuccess;
}

// ---- Arithmetic ------------------------------------------------------------

// In the type's own width: integers wrap, so they are added as unsigned.
template <class T, class Repr>
MetaOpResult ValueArithmetic(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaArithmeticInfo* info = static_cast<MetaArithmeticInfo*>(userData);
    if (object == nullptr || info == nullptr || info->mpOperand == nullptr || info->mpResult == nullptr)
        return eMetaOpFail;
    // Both operands are copied before the result is written, so mpResult may point at the object
    // itself or at the operand. Repr is the plain number type in which the sum is made, for types
    // T that differ from it.
    const Repr a = static_cast<Repr>(*static_cast<const T*>(object));
    const Repr b = static_cast<Repr>(*static_cast<const T*>(info->mpOperand));
    Repr result;
    if constexpr (std::is_integral_v<Repr>) {
        using U = std::make_unsigned_t<Repr>;
        // Kind 0 adds and kind 1 subtracts; any other kind succeeds and leaves the result
        // untouched. Signed overflow is undefined in C++, hence the way through U: as a short,
        // 32767 + 1 gives -32768, and as an unsigned 32-bit value, 0 - 1 gives 4294967295.
        if (info->mKind == 0)
            result = static_cast<Repr>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
        else if (info->mKind == 1)
            result = static_cast<Repr>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
        else
            return eMetaOpSuccess;
    } else {
        if (info->mKind == 0)
            result = a + b;
        else if (info->mKind == 1)
            result = a - b;
        else
            return eMetaOpSuccess;
    }
    *static_cast<T*>(info->mpResult) = T(result);
    return eMetaOpSuccess;
}

// ---- Conversion ------------------------------------------------------------

// Other sources go to the default conversion, whose only rule for an int
// destination is the value of an enumeration: without it, no enumeration
// could ever be converted into an int once this operation is installed.
MetaOpResult IntConvertFrom(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData)
{
    MetaConvertFromInfo* info = static_cast<MetaConvertFromInfo*>(userData);
    if (object == nullptr || info == nullptr || info->mpFrom == nullptr || info->mpFromObjDescription == nullptr)
        return eMetaOpFail;
    // Flags is described by a later layer: known here by its name only.
    static const uint64_t kFlagsName = Symbol("Flags").mCrc64;
    MetaClassDescription* from = info->mpFromObjDescription;
    // Only these two sources are copied directly. The first is recognised by the hash of its name,
    // the second by its description; both tests must fail before the default conversion is asked.
    if (from->mHash != kFlagsName && from != MetaClassDescriptionStore<unsigned int>::Get())
        return Meta::MetaOperation_ConvertFrom(object, type, member, userData);
    // The bits are taken as they are: an unsigned 4294967295 becomes -1.
    std::memcpy(object, info->mpFrom, 4);
    return eMetaOpSuccess;
}

// Accepts an int as the source and nothing else. Other sources fail here without a try at the
// default conversion, which IntConvertFrom does make. The bits are kept, so -1 becomes 4294967295.
MetaOpResult ULongConvertFrom(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaConvertFromInfo* info = static_cast<MetaConvertFromInfo*>(userData);
    if (object == nullptr || info == nullptr || info->mpFrom == nullptr ||
        info->mpFromObjDescription != MetaClassDescriptionStore<int>::Get())
        return eMetaOpFail;
    std::memcpy(object, info->mpFrom, 4);
    return eMetaOpSuccess;
}

// Refuses every source and leaves the object alone. Being installed, it also takes the place of
// the default conversion, which would otherwise be asked for a String.
MetaOpResult StringConvertFrom(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpFail;
}

// ---- Linear interpolation --------------------------------------------------

// The value takes the other one from half way.
template <class T>
MetaOpResult SwitchInterpolate(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaLinearInterpolateInfo* info = static_cast<MetaLinearInterpolateInfo*>(userData);
    if (object == nullptr || info == nullptr || info->mpOther == nullptr)
        return eMetaOpFail;
    // For types with no values in between. Exactly 0.5 already switches; below it the object is
    // left unchanged.
    if (info->mFraction >= 0.5f)
        *static_cast<T*>(object) = Other<T>(info->mpOther);
    return eMetaOpSuccess;
}

// The value moves by fraction x (other - value); the difference is taken
// without overflow, and the move of an integer is cut toward zero.
template <class T>
MetaOpResult NumberInterpolate(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaLinearInterpolateInfo* info = static_cast<MetaLinearInterpolateInfo*>(userData);
    if (object == nullptr || info == nullptr || info->mpOther == nullptr)
        return eMetaOpFail;
    // The object is changed in place, so a repeated request starts from the moved value, not from
    // the original one.
    T& value = *static_cast<T*>(object);
    const T other = Other<T>(info->mpOther);
    if constexpr (std::is_same_v<T, float>) {
        value += info->mFraction * (other - value);
    } else {
        // The span between two 32-bit integers can reach 4294967295, too much for an int but exact
        // in a double. Moving 10 toward 5 by 0.3 gives a move of about -1.5, cut to -1, so the
        // result is 9. A fraction of 1 lands exactly on the other value.
        double move = double(info->mFraction) * (double(other) - double(value));
        value = static_cast<T>(static_cast<int64_t>(double(value)) + static_cast<int64_t>(move));
    }
    return eMetaOpSuccess;
}

} // namespace

// atof: leading blanks, a sign, a decimal or "0x" hexadecimal number, "inf" or
// "nan"; 0 when there is none; out of range gives 0 or infinity.
double Meta::ParseLeadingDouble(const char* text)
{
    // Blanks, a plus sign and the "0x" prefix are handled by hand, because std::from_chars accepts
    // none of them. It is used since it ignores the locale.
    text = SkipSpaces(text);
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    const char* end = text + std::strlen(text);
    std::chars_format format = std::chars_format::general;
    // The tests run from left to right, so text[2] is read only once two characters are known to
    // precede it. The prefix counts only with a hexadecimal digit behind it: "0xg" stays decimal
    // and gives its leading 0.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && std::isxdigit(static_cast<unsigned char>(text[2]))) {
        text += 2;
        format = std::chars_format::hex;
    }
    double value = 0.0;
    std::from_chars_result parsed = std::from_chars(text, end, value, format);
    // from_chars reports too large and too small with the same code and leaves value unset, so the
    // text has to tell which of the two it was.
    if (parsed.ec == std::errc::result_out_of_range) {
        const char exponent = format == std::chars_format::hex ? 'p' : 'e';
        bool tiny = false;
        // A negative exponent marks a number too small: "1e-400" gives 0 and "1e400" infinity. The
        // letter depends on the format because 'e' is a digit in hexadecimal. Reading p[1] stays
        // within the text, as p is before parsed.ptr and the terminator follows the last
        // character.
        for (const char* p = text; p < parsed.ptr; ++p) {
            if ((*p == exponent || *p == exponent - ('a' - 'A')) && p[1] == '-')
                tiny = true;
        }
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (parsed.ec != std::errc()) {
        value = 0.0;
    }
    // The sign goes on last and so reaches the special results too: "-1e400" gives minus infinity
    // and "-0" a negative zero.
    return negative ? -value : value;
}

// ---- Builders of the built-in types ----------------------------------------

#define META_PLAIN_VALUE_BUILDER(Type)                                            \
    META_DEFINE_BUILDER(Type)                                                     \
    {                                                                             \
        description.mpVTable = MetaPlainValueFunctions<Type>::Table();            \
    }

// These builders set the function table and nothing else. The flags come from the declarations in
// the header, and the operations from the Register functions below.
META_PLAIN_VALUE_BUILDER(bool)
META_PLAIN_VALUE_BUILDER(char)
META_PLAIN_VALUE_BUILDER(unsigned char)
META_PLAIN_VALUE_BUILDER(short)
META_PLAIN_VALUE_BUILDER(unsigned short)
META_PLAIN_VALUE_BUILDER(int)
META_PLAIN_VALUE_BUILDER(unsigned int)
META_PLAIN_VALUE_BUILDER(Long32)
META_PLAIN_VALUE_BUILDER(ULong32)
META_PLAIN_VALUE_BUILDER(uint64_t)
META_PLAIN_VALUE_BUILDER(float)
META_PLAIN_VALUE_BUILDER(double)

META_DEFINE_BUILDER(String)
{
    // A String has constructors and a destructor that must run, so it cannot use the byte-copying
    // table of the plain values.
    description.mpVTable = MetaObjectFunctions<String>::Table();
}

META_DEFINE_BUILDER(DebugString)
{
    // Declared without initial flags, so the flag is added here, after Initialize. It is or-ed in
    // to keep the bits already set.
    description.mFlags |= eMetaFlag_ValueType;
    description.mpVTable = MetaObjectFunctions<DebugString>::Table();
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeDebugString, nullptr};
    static MetaOperationRecord sConvertFrom = {eMetaOpConvertFrom, &DebugStringConvertFrom, nullptr};
    static MetaOperationRecord sObjectState = {eMetaOpObjectState, &TextObjectState<DebugString>, nullptr};
    static MetaOperationRecord sFromString = {eMetaOpFromString, &TextFromString<DebugString>, nullptr};
    static MetaOperationRecord sToString = {eMetaOpToString, &TextToString<DebugString>, nullptr};
    // Installed by the builder itself, so the operations are there as soon as the description is,
    // without waiting for a registration group.
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sConvertFrom);
    description.InstallOperation(&sObjectState);
    description.InstallOperation(&sFromString);
    description.InstallOperation(&sToString);
}

// ---- Registration groups ---------------------------------------------------

void Meta::SetCreateAnimMixersRegistration(RegistrationFn registration)
{
    spCreateAnimMixersRegistration = registration;
}

// Only stores the function: it runs at the end of RegisterLinearInterpolate, and one set after
// that has no effect until the group is registered again.
void Meta::SetLinearInterpolateRegistration(RegistrationFn registration)
{
    spLinearInterpolateRegistration = registration;
}

void Meta::SetCreateComputedValuesRegistration(RegistrationFn registration)
{
    spCreateComputedValuesRegistration = registration;
}

void Meta::RegisterIntrinsicSerialize()
{
    // The first group: its order is the order in which the built-in
    // descriptions are initialised.
    Install<float, eMetaOpSerialize>(&SerializeValue<float>);
    // Install fetches each description through Get, which initialises it on first use; moving a
    // line therefore changes the order of initialisation, not just the order of the records.
    Install<double, eMetaOpSerialize>(&SerializeValue<double>);
    Install<bool, eMetaOpSerialize>(&SerializeBool);
    Install<int, eMetaOpSerialize>(&SerializeValue<int>);
    Install<unsigned int, eMetaOpSerialize>(&SerializeValue<unsigned int>);
    Install<char, eMetaOpSerialize>(&SerializeValue<char>);
    Install<short, eMetaOpSerialize>(&SerializeValue<short>);
    Install<Long32, eMetaOpSerialize>(&SerializeValue<Long32>);
    Install<unsigned char, eMetaOpSerialize>(&SerializeValue<unsigned char>);
    Install<unsigned short, eMetaOpSerialize>(&SerializeValue<unsigned short>);
    Install<ULong32, eMetaOpSerialize>(&SerializeValue<ULong32>);
    Install<String, eMetaOpSerialize>(&SerializeText<String>);
    Install<uint64_t, eMetaOpSerialize>(&SerializeValue<uint64_t>);
}

// char, short and double get no entry here, so a request to print them goes to the default of this
// id.
void Meta::RegisterIntrinsicToString()
{
    Install<bool, eMetaOpToString>(&BoolToString);
    Install<int, eMetaOpToString>(&IntegerToString<int>);
    Install<unsigned int, eMetaOpToString>(&IntegerToString<unsigned int>);
    Install<Long32, eMetaOpToString>(&IntegerToString<Long32>);
    Install<ULong32, eMetaOpToString>(&IntegerToString<ULong32>);
    Install<unsigned char, eMetaOpToString>(&IntegerToString<unsigned char>);
    Install<unsigned short, eMetaOpToString>(&IntegerToString<unsigned short>);
    Install<uint64_t, eMetaOpToString>(&UInt64ToString);
    Install<float, eMetaOpToString>(&FloatToString);
    Install<String, eMetaOpToString>(&TextToString<String>);
}

// Fewer types than can be printed: Long32, unsigned char and unsigned short have a ToString above
// but no counterpart here.
void Meta::RegisterIntrinsicFromString()
{
    Install<bool, eMetaOpFromString>(&BoolFromString);
    Install<int, eMetaOpFromString>(&IntFromString<int>);
    Install<unsigned int, eMetaOpFromString>(&IntFromString<unsigned int>);
    Install<ULong32, eMetaOpFromString>(&ULongFromString);
    Install<float, eMetaOpFromString>(&FloatFromString);
    Install<uint64_t, eMetaOpFromString>(&UInt64FromString);
    Install<String, eMetaOpFromString>(&TextFromString<String>);
}

void Meta::RegisterIntrinsicReserved14()
{
    Install<int, eMetaOpReserved14>(&Reserved14);
    Install<float, eMetaOpReserved14>(&Reserved14);
    Install<bool, eMetaOpReserved14>(&Reserved14);
}

void Meta::RegisterIntrinsicObjectState()
{
    // unsigned int has none: the default walks its (absent) members, so it
    // adds nothing to a checksum.
    Install<bool, eMetaOpObjectState>(&ValueObjectState<bool>);
    Install<char, eMetaOpObjectState>(&ValueObjectState<char>);
    Install<unsigned char, eMetaOpObjectState>(&ValueObjectState<unsigned char>);
    Install<short, eMetaOpObjectState>(&ValueObjectState<short>);
    Install<unsigned short, eMetaOpObjectState>(&ValueObjectState<unsigned short>);
    Install<int, eMetaOpObjectState>(&ValueObjectState<int>);
    Install<Long32, eMetaOpObjectState>(&ValueObjectState<Long32>);
    Install<ULong32, eMetaOpObjectState>(&ValueObjectState<ULong32>);
    Install<float, eMetaOpObjectState>(&ValueObjectState<float>);
    Install<uint64_t, eMetaOpObjectState>(&ValueObjectState<uint64_t>);
    Install<double, eMetaOpObjectState>(&ValueObjectState<double>);
    Install<String, eMetaOpObjectState>(&TextObjectState<String>);
}

// Installs nothing of its own; the group consists of whatever the hook registers.
void Meta::RegisterCreateAnimMixers()
{
    if (spCreateAnimMixersRegistration != nullptr)
        spCreateAnimMixersRegistration();
}

void Meta::RegisterIntrinsicEquivalence()
{
    // unsigned int and unsigned __int64 use the default byte comparison.
    Install<bool, eMetaOpEquivalence>(&ValueEquivalence<bool>);
    Install<char, eMetaOpEquivalence>(&ValueEquivalence<char>);
    Install<unsigned char, eMetaOpEquivalence>(&ValueEquivalence<unsigned char>);
    Install<short, eMetaOpEquivalence>(&ValueEquivalence<short>);
    Install<unsigned short, eMetaOpEquivalence>(&ValueEquivalence<unsigned short>);
    Install<int, eMetaOpEquivalence>(&ValueEquivalence<int>);
    Install<Long32, eMetaOpEquivalence>(&ValueEquivalence<Long32>);
    Install<ULong32, eMetaOpEquivalence>(&ValueEquivalence<ULong32>);
    Install<float, eMetaOpEquivalence>(&ValueEquivalence<float>);
    Install<double, eMetaOpEquivalence>(&ValueEquivalence<double>);
    Install<String, eMetaOpEquivalence>(&StringEquivalence);
}

void Meta::RegisterLinearInterpolate()
{
    Install<bool, eMetaOpLinearInterpolate>(&SwitchInterpolate<bool>);
    Install<String, eMetaOpLinearInterpolate>(&SwitchInterpolate<String>);
    Install<int, eMetaOpLinearInterpolate>(&NumberInterpolate<int>);
    Install<ULong32, eMetaOpLinearInterpolate>(&NumberInterpolate<ULong32>);
    Install<float, eMetaOpLinearInterpolate>(&NumberInterpolate<float>);
    // The hook comes after the built-in types, so their interpolation is already installed when it
    // runs.
    if (spLinearInterpolateRegistration != nullptr)
        spLinearInterpolateRegistration();
}

void Meta::RegisterIntrinsicConvertFrom()
{
    Install<int, eMetaOpConvertFrom>(&IntConvertFrom);
    Install<ULong32, eMetaOpConvertFrom>(&ULongConvertFrom);
    Install<String, eMetaOpConvertFrom>(&StringConvertFrom);
}

void Meta::RegisterIntrinsicComparison()
{
    // Compared as signed char because the sign of a plain char depends on the platform: the byte
    // 0x80 counts as -128 and is less than 0 everywhere. bool, unsigned int, uint64_t and String
    // get no comparison here.
    Install<char, eMetaOpComparison>(&ValueComparison<signed char>);
    Install<short, eMetaOpComparison>(&ValueComparison<short>);
    Install<int, eMetaOpComparison>(&ValueComparison<int>);
    Install<Long32, eMetaOpComparison>(&ValueComparison<Long32>);
    Install<unsigned char, eMetaOpComparison>(&ValueComparison<unsigned char>);
    Install<unsigned short, eMetaOpComparison>(&ValueComparison<unsigned short>);
    Install<ULong32, eMetaOpComparison>(&ValueComparison<ULong32>);
    Install<float, eMetaOpComparison>(&ValueComparison<float>);
    Install<double, eMetaOpComparison>(&ValueComparison<double>);
}

void Meta::RegisterIntrinsicArithmetic()
{
    // The same nine types as in the comparison group. char is again computed as signed char, and
    // the two 32-bit long types through the fixed-width integers behind them.
    Install<char, eMetaOpArithmetic>(&ValueArithmetic<char, signed char>);
    Install<unsigned char, eMetaOpArithmetic>(&ValueArithmetic<unsigned char, unsigned char>);
    Install<short, eMetaOpArithmetic>(&ValueArithmetic<short, short>);
    Install<unsigned short, eMetaOpArithmetic>(&ValueArithmetic<unsigned short, unsigned short>);
    Install<int, eMetaOpArithmetic>(&ValueArithmetic<int, int>);
    Install<Long32, eMetaOpArithmetic>(&ValueArithmetic<Long32, int32_t>);
    Install<ULong32, eMetaOpArithmetic>(&ValueArithmetic<ULong32, uint32_t>);
    Install<float, eMetaOpArithmetic>(&ValueArithmetic<float, float>);
    Install<double, eMetaOpArithmetic>(&ValueArithmetic<double, double>);
}

MetaOpResult Meta::PerformArithmetic(void* object, MetaClassDescription* type, MetaArithmeticInfo& info)
{
    if (type == nullptr)
        return eMetaOpFail;
    // The type's operation is called directly, with no default to fall back on. The null member
    // tells it that the object is not reached through a member record.
    if (MetaOperation op = type->GetOperation(eMetaOpArithmetic))
        return op(object, type, nullptr, &info);
    const String message =
        String("Need to implement MetaOperation_Arithmetic for \"") + type->GetCleanTypeName() + "\"";
    // The message contains the type's name, so it is logged once for each type. The request fails
    // every time, logged or not, and info is left as it was.
    if (FirstReportOfMissingOperation(message))
        ConsoleLog(0) << message << "\n";
    return eMetaOpFail;
}

void Meta::RegisterIntrinsicGroups()
{
    // Serialisation has to stay first, since it fixes the order in which the built-in descriptions
    // are initialised.
    RegisterIntrinsicSerialize();
    RegisterIntrinsicToString();
    RegisterIntrinsicFromString();
    RegisterIntrinsicReserved14();
    RegisterIntrinsicObjectState();
    RegisterCreateAnimMixers();
    RegisterIntrinsicEquivalence();
    RegisterLinearInterpolate();
    RegisterIntrinsicConvertFrom();
    RegisterIntrinsicComparison();
    RegisterIntrinsicArithmetic();
    RegisterCreateComputedValues();
}

// Runs last of the groups, so its hook finds all the built-in operations already installed.
void Meta::RegisterCreateComputedValues()
{
    if (spCreateComputedValuesRegistration != nullptr)
        spCreateComputedValuesRegistration();
}
