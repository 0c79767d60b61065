// The movie module: the stored body of "module_movieplayer.prop" against
// bytes made by hand, the keys driving a player on its agent, a movie made
// by the ffmpeg tool played through the update loop (frame count, pacing,
// planes equal to the tool's own decoding, the end of a movie that does not
// loop), the names that fail, the volume, the ids and the release of
// finished movies.
#include "CameraTestSupport.h"
#include "ModuleSetBytes.h"
#include "meta/MetaStream.h"
#include "meta/MetaTestSupport.h"
#include "platform/os/OsTime.h"
#include "scene/MoviePlayer.h"
#include "support/ConsoleCapture.h"
#include "support/MachineLacks.h"
#include "support/ScratchFolder.h"
#include "support/TestMovies.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

namespace {

using MetaTest::Bytes;

// The time in milliseconds that the fixture's clock reports. It moves only when a test or Run
// changes it, so pacing does not depend on how fast the machine is.
std::atomic<uint64_t> sNow{0};
// Movies by the exact name the player passes on, with its backslash. The console messages show the
// same names with a forward slash.
std::map<std::string, std::vector<uint8_t>> sMovies;

// An unknown name returns null, which the player reports as a movie that failed to open.
std::unique_ptr<MovieSource> OpenTestMovie(const String& name)
{
    auto it = sMovies.find(name.c_str());
    if (it == sMovies.end())
        return nullptr;
    return std::make_unique<MovieMemorySource>(it->second.data(), it->second.size());
}

// Puts players on agents and drives them through their keys, with movies served from sMovies and
// time taken from sNow. Since both are shared by all tests, SetUp restarts the time and TearDown
// empties the map.
class MoviePlayerTest : public CameraTest::Fixture {
protected:
    void SetUp() override
    {
        CameraTest::Fixture::SetUp();
        MoviePlayer::GetHooks().mpOpenMovie = &OpenTestMovie;
        mClock.ticks = [] { return sNow.load(); };
        // A thousand ticks a second makes one tick a millisecond.
        mClock.tickFrequency = [] { return uint64_t(1000); };
        // Set before the time source goes in, so no reading under this clock sees the time the
        // previous test ended on.
        sNow = 5000;
        OS::SetTimeSource(&mClock);
    }
    void TearDown() override
    {
        // The time source is a pointer to a member of this fixture, so it must be taken out before
        // the fixture is destroyed.
        OS::SetTimeSource(nullptr);
        MoviePlayer::GetHooks() = MoviePlayer::Hooks();
        sMovies.clear();
        CameraTest::Fixture::TearDown();
        // Checked after the base has torn down the scene: by then no player may be left in the
        // list.
        EXPECT_TRUE(MoviePlayer::GetAll().IsEmpty());
    }
    Agent* MakeScreen(const char* name)
    {
        return mScene->CreateAgent(name, mMovieModule, Vector3(), Quaternion(), false).Get();
    }
    // Frames the player decodes while the clock runs for ms milliseconds in
    // steps of step, and the planes of each.
    std::vector<std::vector<uint8_t>> Run(MoviePlayer& player, int ms, int step)
    {
        std::vector<std::vector<uint8_t>> shown;
        // No frame number is -1, so the first frame shown always counts as new.
        int32_t last = -1;
        // The end is included: 1000 ms in steps of 20 makes 51 updates.
        for (int t = 0; t <= ms; t += step) {
            // Players first, then property sets, so the sets are updated after any key a player
            // has changed in this step, such as "Movie playing" at the end of a movie.
            MoviePlayer::UpdateAll();
            PropertySet::UpdateAll();
            // A frame stays up for several updates, five at 10 frames a second and 20 ms steps.
            // Comparing the number records it once.
            if (player.HasFrame() && player.GetMovie()->GetCurrentFrame() != last) {
                last = player.GetMovie()->GetCurrentFrame();
                std::vector<uint8_t> raw;
                // The planes are joined in yuv420p order to match the tool's raw frames.
                for (auto plane : {MovieDecoder::ePlaneY, MovieDecoder::ePlaneCB, MovieDecoder::ePlaneCR}) {
                    const auto& bytes = player.GetFrameTexture(plane)->GetImage().mLevels[0];
                    raw.insert(raw.end(), bytes.begin(), bytes.end());
                }
                shown.push_back(raw);
            }
            // Time moves after the update, so the first update runs at the time the caller left.
            sNow += step;
        }
        return shown;
    }

    // Reads the key on the agent and not the player's own state, which shows whether the player
    // wrote its stop back.
    static bool Playing(Agent* agent)
    {
        bool playing = false;
        agent->GetProps()->GetKeyValue<bool>(Symbol("Movie playing"), &playing, true);
        return playing;
    }

