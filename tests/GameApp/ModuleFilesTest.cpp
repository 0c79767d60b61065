// The module property files as the application writes them: the registry's
// sets with the dialog modules' own, compared with what the demo game ships,
// and the two dialog sets read back with their parents, keys and defaults.
#include "GameApp/DialogConnection.h"
#include "dialog/classic/DialogSettings.h"
#include "dialog/graph/DlgNode.h"
#include "lang/LanguageDescriptions.h"
#include "meta/MetaStream.h"
#include "meta/MetaTestSupport.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "render/Font.h"
#include "render/Z4TextureDescriptions.h"
#include "scene/RenderObject_Text.h"
#include "support/FolderFileSys.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct GameDataFolder : TestSupport::FolderFileSys {
    explicit GameDataFolder(const fs::path& folder) : FolderFileSys(folder, FileSysBase::eGameDataDirectory) {}
};

class ModuleFilesTest : public MetaTest::Fixture {
protected:
    void SetUp() override
    {
        MetaTest::Fixture::SetUp();
        mCache = std::make_unique<ObjCacheMgr>();
    }
    void TearDown() override
    {
        mCache.reset();
        MetaTest::Fixture::TearDown();
    }

    static void Read(const char* name, PropertySet& set)
    {
        MetaStream stream;
        ASSERT_TRUE(stream.Open(String("Properties\\Modules\\") + name, eMetaStream_Read)) << name;
        ASSERT_EQ(Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr,
                                         eMetaOpSerialize, &stream),
                  eMetaOpSuccess);
        stream.Close();
    }

    std::unique_ptr<ObjCacheMgr> mCache;
};

TEST_F(ModuleFilesTest, TheApplicationWritesEveryModuleSetAsTheDemoShipsIt)
{
    TestSupport::ScratchFolder folder("module_files");
    const fs::path modules = folder.Root() / "Properties" / "Modules";
    fs::create_directories(modules);
    GameDataFolder gameData(folder.Root());

    // The demo's text and dialog sets carry no classic dialog file keys:
    // written without the connection that names that handle type, which
    // other tests of this run may have made.
    MetaClassDescription*& dialogHandleType = TextDialogSources::Get().mpDialogResourceHandleType;
    MetaClassDescription* const connected = dialogHandleType;
    dialogHandleType = nullptr;
    EXPECT_EQ(CreateAllModuleProperties(), 24);
    dialogHandleType = connected;
    const fs::path shipped = fs::path(ENGINE_DEMO_PACK) / "Properties" / "Modules";
    int compared = 0;
    for (const fs::directory_entry& file : fs::directory_iterator(modules)) {
        SCOPED_TRACE(file.path().filename().string());
        EXPECT_EQ(TestSupport::ScratchFolder::ReadDisk(file.path()),
                  TestSupport::ScratchFolder::ReadDisk(shipped / file.path().filename()));
        ++compared;
    }
    EXPECT_EQ(compared, 24);

    // The dialog choice: a selectable text agent.
    PropertySet choice;
    Read("module_dialog_choice.prop", choice);
    std::vector<std::string> parents;
    for (const Handle<PropertySet>& parent : choice.mParentList)
        parents.push_back(parent.GetObjectName().c_str());
    EXPECT_EQ(parents, (std::vector<std::string>{"module_selectable.prop", "module_text.prop"}));
    choice.ClearParents();
    bool selectable = false;
    Handle<Font> font;
    String text;
    EXPECT_TRUE(choice.GetKeyValue<bool>(Symbol("Game Selectable"), &selectable, false));
    EXPECT_TRUE(selectable);
    EXPECT_TRUE(choice.GetKeyValue<Handle<Font>>(Symbol("Text Font"), &font, false));
    // Names come back through the symbol table, in its case.
    EXPECT_TRUE(font.GetObjectName().EqualsNoCase(String("Comic Sans MS_12.font"))) << font.GetObjectName().c_str();
    EXPECT_TRUE(choice.GetKeyValue<String>(Symbol("Text String"), &text, false));
    EXPECT_EQ(std::string(text.c_str()), "Dialog Choice");

    // The choice presentation: an empty display text and no icon.
    PropertySet presentation;
    Read("module_dlg_choice_presentation.prop", presentation);
    EXPECT_TRUE(presentation.mParentList.empty());
    LanguageResProxy display;
    display.mID = 5;
    Handle<Z4Texture> icon(String("stale.d3dtx"));
    EXPECT_TRUE(presentation.GetKeyValue<LanguageResProxy>(Symbol(kChoiceDisplayTextKey.c_str()), &display, false));
    EXPECT_EQ(display.mID, 0u);
    EXPECT_TRUE(presentation.GetKeyValue<Handle<Z4Texture>>(Symbol(kChoiceIconKey.c_str()), &icon, false));
    EXPECT_TRUE(icon.IsEmpty());
}

// Writes the module sets into the demo game (run it after a module's keys
// change; the test above then finds them equal).
TEST_F(ModuleFilesTest, DISABLED_WriteDemoFiles)
{
    GameDataFolder gameData{fs::path(ENGINE_DEMO_PACK)};
    TextDialogSources::Get().mpDialogResourceHandleType = nullptr;
    EXPECT_EQ(CreateAllModuleProperties(), 24);
}

} // namespace
