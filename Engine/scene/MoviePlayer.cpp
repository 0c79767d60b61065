/*
 * Property callbacks set the player's name, texture and flags, and the per-frame Update acts on
 * them. A new name only marks an open as pending; Update opens the decoder once the player is also
 * playing, makes the plane textures and then decodes into them. The end of a movie that does not
 * loop is written back through the agent's "Movie playing" key, so the property and the player
 * agree. A global list of the live players serves the static calls that update, pause, advance or
 * release them.
 */
#include "scene/MoviePlayer.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "meta/MetaDefaults.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/RenderDevice.h"
#include "render/Z4HlslEffect_D3D.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Node.h"

#include <cmath>

namespace {

// CreateModuleProps writes these keys and BindToAgent listens to them, so both must use the same
// names.
const Symbol kMovieNameKey("Movie name");
const Symbol kTextureNameKey("Movie texture name");
const Symbol kLoopingKey("Movie looping");
const Symbol kPlayingKey("Movie playing");
const Symbol kVolumeScaleKey("Movie volume scale");

// Ids wrap at 4096.
int32_t sNextId = 0;

// The hook may rewrite the name, so callers pass a copy. Without a hook, "movies\\intro" qualifies
// and "intro" does not.
bool IsQualified(String& name)
{
    MoviePlayer::Hooks& hooks = MoviePlayer::GetHooks();
    if (hooks.mpIsQualifiedPathName != nullptr)
        return hooks.mpIsQualifiedPathName(name);
    return name.find('\\') != String::npos;
}

} // namespace

const char* const MoviePlayer::kModuleFileName = "module_movieplayer.prop";

MoviePlayer::Hooks& MoviePlayer::GetHooks()
{
    static Hooks sHooks;
    return sHooks;
}

LinkedList<MoviePlayer, 0>& MoviePlayer::GetAll()
{
    static LinkedList<MoviePlayer, 0> sList;
    return sList;
}

MoviePlayer::MoviePlayer() : mId(sNextId)
{
    // The id after 4095 is 0 again, so an id is unique only among 4096 consecutive constructions.
    sNextId = (sNextId + 1) & 0xFFF;
    GetAll().Insert(nullptr, this);
}

// Delegating gives the copy its own id and list entry. Property callbacks, the controller and the
// texture link are not taken over.
MoviePlayer::MoviePlayer(const MoviePlayer& other) : MoviePlayer()
{
    mpAgent = other.mpAgent;
    mMovieName = other.mMovieName;
    mTextureName = other.mTextureName;
    mbLooping = other.mbLooping;
    mbPlaying = other.mbPlaying;
    mVolumeScale = other.mVolumeScale;
    // A decoder cannot be shared: the copy opens the movie itself.
    mbOpenPending = !mMovieName.empty() && (other.mbOpenPending || other.mpMovie != nullptr);
}

MoviePlayer::~MoviePlayer()
{
    // The texture instance and the property callbacks hold plain pointers to this player, so both
    // links are cut before it goes.
    CloseMovie();
    ReleaseTextureInstance();
    if (mpAgent) {
        if (PropertySet* props = mpAgent->mhProps.Get())
            props->RemoveAllCallbacksOfOwner(this);
    }
    GetAll().Remove(this);
    mpAgent = nullptr;
}

void MoviePlayer::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (!AgentModuleRegistry::AgentTakesModule(agent.Get(), moduleProps))
        return;
    MoviePlayer* player = new MoviePlayer();
    // Binding comes before the node stores the player, so Find does not return it yet while the
    // first key callbacks run.
    player->BindToAgent(agent);
    agent->mpNode->AddObjData(player, Symbol());
}

void MoviePlayer::CreateModuleProps(PropertySet& props)
{
    const String empty = String();
    const bool off = false;
    // The same value as the member's own default, so a player without properties is equally loud.
    const float scale = 2.0f;
    props.SetKeyValue<String>(kMovieNameKey, &empty, true);
    props.SetKeyValue<String>(kTextureNameKey, &empty, true);
    props.SetKeyValue<bool>(kLoopingKey, &off, true);
    props.SetKeyValue<bool>(kPlayingKey, &off, true);
    props.SetKeyValue<float>(kVolumeScaleKey, &scale, true);
}

MoviePlayer* MoviePlayer::Find(Agent* agent)
{
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<MoviePlayer>(Symbol()) : nullptr;
}

