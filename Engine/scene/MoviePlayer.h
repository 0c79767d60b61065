// MoviePlayer: the agent module that plays a movie. Five keys of
// "module_movieplayer.prop" drive it (the movie's name, the texture that
// shows it, looping, playing and the volume scale); once per frame it
// decodes the due frame into its frame textures, one lockable A8 texture per
// plane, which the renderer's movie effect reads (Y, cR, cB and, for movies
// with alpha, A). The textures keep their texels, so a device reset makes
// them again as they were. The movie's sound plays through the sound device
// at the sound-effect volume times the volume scale. Main thread only.
#pragma once

#include "anim/PlaybackController.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"
#include "platform/movie/MovieDecoder.h"
#include "render/Z4Texture.h"
#include "scene/RenderObject_Mesh.h"

#include <cstdint>
#include <memory>

class Agent;

class MoviePlayer : public ListNode<MoviePlayer, 0> {
public:
    // What the player needs from the file system and the sound system.
    struct Hooks {
        // Whether the name can be opened as a movie (it names a folder or a
        // top-level directory claims it); may qualify the name. Null: every
        // name that holds '\\' qualifies.
        bool (*mpIsQualifiedPathName)(String& name) = nullptr;
        // The movie's bytes, or null when it cannot be opened.
        std::unique_ptr<MovieSource> (*mpOpenMovie)(const String& name) = nullptr;
        // The sound-effect group's volume (0 .. 1). Null: 1.
        float (*mpSoundEffectVolume)() = nullptr;
        // The device the movies' sound plays on. Null, or a null device:
        // movies play silent.
        SoundDevice* (*mpSoundDevice)() = nullptr;
    };
    static Hooks& GetHooks();

    static const char* const kModuleFileName; // "module_movieplayer.prop"

    MoviePlayer();
    ~MoviePlayer();
    // A copy takes the settings and the agent; its movie opens anew.
    MoviePlayer(const MoviePlayer& other);
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    static LinkedList<MoviePlayer, 0>& GetAll();
    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    static void CreateModuleProps(PropertySet& props);
    static MoviePlayer* Find(Agent* agent);
    static MoviePlayer* FindById(int32_t id);

    static void UpdateAll();
    static void PauseAll(bool pause);
    // Steps the movie of a player whose frame-advance request is set; Update
    // clears the request every frame and nothing in the engine sets it.
    void AdvanceFrame();
    static void AdvanceAllFrames();
    // Unbinds the pixel shader and the textures of stages 0 to 3, and tells
    // the effects their bindings are gone.
    static void ResetRenderState();
    static void ReleaseFinishedMovies();
    // The volume handed to the movie: sound-effect volume x scale x 32768,
    // clamped to 0 .. 65536.
    static int32_t MovieVolume(float soundEffectVolume, float volumeScale);

    void BindToAgent(Ptr<Agent> agent);
    void OnMovieNameChanged(const String& name);
    void OnTextureNameChanged(const String& name);
    void SetLooping(bool looping) { mbLooping = looping; }
    void SetPlaying(bool playing);
    void SetVolumeScale(float scale) { mVolumeScale = scale; }
    // The controller of the chore that last drove the movie keys; held only.
    void SetController(Ptr<PlaybackController> controller) { mpController = controller; }
    PlaybackController* GetController() const { return mpController.Get(); }
    void Update();
    void CloseMovie();

    int32_t GetId() const { return mId; }
    const String& GetMovieName() const { return mMovieName; }
    const String& GetTextureName() const { return mTextureName; }
    bool IsPlaying() const { return mbPlaying && mpMovie != nullptr; }
    bool IsOpen() const { return mpMovie != nullptr; }
    bool IsOpenPending() const { return mbOpenPending; }
    bool HasFrame() const { return mpMovie != nullptr && mbHasFrame; }
    // The agent's mesh texture that shows the movie (its back pointer names
    // this player), or null; a texture that goes forgets the player first.
    RenderObject_Mesh::TextureInstance* GetTextureInstance() const { return mpTextureInstance; }
    void ForgetTextureInstance() { mpTextureInstance = nullptr; }
    const MovieDecoder* GetMovie() const { return mpMovie.get(); }

    // The renderer's planes: null without an open movie (A: also for a
    // movie without alpha).
    Z4Texture* GetFrameTexture(MovieDecoder::Plane plane) const { return mpFrameTextures[plane].get(); }
    Z4Texture* GetFrameTextureY() const { return GetFrameTexture(MovieDecoder::ePlaneY); }
    Z4Texture* GetFrameTextureCR() const { return GetFrameTexture(MovieDecoder::ePlaneCR); }
    Z4Texture* GetFrameTextureCB() const { return GetFrameTexture(MovieDecoder::ePlaneCB); }
    Z4Texture* GetFrameTextureA() const { return GetFrameTexture(MovieDecoder::ePlaneA); }

    Ptr<Agent> mpAgent;
    Ptr<PlaybackController> mpController;

private:
    void DecodeFrame();
    void CreateFrameTextures();
    void LockFrameTextures(MovieDecoder::PlaneBuffer (&buffers)[MovieDecoder::ePlaneCount]);
    void UnlockFrameTextures(MovieDecoder::PlaneBuffer (&buffers)[MovieDecoder::ePlaneCount]);
    void ReleaseFrameTextures();
    void SetAgentPlaying(bool playing);
    void ReleaseTextureInstance();

    int32_t mId = 0;
    String mMovieName;
    String mTextureName;
    std::unique_ptr<MovieDecoder> mpMovie;
    std::unique_ptr<Z4Texture> mpFrameTextures[MovieDecoder::ePlaneCount];
    bool mbHasFrame = false;
    bool mbLooping = false;
    bool mbPlaying = false;
    bool mbOpenPending = false;
    bool mbAdvanceFrame = false;
    float mVolumeScale = 2.0f;
    RenderObject_Mesh::TextureInstance* mpTextureInstance = nullptr;
};

META_CLASS_NAME(MoviePlayer);
META_DECLARE_BUILDER(MoviePlayer);
