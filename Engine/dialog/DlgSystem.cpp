/*
 * Keeps the dialog system version, two switches and the node keyword table for the whole program.
 * The version is read lazily: the first question after a reset looks in the info file, and later
 * ones use the kept number, which EnableDlg20System can change only to 2. Enabling also calls a
 * service, so that pointer has to be filled in beforehand to have an effect.
 */
#include "dialog/DlgSystem.h"

#include "core/Console.h"
#include "core/Symbol.h"
#include "meta/Handle.h"
#include "meta/MetaFileSystem.h"
#include "meta/PropertySet.h"

namespace {

// -1: not read yet; 1 classic; 2 graph dialogs.
int32_t sVersion = -1;
bool sbScriptNodeBlocking = false;
bool sbDebuggingMode = false;

} // namespace

DlgSystem::Services& DlgSystem::Services::Get()
{
    static Services sServices;
    return sServices;
}

void DlgSystem::ResetVersion()
{
    sVersion = -1;
}

bool DlgSystem::IsDlg20SystemEnabled()
{
    if (sVersion >= 0)
        return sVersion == 2;
    // Version 1 is stored before the lookup, so a missing file system, file, set or key leaves the
    // classic system chosen, and the file is not tried again until a reset.
    sVersion = 1;
    MetaFileSystem* fileSystem = MetaFileSystem::Get();
    const String name(kInfoFileName);
    if (fileSystem == nullptr || !fileSystem->FileExists(name))
        return false;
    Handle<PropertySet> info(name);
    if (PropertySet* set = info.Get()) {
        int version = 0;
        if (set->GetKeyValue<int>(Symbol(kVersionKey), &version, true))
            sVersion = version;
    }
    return sVersion == 2;
}

void DlgSystem::EnableDlg20System(bool enable)
{
    if (IsDlg20SystemEnabled()) {
        if (!enable)
            ConsoleLog(1, "Dlg System") << "Can't disable Dialog 2.0 once enabled\n";
        return;
    }
    if (!enable)
        return;
    ConsoleLog(1, "Dlg System") << "Dialog 2.0 Enabled\n";
    // Set before the callback, so code it runs that asks for the version already gets 2.
    sVersion = 2;
    if (Services::Get().mpApplySystemLanguage != nullptr)
        Services::Get().mpApplySystemLanguage();
}

void DlgSystem::SetDebuggingMode(bool on)
{
    sbDebuggingMode = on;
}

bool DlgSystem::IsDebuggingMode()
{
    return sbDebuggingMode;
}

void DlgSystem::SetScriptNodeBlockingDefault(bool blocking)
{
    sbScriptNodeBlocking = blocking;
}

bool DlgSystem::GetScriptNodeBlockingDefault()
{
    return sbScriptNodeBlocking;
}

int32_t DlgSystem::DlgNodeTypeFromName(const String& name)
{
    static const struct {
        const char* mpKeyword;
        int32_t mType;
    } kKeywords[] = {
        {"choices", 1}, {"conditional", 2}, {"chore", 3},     {"exchange", 4}, {"exit", 5},   {"idle", 6},
        {"jump", 7},    {"logic", 8},       {"script", 9},    {"sequence", 10}, {"parallel", 16},
        {"start", 11},  {"text", 12},       {"wait", 13},     {"notes", 14},   {"marker", 17},
    };
    // Whole keywords are compared, not beginnings: "Parallel" gives 16, while "par" falls through
    // to kNoNodeType.
    for (const auto& keyword : kKeywords)
        if (name.EqualsNoCase(String(keyword.mpKeyword)))
            return keyword.mType;
    return kNoNodeType;
}