MoviePlayer* MoviePlayer::FindById(int32_t id)
{
    for (MoviePlayer* player = GetAll().GetHead(); player != nullptr; player = LinkedList<MoviePlayer, 0>::GetNext(player)) {
        // Only the low 16 bits of the argument count: 0x10005 finds the player with id 5. The
        // first match in the list wins.
        if (player->mId == (id & 0xFFFF))
            return player;
    }
    return nullptr;
}

// The callbacks carry this player as their owner, by which the destructor removes them again.
// Without properties the agent is still kept, and the setters can be called directly.
void MoviePlayer::BindToAgent(Ptr<Agent> agent)
{
    mpAgent = agent;
    PropertySet* props = agent ? agent->mhProps.Get() : nullptr;
    if (props == nullptr)
        return;
    props->AddKeyCallback(kMovieNameKey, new ModuleKeyCallback<MoviePlayer, String>(
                                             this, [](MoviePlayer& p, const String& v) { p.OnMovieNameChanged(v); }));
    props->AddKeyCallback(kTextureNameKey, new ModuleKeyCallback<MoviePlayer, String>(
                                               this, [](MoviePlayer& p, const String& v) { p.OnTextureNameChanged(v); }));
    props->AddKeyCallback(kLoopingKey, new ModuleKeyCallback<MoviePlayer, bool>(
                                           this, [](MoviePlayer& p, const bool& v) { p.SetLooping(v); }));
    props->AddKeyCallback(kPlayingKey, new ModuleKeyCallback<MoviePlayer, bool>(
                                           this, [](MoviePlayer& p, const bool& v) { p.SetPlaying(v); }));
    props->AddKeyCallback(kVolumeScaleKey, new ModuleKeyCallback<MoviePlayer, float>(
                                               this, [](MoviePlayer& p, const float& v) { p.SetVolumeScale(v); }));
    // Runs the callbacks just added, so the values already in the properties reach the player
    // without waiting for a change.
    props->CallKeyCallbacksOfOwner(this, true);
}

void MoviePlayer::OnMovieNameChanged(const String& newName)
{
    // The name is kept as given: a bare file name is qualified to a disk
    // path, which the file system would refuse to open as outside its folders.
    const String& name = newName;
    String qualified = newName;
    if (!name.empty()) {
        if (IsQualified(qualified)) {
            // The same name again neither restarts nor reopens the movie.
            if (name != mMovieName) {
                mMovieName = name;
                // The old decoder stays open until Update replaces it, which waits for the player
                // to be playing. HasFrame is false meanwhile.
                mbOpenPending = true;
                mbHasFrame = false;
            }
            return;
        }
        ConsoleLog(0) << "Failed to set movie \"" << ShownPath(newName) << "\".\n";
    }
    // An empty or refused name ends here. Clearing the stored name makes a later return to the
    // previous name count as a change.
    mbOpenPending = false;
    mbHasFrame = false;
    mMovieName = String();
    CloseMovie();
}

// The name is kept whether or not the agent's mesh has that texture: the
// same name again changes nothing.
void MoviePlayer::OnTextureNameChanged(const String& name)
{
    if (name == mTextureName)
        return;
    // Unlinks the old texture before the lookup, so it stops naming this player even when the new
    // name is not found.
    ReleaseTextureInstance();
    Node* node = mpAgent ? mpAgent->mpNode.Get() : nullptr;
    if (auto* mesh = node != nullptr ? node->GetObjData<RenderObject_Mesh>(Symbol()) : nullptr) {
        if (RenderObject_Mesh::TextureInstance* instance = mesh->FindTextureInstance(Symbol(name))) {
            // Both directions are set together: the instance leads the renderer to the player, and
            // the player needs the instance to undo the link.
            instance->mpMoviePlayer = this;
            mpTextureInstance = instance;
        }
    }
    mTextureName = name;
}

void MoviePlayer::ReleaseTextureInstance()
{
    // The back pointer is cleared only while it still names this player, since another player may
    // have claimed the texture in the meantime.
    if (mpTextureInstance != nullptr && mpTextureInstance->mpMoviePlayer == this)
        mpTextureInstance->mpMoviePlayer = nullptr;
    mpTextureInstance = nullptr;
}

void MoviePlayer::SetPlaying(bool playing)
{
    // The wish is recorded even without a movie; Update reads it to decide whether to open one.
    mbPlaying = playing;
    if (mpMovie != nullptr)
        mpMovie->Pause(!playing);
}

void MoviePlayer::CloseMovie()
{
    if (mpMovie == nullptr)
        return;
    mpMovie.reset();
    // The planes go with the decoder, which keeps the frame texture getters null while no movie is
    // open.
    ReleaseFrameTextures();
}

