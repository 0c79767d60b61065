// The full-screen draw tests' effects (fixtures/effects/effects.txt: a
// "Text" effect and a two-pass "FX_Color") built by the effect build tool
// into a scratch folder that is the game data folder, with an object cache
// to load them through. Made after the device, gone before it.
#pragma once

#include "support/ScratchFolder.h"

#include "EffectBuild.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/ObjCacheMgr.h"
#include "render/Z4EffectManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace RenderTest {

class FullScreenEffects {
public:
    // Builds the effects of a description in fixtures/effects; a folder
    // other than the scratch one (the demo's) serves as it is.
    explicit FullScreenEffects(const std::string& folder = std::string(),
                               const std::string& description = "effects.txt")
    {
        std::string root = folder;
        if (root.empty()) {
            root = mScratch.Path();
            std::vector<EffectBuild::Output> outputs;
            std::string error;
            EXPECT_TRUE(EffectBuild::ReadDescription(std::string(ENGINE_RENDER_FIXTURES) + "/effects/" + description,
                                                     outputs, error))
                << error;
            for (EffectBuild::Output& output : outputs)
                EXPECT_TRUE(EffectBuild::WriteBinary(*output.mpBinary, mScratch.Path(output.mFileName), error))
                    << error;
        }
        DirectoryWin32::ResetSymbolCache();
        mFileSys = std::make_unique<FileSysBase>();
        mData = std::make_unique<DirectoryWin32>(String(root.c_str()), true);
        mFileSys->AddDirectory(mData.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mData.get());
        mFileSys->SetCurrentDirectory(mData.get());
        mCache = std::make_unique<ObjCacheMgr>();
    }
    ~FullScreenEffects()
    {
        Z4EffectManager::Shutdown();
        mCache.reset();
        mData.reset();
        mFileSys.reset();
    }

private:
    TestSupport::ScratchFolder mScratch{"fullscreen_effects"};
    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mData;
    std::unique_ptr<ObjCacheMgr> mCache;
};

} // namespace RenderTest
