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
#include "RecordedScene.h"

#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/Font.h"
#include "scene/RenderObject_Text.h"
#include "scene/SceneDescriptions.h"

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
        : mScene({"/Effects", "/Fonts", "/Textures"}, [this] {
              mTextModule = mScene.CacheProps(RenderObject_Text::kModuleFileName);
              RenderObject_Text::CreateModuleProps(*mTextModule.Get());
          })
    {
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
        mFont.Clear();
        mTextModule.Clear();
    }

    // Lines of the long text, and draw calls of one frame of it (its shadow
    // and text passes): what shows that the layout wraps and draws.
    int32_t LongTextLines() { return TextOf(mLong.front())->GetNumLines(String()); }
    int CountDraws() { return mScene.CountDraws([this] { Frame(true); }); }

    void Frame(bool longShown)
    {
        for (Agent* agent : mShort)
            agent->mbHidden = longShown;
        for (Agent* agent : mLong)
            agent->mbHidden = !longShown;
        for (Agent* agent : longShown ? mLong : mShort)
            TextOf(agent)->mbDirty = true;
        RecordedScene::Draw();
    }

private:
    Agent* MakeText(const std::string& name, const std::string& text)
    {
        Ptr<Agent> agent = mScene.GetScene().CreateAgent(String(name.c_str()), mTextModule, Vector3(), Quaternion(), false);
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

    Handle<PropertySet> mTextModule;
    Handle<Font> mFont;
    RecordedScene mScene;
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
