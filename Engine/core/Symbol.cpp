#include "core/Symbol.h"

#include "core/CRC64.h"
#include "core/String.h"

#include <new>

const Symbol Symbol::EmptySymbol;

Symbol::Symbol(const char* name) : mCrc64(CRC64::UpdateNoCase(0, name)) {}

Symbol::Symbol(const String& name) : mCrc64(CRC64::UpdateNoCase(0, name.c_str())) {}

void Symbol::SetFromString(const String& name)
{
    mCrc64 = CRC64::UpdateNoCase(0, name.c_str());
}

void Symbol::Concat(const char* more)
{
    mCrc64 = CRC64::UpdateNoCase(mCrc64, more);
}

const DebugString& Symbol::AsString() const
{
    // Never destroyed: messages written from other objects' destructors at
    // exit may still ask for it. An empty DebugString holds no memory.
    alignas(DebugString) static unsigned char sStorage[sizeof(DebugString)];
    static const DebugString* sEmpty = new (sStorage) DebugString();
    return *sEmpty;
}
