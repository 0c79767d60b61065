/*
 * Writes the tool settings file anew from a property set with a single key, switching the file's
 * writable state through the file system before and after.
 */
#include "GameApp/ToolSettings.h"

#include "core/Symbol.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"

namespace {
const char* const kToolSettingsName = "tool_sql.prop";
} // namespace

void ToolSettings::WriteDefaults()
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return;
    fileSys->SetFileWritable(kToolSettingsName, 1);
    const String path =
        fileSys->GetNamedDirectoryPath(FileSysBase::eToolDirectory) + "Preferences\\" + kToolSettingsName;
    MetaStream stream;
    if (stream.Open(path, eMetaStream_Write)) {
        PropertySet set;
        const bool localOnly = true;
        set.SetKeyValue<bool>(Symbol("SQL Use Only Local Database"), &localOnly, true);
        Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, eMetaOpSerialize, &stream);
        stream.Close();
    }
    // Also reached when the open failed, so the state 1 set above is followed by 2 either way.
    fileSys->SetFileWritable(kToolSettingsName, 2);
}