    OS::TimeSource mClock;
    TestSupport::ScratchFolder mFolder{"movie_player"};
};

// Five keys in three type groups: two String, two bool and one float.
TEST_F(MoviePlayerTest, TheModuleSetHoldsTheFiveKeysWithTheirDefaults)
{

    auto crc = [](MetaClassDescription* type) { return type->GetDescriptionSymbol().mCrc64; };
    const uint64_t text = crc(MetaClassDescriptionStore<String>::Get());
    const uint64_t flag = crc(MetaClassDescriptionStore<bool>::Get());
    const uint64_t number = crc(MetaClassDescriptionStore<float>::Get());
    // An empty String is its length 0; a bool the character '0'; 2.0f is 0x40000000.
    const Bytes expected = ModuleSetBytes::Body({
        {"Movie name", text, {0, 0, 0, 0}},
        {"Movie texture name", text, {0, 0, 0, 0}},
        {"Movie looping", flag, {'0'}},
        {"Movie playing", flag, {'0'}},
        {"Movie volume scale", number, {0x00, 0x00, 0x00, 0x40}},
    });
    EXPECT_EQ(ModuleSetBytes::Written(&MoviePlayer::CreateModuleProps, "module_movieplayer.prop"), expected);
}

TEST_F(MoviePlayerTest, AMovieMadeByTheToolPlaysThroughTheUpdateLoop)
{
    if (!TestMovies::HaveFfmpeg())
        SKIP_MACHINE_LACKS("the ffmpeg tool");
    const auto path = mFolder.Root() / "clip.mkv";
    ASSERT_TRUE(TestMovies::Make(path, 32, 16, 10, 5, "-c:v ffv1 -pix_fmt yuv420p"));
    sMovies["Movies\\clip.mkv"] = TestMovies::ReadFile(path);
    // 512 bytes of Y and two chroma planes of 16 x 8 = 128 make 768 bytes a frame.
    const auto raw = TestMovies::DecodeRaw(path, "yuv420p", 32 * 16 + 2 * 16 * 8);
    ASSERT_EQ(raw.size(), 5u);

    Agent* screen = MakeScreen("screen");
    MoviePlayer* player = MoviePlayer::Find(screen);
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->HasFrame());
    // Setting the name only marks the movie as waiting to be opened; the opening itself is left to
    // an update while the player is playing.
    SetKey(screen, "Movie name", String("Movies\\clip.mkv"));
    EXPECT_TRUE(player->IsOpenPending());
    MoviePlayer::UpdateAll();
    EXPECT_FALSE(player->IsOpen()) << "opens only once playing";

    SetKey(screen, "Movie playing", true);
    // 10 frames a second, updated every 20 ms: each frame is shown once, in
    // order, and the last one stops the movie.
    const auto shown = Run(*player, 1000, 20);
    ASSERT_EQ(shown.size(), 5u);
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_TRUE(shown[i] == raw[i]) << "frame " << i + 1;
    EXPECT_FALSE(Playing(screen)) << "a movie that does not loop stops";
    EXPECT_FALSE(player->IsPlaying());
    // The movie stays open after its end, only paused, until it is released.
    EXPECT_TRUE(player->GetMovie()->IsPaused());
}

TEST_F(MoviePlayerTest, ALoopingMovieKeepsPlaying)
{
    if (!TestMovies::HaveFfmpeg())
        SKIP_MACHINE_LACKS("the ffmpeg tool");
    const auto path = mFolder.Root() / "loop.mkv";
    ASSERT_TRUE(TestMovies::Make(path, 16, 16, 10, 3, "-c:v ffv1"));
    sMovies["Movies\\loop.mkv"] = TestMovies::ReadFile(path);
    Agent* screen = MakeScreen("screen");
    MoviePlayer* player = MoviePlayer::Find(screen);
    SetKey(screen, "Movie looping", true, false);
    SetKey(screen, "Movie name", String("Movies\\loop.mkv"), false);
    SetKey(screen, "Movie playing", true);
    // Three frames last 300 ms, so the run passes the end of the movie more than once. The frames
    // are not looked at, only that it is still playing.
    Run(*player, 1000, 20);
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_TRUE(Playing(screen));
}