// Writing the key rather than the flag keeps the property truthful; its callback then calls
// SetPlaying. Only an agent without properties is set directly.
void MoviePlayer::SetAgentPlaying(bool playing)
{
    PropertySet* props = mpAgent ? mpAgent->mhProps.Get() : nullptr;
    if (props != nullptr)
        props->SetKeyValue<bool>(kPlayingKey, &playing, true);
    else
        SetPlaying(playing);
}

int32_t MoviePlayer::MovieVolume(float soundEffectVolume, float volumeScale)
{
    // A volume of 0.5 at scale 2 gives 32768, and 1 at scale 2 gives 65536, the cap. The limits
    // are tested as double because converting an out-of-range value to int32_t is undefined.
    const double v = std::trunc(static_cast<double>(soundEffectVolume) * volumeScale * 32768.0);
    if (!(v > 0.0)) // NaN too
        return 0;
    return v >= 65536.0 ? 65536 : static_cast<int32_t>(v);
}

void MoviePlayer::UpdateAll()
{
    for (MoviePlayer* player = GetAll().GetHead(); player != nullptr;) {
        // The successor is read first: Update can set a property key, and its callbacks may remove
        // this player.
        MoviePlayer* next = LinkedList<MoviePlayer, 0>::GetNext(player);
        player->Update();
        player = next;
    }
}

void MoviePlayer::PauseAll(bool pause)
{
    for (MoviePlayer* player = GetAll().GetHead(); player != nullptr; player = LinkedList<MoviePlayer, 0>::GetNext(player)) {
        // Lifting the pause resumes only the players that were meant to play, as mbPlaying is not
        // touched here.
        if (player->mpMovie != nullptr)
            player->mpMovie->Pause(pause || !player->mbPlaying);
    }
}

void MoviePlayer::AdvanceFrame()
{
    if (mbAdvanceFrame && mpMovie != nullptr)
        mpMovie->NextFrame();
}

void MoviePlayer::AdvanceAllFrames()
{
    for (MoviePlayer* player = GetAll().GetHead(); player != nullptr; player = LinkedList<MoviePlayer, 0>::GetNext(player))
        player->AdvanceFrame();
}

void MoviePlayer::ResetRenderState()
{
    Gfx::Device* device = RenderDevice::GetDevice();
    if (device == nullptr)
        return;
    device->SetPixelShader(nullptr);
    for (uint32_t stage = 0; stage < 4; ++stage)
        device->SetTexture(stage, nullptr);
    // The device calls above bypass the effects' caches. Left valid, these could make an effect
    // skip a binding it needs.
    Z4HlslEffect_D3D::InvalidateStageCaches();
}

void MoviePlayer::ReleaseFinishedMovies()
{
    for (MoviePlayer* player = GetAll().GetHead(); player != nullptr; player = LinkedList<MoviePlayer, 0>::GetNext(player)) {
        const MovieDecoder* movie = player->mpMovie.get();
        if (movie == nullptr || player->mbPlaying)
            continue;
        const int32_t frame = movie->GetCurrentFrame();
        // Of a movie with 100 frames, one stopped at frame 40 stays open to resume there. One at 0
        // is closed, as is one at 100 unless it loops.
        if (frame == 0 || (frame == movie->GetFrameCount() && !player->mbLooping)) {
            ConsoleLog(0) << "Releasing movie " << ShownPath(player->mMovieName) << "\n";
            player->CloseMovie();
            // Lets the same movie open again when playing is next set; its name has not changed,
            // so nothing else would ask for it.
            player->mbOpenPending = true;
        }
    }
}

void MoviePlayer::Update()
{
    mbAdvanceFrame = false;
    if (mbOpenPending && mbPlaying) {
        // Cleared before the attempt, so a movie that fails to open is not tried again each frame.
        mbOpenPending = false;
        CloseMovie();
        Hooks& hooks = GetHooks();
        std::unique_ptr<MovieSource> source = hooks.mpOpenMovie != nullptr ? hooks.mpOpenMovie(mMovieName) : nullptr;
        mpMovie = MovieDecoder::Open(std::move(source), hooks.mpSoundDevice != nullptr ? hooks.mpSoundDevice() : nullptr);
        if (mpMovie == nullptr) {
            ConsoleLog(0) << "Failed to open movie \"" << ShownPath(mMovieName) << "\".\n";
            SetAgentPlaying(false);
            return;
        }
        CreateFrameTextures();
        // The new decoder has not seen earlier SetPlaying calls, so the current state is passed on
        // to it.
        SetPlaying(mbPlaying);
    }
    if (mpMovie == nullptr)
        return;
    const float effects = GetHooks().mpSoundEffectVolume != nullptr ? GetHooks().mpSoundEffectVolume() : 1.0f;
    // Set on each update, so a change of either volume is heard without reopening the movie.
    mpMovie->SetVolume(MovieVolume(effects, mVolumeScale));
    DecodeFrame();
}

