// Wrapped text, laid out afresh and drawn: the frame of a scene whose text
// agents show the demo's font with word wrap and a reveal in progress, each
// text marked changed every frame (its lines, pages and glyph quads rebuilt,
// then its shadow and text passes drawn on the recording device). The
// subject's frame shows one text of 10,240 characters beside fifteen empty
// ones; the anchor's shows sixteen texts of 640 characters, the same number
// of characters and of text agents. ratio_per_char_640_vs_10240 is the
// anchor's time / the subject's: 1 means a character costs the same in a
// long text as in a short one.
#include "BenchRatio.h"

#include "core/LinearHeap.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaIntrinsics.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/gfx/GfxBackends.h"
#include "platform/gfx/recording/RecordingDriver.h"
#include "render/Font.h"
#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
#include "render/RenderStateBlock.h"
#include "render/Z4HlslEffect_D3D.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Camera.h"
#include "scene/CameraDisplay.h"
#include "scene/Node.h"
#include "scene/RenderObject_Text.h"
#include "scene/Scene.h"
#include "scene/SceneDescriptions.h"
#include "scene/SceneRendering.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kShortChars = 640;
constexpr int kLongChars = 16 * kShortChars;
constexpr int kTexts = 16;

// Words of two to eleven letters and their spaces, cut to length.
std::string Prose(int length)
{
    static const char* const kWords[] = {"the",     "gate",   "keeper", "looks",      "up",     "from",
                                         "his",     "ledger", "and",    "remembers",  "nothing", "of",
                                         "yesterday", "rain", "lantern", "crossroads", "a",      "quiet"};
    std::string text;
    for (size_t i = 0; int(text.size()) < length; ++i) {
        text += kWords[(i * 7) % (sizeof(kWords) / sizeof(kWords[0]))];
        text += ' ';
    }
    text.resize(size_t(length));
    return text;
}

class TextWorld {
public:
    TextWorld()
    {
        Meta::RegisterIntrinsicGroups();
        Z4RenderStateBlock::InitLayout();
        Z4SamplerStateBlock::InitLayout();
        Z4HlslEffect_D3D::ResetSharedState();
        mpCache = std::make_unique<ObjCacheMgr>();
        mpFileSys = std::make_unique<FileSysBase>();
        for (const char* folder : {"/Effects", "/Fonts", "/Textures"}) {
            mFolders.push_back(
                std::make_unique<DirectoryWin32>(String((std::string(ENGINE_DEMO_PACK) + folder).c_str()), true));
            mpFileSys->AddDirectory(mFolders.back().get(), true);
        }
        mpFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mFolders.front().get());
        mpFileSys->SetCurrentDirectory(mFolders.front().get());
        mpControl = std::make_shared<Gfx::RecordingControl>();
        Gfx::SetDriverOverride([control = mpControl]() -> std::unique_ptr<Gfx::Driver> {
            return std::make_unique<Gfx::RecordingDriver>(control);
        });
        RenderEngine::Get().mpGetFrameTime = [] { return 1.0f / 30.0f; };
        // The text is placed in the game window's client area.
        RenderEngine::Get().mpGetGameWindowClientRect = [](int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
            left = top = 0;
            right = 1024;
            bottom = 768;
            return true;
        };
        RenderDevice::Initialize(nullptr);
        // As the game's own device: no trace kept.
        mpControl->mTrace.SetKept(false);

        CameraDisplay& display = CameraDisplay::Get();
        display.mpGetWindowClientRect = [](Rect& rect) {
            rect = Rect{0, 0, 1024, 768};
            return true;
        };
        display.mpGetViewportRect = [](Rect& rect) { rect = Rect{0, 0, 1024, 768}; };
        display.mpIsAspectRatioForced = [] { return false; };
        display.mpGetAspectRatio = [] { return 4.0f / 3.0f; };
        display.mpGetFrameNumber = [] { return 1u; };

        mTextModule = CacheProps(RenderObject_Text::kModuleFileName);
        RenderObject_Text::CreateModuleProps(*mTextModule.Get());
        mCameraModule = CacheProps("module_camera.prop");
        Camera::CreateModuleProps(*mCameraModule.Get());
        mPlain = CacheProps("plain.prop");
        AgentModuleRegistry::Initialize();

        mpScene = std::make_unique<Scene>();
        mpScene->SetName("bench.scene");
        mpScene->AddAgent("bench.scene", mPlain);
        mpScene->Initialize();
        Ptr<Agent> eye = mpScene->CreateAgent("eye", mCameraModule, Vector3(0.0f, 0.0f, -30.0f), Quaternion(), false);
        mpScene->PushCamera(eye->mpNode->GetObjData<Camera>(Symbol()));

