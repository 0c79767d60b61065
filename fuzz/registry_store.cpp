// The registry store: its text file given whole, read and then rewritten by a
// value write. A written value must read back as written, and a value read
// before the write must read the same after it.
#include "FuzzSupport.h"

#include "platform/os/OsRegistry.h"

#include <string>

namespace {

const char kKey[] = "Software\\Quillory Games\\qlw";

struct Value {
    bool mbString = false;
    bool mbNumber = false;
    std::string mString;
    uint32_t mNumber = 0;
};

Value ReadValue(const char* name)
{
    Value value;
    value.mbString = OS::RegistryReadString(kKey, name, value.mString);
    value.mbNumber = OS::RegistryReadNumber(kKey, name, value.mNumber);
    return value;
}

bool Same(const Value& a, const Value& b)
{
    return a.mbString == b.mbString && a.mbNumber == b.mbNumber && (!a.mbString || a.mString == b.mString) &&
           (!a.mbNumber || a.mNumber == b.mNumber);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Our own config folder, before the store first asks for it.
    setenv("XDG_CONFIG_HOME", Fuzz::ScratchFolder().c_str(), 1);
    std::filesystem::create_directories(Fuzz::ScratchFolder() / "Quillory Games");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::WriteFile(OS::GetRegistryFilePath(), data, size);
    const Value before = ReadValue("Volume");
    ReadValue("initializationInProgress");

    const std::string written = "line one\n\"two\"\t\x01\\";
    if (!OS::RegistryWriteString(kKey, "a \"written\" = name", written))
        return 0;
    Value again = ReadValue("a \"written\" = name");
    if (!again.mbString || again.mString != written)
        __builtin_trap();
    if (!Same(before, ReadValue("Volume")))
        __builtin_trap();
    if (OS::RegistryWriteNumber(kKey, "Count", 0xC0FFEE)) {
        again = ReadValue("Count");
        if (!again.mbNumber || again.mNumber != 0xC0FFEE)
            __builtin_trap();
    }
    return 0;
}
