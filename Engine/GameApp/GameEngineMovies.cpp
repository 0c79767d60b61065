// The movie players' ties to the engine: the per-frame update, the cache's
// release of finished movies, suspension, movie files read through the file
// system, and the sound system's device and sound-effect volume.
#include "GameApp/GameEngineMovies.h"

#include "GameApp/EngineHooks.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "meta/ObjCacheMgr.h"
#include "scene/MoviePlayer.h"
#include "sound/SoundSystem.h"

namespace {

// A movie's bytes from an open engine file, closed with the source.
class EngineFileSource : public MovieSource {
public:
    explicit EngineFileSource(FileInterface* file) : mpFile(file) {}
    ~EngineFileSource() override
    {
        if (FileSysBase* fileSys = FileSysBase::Get())
            fileSys->CloseFile(mpFile);
    }
    int64_t Read(void* buffer, int64_t count) override { return mpFile->Read(buffer, count); }
    int64_t Seek(int64_t offset, int origin) override { return mpFile->Seek(offset, origin); }
    int64_t GetSize() override { return mpFile->GetSize(); }

private:
    FileInterface* mpFile;
};

bool IsQualifiedPathName(String& name)
{
    FileSysBase* fileSys = FileSysBase::Get();
    return fileSys != nullptr && fileSys->IsQualifiedPathName(name);
}

std::unique_ptr<MovieSource> OpenMovie(const String& name)
{
    FileSysBase* fileSys = FileSysBase::Get();
    FileInterface* file = fileSys != nullptr ? fileSys->OpenFile(name, FileInterface::eModeRead, 0) : nullptr;
    if (file == nullptr)
        return nullptr;
    return std::make_unique<EngineFileSource>(file);
}

} // namespace

void InstallMovieHooks()
{
    EngineHooks& hooks = EngineHooks::Get();
    if (hooks.mpMoviePlayerUpdate == nullptr)
        hooks.mpMoviePlayerUpdate = &MoviePlayer::UpdateAll;
    if (ObjCacheMgr::GetHooks().mpReleaseIdleMovies == nullptr)
        ObjCacheMgr::GetHooks().mpReleaseIdleMovies = &MoviePlayer::ReleaseFinishedMovies;
    // Suspension pauses every movie; resuming lets each follow its key again.
    if (hooks.mpPauseMedia == nullptr && hooks.mpResumeMedia == nullptr) {
        hooks.mpPauseMedia = [] { MoviePlayer::PauseAll(true); };
        hooks.mpResumeMedia = [] { MoviePlayer::PauseAll(false); };
    }
    MoviePlayer::Hooks& movies = MoviePlayer::GetHooks();
    movies.mpIsQualifiedPathName = &IsQualifiedPathName;
    movies.mpOpenMovie = &OpenMovie;
    movies.mpSoundDevice = [] { return SoundSystem::IsInitialized() ? SoundSystem::GetDevice() : nullptr; };
    movies.mpSoundEffectVolume = [] { return SoundSystem::GetGroupVolumeProduct(eSoundGroupSfx); };
}