        mFont.SetObjectByName("demo_sans.font", MetaClassDescriptionStore<Font>::Get());
        const std::string shortText = Prose(kShortChars);
        const std::string longText = Prose(kLongChars);
        for (int i = 0; i < kTexts; ++i) {
            mShort.push_back(MakeText("short" + std::to_string(i), shortText));
            mLong.push_back(MakeText("long" + std::to_string(i), i == 0 ? longText : std::string()));
        }
        PropertySet::UpdateAll();
    }
    ~TextWorld()
    {
        mShort.clear();
        mLong.clear();
        Scene::RemoveAll();
        mpScene.reset();
        AgentModuleRegistry::ReleaseModuleProperties();
        mFont.Clear();
        mTextModule.Clear();
        mCameraModule.Clear();
        mPlain.Clear();
        RenderDevice::ResetForTests();
        RenderEngine::Get().mpGetGameWindowClientRect = nullptr;
        Gfx::SetDriverOverride(nullptr);
        CameraDisplay::Get() = CameraDisplay();
        mpCache.reset();
        mFolders.clear();
        mpFileSys.reset();
    }

    // Lines of the long text, and draw calls of one frame of it (its shadow
    // and text passes): what shows that the layout wraps and draws.
    int32_t LongTextLines() { return TextOf(mLong.front())->GetNumLines(String()); }
    int CountDraws()
    {
        mpControl->mTrace.SetKept(true);
        mpControl->mTrace.Clear();
        Frame(true);
        int draws = 0;
        for (const std::string& line : mpControl->mTrace.Lines())
            draws += line.rfind("DrawIndexedPrimitive", 0) == 0 ? 1 : 0;
        mpControl->mTrace.Clear();
        mpControl->mTrace.SetKept(false);
        return draws;
    }

    void Frame(bool longShown)
    {
        for (Agent* agent : mShort)
            agent->mbHidden = longShown;
        for (Agent* agent : mLong)
            agent->mbHidden = !longShown;
        for (Agent* agent : longShown ? mLong : mShort)
            TextOf(agent)->mbDirty = true;
        RenderDevice::BeginScene();
        RenderScenes();
        RenderDevice::EndScene();
        Scene::AfterRenderAll();
        GetRenderFrameArena().Reset();
    }

private:
    Handle<PropertySet> CacheProps(const char* name)
    {
        return Handle<PropertySet>(mpCache->AddCachedObject<PropertySet>(name, new PropertySet()));
    }

    Agent* MakeText(const std::string& name, const std::string& text)
    {
        Ptr<Agent> agent = mpScene->CreateAgent(String(name.c_str()), mTextModule, Vector3(), Quaternion(), false);
        PropertySet* props = agent->GetProps();
        props->SetKeyValue(Symbol("Text Font"), &mFont, true);
        const String value(text.c_str());
        props->SetKeyValue(Symbol("Text String"), &value, true);
        // Wrapped at a width of some sixty characters, no page limit, half
        // revealed at a speed that leaves a part of the page hidden.
        const float width = 4.0f;
        props->SetKeyValue(Symbol("Text Width"), &width, true);
        const float percent = 0.5f;
        props->SetKeyValue(Symbol("Text Percent To Display"), &percent, true);
        const float speed = 1.5f;
        props->SetKeyValue(Symbol("Text Playback Speed"), &speed, true);
        return agent.Get();
    }
    static RenderObject_Text* TextOf(Agent* agent) { return agent->mpNode->GetObjData<RenderObject_Text>(Symbol()); }

    std::unique_ptr<ObjCacheMgr> mpCache;
    std::unique_ptr<FileSysBase> mpFileSys;
    std::vector<std::unique_ptr<DirectoryWin32>> mFolders;
    std::shared_ptr<Gfx::RecordingControl> mpControl;
    Handle<PropertySet> mTextModule;
    Handle<PropertySet> mCameraModule;
    Handle<PropertySet> mPlain;
    Handle<Font> mFont;
    std::unique_ptr<Scene> mpScene;
    std::vector<Agent*> mShort;
    std::vector<Agent*> mLong;
};

void BM_WrappedTextLayout(benchmark::State& state)
{
    TextWorld world;
    const int draws = world.CountDraws();
    const int32_t lines = world.LongTextLines();
    if (draws < 2 || lines < 100) {
        state.SkipWithError(("the long text is not wrapped and drawn: " + std::to_string(lines) + " lines, " +
                             std::to_string(draws) + " draws")
                                .c_str());
        return;
    }
    state.counters["lines"] = double(lines);
    const int64_t runs = benchratio::Run(
        state, "ratio_per_char_640_vs_10240", [&] { world.Frame(true); }, [&] { world.Frame(false); });
    state.SetItemsProcessed(state.iterations() * runs * kLongChars);
}

} // namespace

BENCHMARK(BM_WrappedTextLayout)->UseManualTime()->Unit(benchmark::kMicrosecond);