TEST_F(MoviePlayerTest, FailedNamesAndMoviesLeaveThePlayerWithoutAMovie)
{
    Agent* screen = MakeScreen("screen");
    MoviePlayer* player = MoviePlayer::Find(screen);
    // Collects the console messages from here on; the comparisons below check the full list, so an
    // unexpected extra message fails too.
    ConsoleCaptureBase console;

    // A name that no directory claims.
    SetKey(screen, "Movie name", String("intro.mkv"));
    // The rejected name is not kept, so there is nothing for a later update to open.
    EXPECT_TRUE(player->GetMovieName().empty());
    EXPECT_FALSE(player->IsOpenPending());

    // A name that opens nothing: the message, and "Movie playing" goes back.
    SetKey(screen, "Movie name", String("Movies\\missing.mkv"), false);
    SetKey(screen, "Movie playing", true);
    MoviePlayer::UpdateAll();
    PropertySet::UpdateAll();
    EXPECT_FALSE(player->IsOpen());
    EXPECT_FALSE(Playing(screen));
    // Playing again does not retry until the name changes.
    SetKey(screen, "Movie playing", true);
    MoviePlayer::UpdateAll();
    // Exactly two messages: the second attempt to play the missing movie adds none.
    EXPECT_EQ(console.Texts(), (std::vector<std::string>{"Failed to set movie \"intro.mkv\".",
                                                          "Failed to open movie \"Movies/missing.mkv\"."}));

    // Bytes that are no movie fail the same way.
    sMovies["Movies\\noise.mkv"] = std::vector<uint8_t>(300, 0x5A);
    // A new name is enough for another attempt; "Movie playing" is not set again.
    SetKey(screen, "Movie name", String("Movies\\noise.mkv"));
    MoviePlayer::UpdateAll();
    EXPECT_FALSE(player->IsOpen());
    EXPECT_EQ(console.Texts().back(), "Failed to open movie \"Movies/noise.mkv\".");
}

// The file system finds a bare file name in its folders; qualifying it gives a
// disk path, which it would not open. The player opens the name as given.
TEST_F(MoviePlayerTest, ABareFileNameOpensByThatName)
{
    // Static so that the hook below can write to it without a capture, and cleared in case the
    // test runs more than once in a process.
    static std::string sOpened;
    sOpened.clear();
    // Accepts each name but rewrites a bare one in place: "intro.mkv" becomes
    // "/games/Pack/default/Movies/intro.mkv". A player that kept the rewritten name would fail
    // both checks at the end.
    MoviePlayer::GetHooks().mpIsQualifiedPathName = [](String& name) {
        if (!name.HasPathSeparator())
            name = String("/games/Pack/default/Movies/") + name;
        return true;
    };
    // Records the name asked for. The map is empty, so nothing opens, and only the name matters
    // here.
    MoviePlayer::GetHooks().mpOpenMovie = [](const String& name) {
        sOpened = name.c_str();
        return OpenTestMovie(name);
    };
    Agent* screen = MakeScreen("screen");
    MoviePlayer* player = MoviePlayer::Find(screen);
    SetKey(screen, "Movie name", String("intro.mkv"));
    SetKey(screen, "Movie playing", true);
    MoviePlayer::UpdateAll();
    EXPECT_EQ(std::string(player->GetMovieName().c_str()), "intro.mkv");
    EXPECT_EQ(sOpened, "intro.mkv");
}

TEST_F(MoviePlayerTest, StoppedMoviesAreReleasedAndReopenWhenPlayedAgain)
{
    if (!TestMovies::HaveFfmpeg())
        SKIP_MACHINE_LACKS("the ffmpeg tool");
    const auto path = mFolder.Root() / "short.mkv";
    ASSERT_TRUE(TestMovies::Make(path, 16, 16, 10, 3, "-c:v ffv1"));
    sMovies["Movies\\short.mkv"] = TestMovies::ReadFile(path);
    Agent* screen = MakeScreen("screen");
    MoviePlayer* player = MoviePlayer::Find(screen);
    ConsoleCaptureBase console;
    SetKey(screen, "Movie name", String("Movies\\short.mkv"), false);
    SetKey(screen, "Movie playing", true);
    // Updates run at 0, 20 and so on up to 140 ms. Frame 2 is due at 100 ms and frame 3 not before
    // 200 ms.
    Run(*player, 150, 20); // frames 1 and 2 shown
    // The current frame is one past the frame on show: 3 while the second is shown, and 2 just
    // after opening.
    ASSERT_EQ(player->GetMovie()->GetCurrentFrame(), 3);
    MoviePlayer::ReleaseFinishedMovies(); // still playing: kept
    EXPECT_TRUE(player->IsOpen());

    // Stopped on its last frame, it is released.
    SetKey(screen, "Movie playing", false);
    MoviePlayer::ReleaseFinishedMovies();
    EXPECT_FALSE(player->IsOpen());
    // The release keeps the name and marks it as waiting again, which is what lets the next play
    // open the movie from its start.
    EXPECT_TRUE(player->IsOpenPending());
    EXPECT_EQ(console.Texts(), std::vector<std::string>{"Releasing movie Movies/short.mkv"});
    SetKey(screen, "Movie playing", true);
    MoviePlayer::UpdateAll();
    ASSERT_TRUE(player->IsOpen());
    EXPECT_EQ(player->GetMovie()->GetCurrentFrame(), 2) << "starts over";

    // A different name closes nothing until the next update opens it.
    sMovies["Movies\\other.mkv"] = sMovies["Movies\\short.mkv"];
    SetKey(screen, "Movie name", String("Movies\\other.mkv"));
    EXPECT_TRUE(player->IsOpen());
    // The old movie is still open, but its frame no longer counts once the name has changed.
    EXPECT_FALSE(player->HasFrame());
    MoviePlayer::UpdateAll();
    EXPECT_EQ(player->GetMovie()->GetCurrentFrame(), 2);
    EXPECT_TRUE(player->HasFrame());
}