// One A8 texture per plane the movie has, texels kept for device resets.
void MoviePlayer::CreateFrameTextures()
{
    const MovieDecoder::FrameBuffersInfo& info = mpMovie->GetFrameBuffersInfo();
    auto make = [this](MovieDecoder::Plane plane, int32_t width, int32_t height) {
        mpFrameTextures[plane] = std::make_unique<Z4Texture>();
        mpFrameTextures[plane]->CreateAlphaOnly(uint32_t(width), uint32_t(height), nullptr, nullptr);
    };
    // The two colour planes have their own size, which need not be that of the Y and alpha planes.
    make(MovieDecoder::ePlaneY, info.mWidth, info.mHeight);
    make(MovieDecoder::ePlaneCR, info.mChromaWidth, info.mChromaHeight);
    make(MovieDecoder::ePlaneCB, info.mChromaWidth, info.mChromaHeight);
    if (info.mbHasAlpha)
        make(MovieDecoder::ePlaneA, info.mWidth, info.mHeight);
    else
        mpFrameTextures[MovieDecoder::ePlaneA].reset();
}

void MoviePlayer::LockFrameTextures(MovieDecoder::PlaneBuffer (&buffers)[MovieDecoder::ePlaneCount])
{
    for (int32_t i = 0; i < MovieDecoder::ePlaneCount; ++i) {
        // Cleared first, so a plane without a texture, such as alpha in a movie that has none,
        // reaches the decoder with a null pointer.
        buffers[i] = MovieDecoder::PlaneBuffer();
        if (mpFrameTextures[i] != nullptr)
            buffers[i].mpData = static_cast<uint8_t*>(mpFrameTextures[i]->LockLevel(&buffers[i].mPitch, 0));
    }
}

// Hands each written plane to its device texture.
void MoviePlayer::UnlockFrameTextures(MovieDecoder::PlaneBuffer (&buffers)[MovieDecoder::ePlaneCount])
{
    for (int32_t i = 0; i < MovieDecoder::ePlaneCount; ++i) {
        // Only planes whose lock gave memory are unlocked. The buffers are then emptied because
        // their pointers do not outlive the lock.
        if (buffers[i].mpData != nullptr && mpFrameTextures[i] != nullptr)
            mpFrameTextures[i]->UnlockLevel(0);
        buffers[i] = MovieDecoder::PlaneBuffer();
    }
}

void MoviePlayer::ReleaseFrameTextures()
{
    for (std::unique_ptr<Z4Texture>& texture : mpFrameTextures)
        texture.reset();
}

void MoviePlayer::DecodeFrame()
{
    // A true result means that the next frame is not due, and the textures keep showing the last
    // one.
    if (mpMovie->Wait())
        return;
    MovieDecoder::PlaneBuffer buffers[MovieDecoder::ePlaneCount];
    LockFrameTextures(buffers);
    mpMovie->DoFrame(buffers);
    // Catches up when decoding is late: the frames to be skipped are still decoded, each over the
    // last, under one lock.
    while (mpMovie->ShouldSkip()) {
        mpMovie->NextFrame();
        if (mpMovie->HasReadError()) {
            // The early exit must unlock too, or the textures would remain locked into the next
            // frame.
            UnlockFrameTextures(buffers);
            return;
        }
        mpMovie->DoFrame(buffers);
    }
    UnlockFrameTextures(buffers);
    // Tested before NextFrame moves the position on. At frame 100 of 100, a movie that does not
    // loop stops playing here.
    if (mpMovie->GetCurrentFrame() == mpMovie->GetFrameCount() && !mbLooping)
        SetAgentPlaying(false);
    if (mpMovie == nullptr) // closed by a callback of the key
        return;
    mpMovie->NextFrame();
    // Set only once a frame has been through the textures, so HasFrame does not announce empty
    // planes.
    if (!mpMovie->HasReadError())
        mbHasFrame = true;
}

META_DEFINE_BUILDER(MoviePlayer)
{
    description.mpVTable = MetaObjectFunctions<MoviePlayer>::Table();
}
