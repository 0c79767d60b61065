// The fresh tool settings file: written under the tool directory's
// "Preferences" folder and read back with its one key.
#include "GameApp/ToolSettings.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileSysTestUtil.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"

#include <gtest/gtest.h>

namespace {

// The defaults are written through the global file system and read back from disk with a separate
// stream, so the check covers the file itself and not a value still in memory.
TEST(ToolSettings, WriteDefaultsStoresTheLocalDatabaseKey)
{
    Meta::RegisterIntrinsicSerialize();
    FileSysTest::ScratchFolder scratch;
    scratch.MakeFolder("Tool/Preferences");
    FileSysBase fileSys;
    DirectoryWin32 tool(scratch.EngineFolder("Tool"), true);
    fileSys.AddDirectory(&tool, true);
    // WriteDefaults takes no path, so the tool directory has to be named before the call.
    fileSys.SetNamedDirectory(FileSysBase::eToolDirectory, &tool);

    ToolSettings::WriteDefaults();
    ASSERT_TRUE(scratch.Exists("Tool/Preferences/tool_sql.prop"));

    PropertySet set;
    MetaStream stream;
    ASSERT_TRUE(stream.Open(scratch.EngineFolder("Tool/Preferences") + "tool_sql.prop", eMetaStream_Read));
    EXPECT_NE(Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, eMetaOpSerialize,
                                     &stream),
              eMetaOpFail);
    stream.Close();
    // Starts as the opposite of the expected value, so that the check below cannot pass on the
    // initial value.
    bool localOnly = false;
    set.GetKeyValue<bool>(Symbol("SQL Use Only Local Database"), &localOnly, true);
    EXPECT_TRUE(localOnly);
}

} // namespace
