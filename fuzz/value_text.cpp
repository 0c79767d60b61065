// The from-text operations of the value types: numbers, flags, texts,
// symbols, vectors, quaternions, polar coordinates and colours.
#include "FuzzSupport.h"

#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "meta/MetaOperation.h"
#include "meta/ValueTypeDescriptions.h"

namespace {

// Parses the text into a fresh, value-initialised T and drops both value and result, so text that
// is refused is as good an input as text that parses. The cast is there because the operation's
// user data pointer is not const.
template <class T>
void FromText(const String& text)
{
    T value{};
    Meta::PerformOperation(&value, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpFromString,
                           const_cast<String*>(&text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    // The length is given explicitly because the fuzzer's bytes do not end in a zero.
    const String text(reinterpret_cast<const char*>(data), size);
    FromText<bool>(text);
    FromText<int>(text);
    FromText<unsigned int>(text);
    FromText<ULong32>(text);
    FromText<float>(text);
    FromText<uint64_t>(text);
    FromText<String>(text);
    FromText<Symbol>(text);
    FromText<Vector3>(text);
    FromText<Quaternion>(text);
    FromText<Polar>(text);
    FromText<Color>(text);
    return 0;
}