TEST_F(MoviePlayerTest, PauseAllHoldsEveryMovieAndResumeFollowsTheKeys)
{
    if (!TestMovies::HaveFfmpeg())
        SKIP_MACHINE_LACKS("the ffmpeg tool");
    const auto path = mFolder.Root() / "pause.mkv";
    ASSERT_TRUE(TestMovies::Make(path, 16, 16, 10, 3, "-c:v ffv1"));
    sMovies["Movies\\pause.mkv"] = TestMovies::ReadFile(path);
    Agent* playing = MakeScreen("playing");
    Agent* stopped = MakeScreen("stopped");
    // Both are set to playing first, since a movie is opened only while playing; the second is
    // stopped once both are open.
    for (Agent* agent : {playing, stopped}) {
        SetKey(agent, "Movie name", String("Movies\\pause.mkv"), false);
        SetKey(agent, "Movie playing", true);
    }
    MoviePlayer::UpdateAll();
    SetKey(stopped, "Movie playing", false);
    MoviePlayer* a = MoviePlayer::Find(playing);
    MoviePlayer* b = MoviePlayer::Find(stopped);
    ASSERT_TRUE(a->IsOpen() && b->IsOpen());

    MoviePlayer::PauseAll(true);
    EXPECT_TRUE(a->GetMovie()->IsPaused());
    EXPECT_TRUE(b->GetMovie()->IsPaused());
    // Resuming follows each player's own key, so the one stopped before the pause stays paused.
    MoviePlayer::PauseAll(false);
    EXPECT_FALSE(a->GetMovie()->IsPaused());
    EXPECT_TRUE(b->GetMovie()->IsPaused());
}

TEST_F(MoviePlayerTest, VolumeAndIds)
{
    struct Case {
        float mEffects, mScale;
        int32_t mExpected;
    };
    // The result is effects x scale x 32768, held between 0 and 65536. 0.5 x 2.0 gives 32768;
    // 1/65536 gives 0.5, which becomes 0; a negative volume gives 0; 4.0 x 4.0 would be 524288 and
    // is held at 65536.
    const Case kCases[] = {
        {0.5f, 2.0f, 32768}, {1.0f, 2.0f, 65536}, {1.0f, 1.0f, 32768},
        {1.0f / 65536, 1.0f, 0}, {-1.0f, 2.0f, 0},  {4.0f, 4.0f, 65536},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(MoviePlayer::MovieVolume(c.mEffects, c.mScale), c.mExpected) << c.mEffects << " x " << c.mScale;

    // Kept alive so that the second can still be looked up by its id below. These players have no
    // agent.
    auto first = std::make_unique<MoviePlayer>();
    auto second = std::make_unique<MoviePlayer>();
    // The mask makes this hold wherever the counter stands: after 4095 comes 0.
    EXPECT_EQ(second->GetId(), (first->GetId() + 1) & 0xFFF);
    // Adding 0x10000 leaves the low 12 bits alone, and the lookup still finds the player, so the
    // higher bits do not count.
    EXPECT_EQ(MoviePlayer::FindById(second->GetId() + 0x10000), second.get());
    int32_t last = second->GetId();
    // Each temporary player takes the next id and is gone at the end of the statement. After 4096
    // of them the counter is back at the id of the second player, although that one still exists,
    // so an id is not unique for good.
    for (int i = 0; i < 4096; ++i)
        last = MoviePlayer().GetId();
    EXPECT_EQ(last, second->GetId()) << "ids wrap at 4096";
}

} // namespace
