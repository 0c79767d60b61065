// Ogg Vorbis through libvorbisfile, reading through our byte source so that
// a stream starting inside a larger file (at the file offset) is seekable.
#include "platform/sound/SoundDecoder.h"
#include "platform/sound/VorbisSetupCheck.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>

namespace {

// What libvorbisfile keeps for one open stream (its own buffers and the
// decoder's tables), counted toward the layer's memory use.
constexpr size_t kVorbisDecoderBytes = 96 * 1024;

size_t ReadCallback(void* buffer, size_t size, size_t count, void* user)
{
    auto* source = static_cast<SoundByteSource*>(user);
    uint64_t bytes = uint64_t(size) * count;
    if (size == 0 || bytes > 0x7FFFFFFF)
        return 0;
    return source->Read(buffer, static_cast<uint32_t>(bytes)) / size;
}

int SeekCallback(void* user, ogg_int64_t offset, int whence)
{
    auto* source = static_cast<SoundByteSource*>(user);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->Tell() : source->GetSize();
    int64_t target = base + offset;
    if (target < 0 || target > int64_t(source->GetSize()))
        return -1;
    return source->Seek(static_cast<uint32_t>(target)) ? 0 : -1;
}

uint32_t SourcePosition(ogg_int64_t offset)
{
    return static_cast<uint32_t>(std::clamp<ogg_int64_t>(offset, 0, 0xFFFFFFFF));
}

long TellCallback(void* user) { return static_cast<long>(static_cast<SoundByteSource*>(user)->Tell()); }

class OggVorbisDecoder : public SoundDecoder {
public:
    explicit OggVorbisDecoder(std::unique_ptr<SoundByteSource> source) : mpSource(std::move(source)) {}
    ~OggVorbisDecoder() override
    {
        if (mbOpen)
            ov_clear(&mFile);
    }

    bool Open(std::string& error)
    {
        ov_callbacks callbacks = {ReadCallback, SeekCallback, nullptr, TellCallback};
        mpSource->Seek(0);
        // The library keeps what it read of a chained stream whose later link
        // it fails to open: such streams do not reach it.
        if (!CheckVorbisChain(*mpSource, error))
            return false;
        int result = ov_open_callbacks(mpSource.get(), &mFile, nullptr, 0, callbacks);
        if (result < 0) {
            error = "not an Ogg Vorbis stream (" + std::to_string(result) + ")";
            return false;
        }
        mbOpen = true;
        // The library builds a link's codebooks only when it first decodes
        // from it: walk each link's setup header where the library found it.
        for (int link = 0; link < mFile.links; ++link)
            if (!CheckVorbisSetupHeader(*mpSource, SourcePosition(mFile.offsets[link]),
                                        uint32_t(mFile.serialnos[link]), error))
                return false;
        const vorbis_info* info = ov_info(&mFile, -1);
        ogg_int64_t total = ov_pcm_total(&mFile, -1);
        if (!info || info->channels < 1 || info->channels > kSoundMaxChannels) {
            error = std::to_string(info ? info->channels : 0) + " channels";
            return false;
        }
        if (info->rate < 1 || info->rate > kSoundMaxFrequency) {
            error = std::to_string(info->rate) + " samples per second";
            return false;
        }
        if (total <= 0) {
            error = "no samples";
            return false;
        }
        mFormat.mChannels = info->channels;
        mFormat.mFrequency = static_cast<int32_t>(info->rate);
        mFormat.mFrames = static_cast<uint64_t>(total);
        return true;
    }

    uint32_t ReadFrames(int16_t* out, uint32_t frames) override
    {
        const uint32_t frameBytes = static_cast<uint32_t>(mFormat.mChannels) * 2;
        uint32_t done = 0;
        int holes = 0;
        while (done < frames) {
            int section = 0;
            uint32_t wantBytes = std::min<uint32_t>((frames - done) * frameBytes, 0x10000);
            long got = ov_read(&mFile, reinterpret_cast<char*>(out + size_t(done) * mFormat.mChannels),
                               static_cast<int>(wantBytes), 0, 2, 1, &section);
            if (got == OV_HOLE && ++holes < 16)
                continue; // a gap in the data: go on after it
            if (got <= 0)
                break;
            // A chained stream may change its layout: stop where it does.
            const vorbis_info* info = ov_info(&mFile, section);
            if (!info || info->channels != mFormat.mChannels)
                break;
            done += static_cast<uint32_t>(got) / frameBytes;
        }
        return done;
    }

    bool SeekFrame(uint64_t frame) override
    {
        if (frame > mFormat.mFrames)
            return false;
        // Already there (a channel starting at the top): the library's seek
        // would read pages and decode its way back in, a millisecond a start.
        if (ov_pcm_tell(&mFile) == static_cast<ogg_int64_t>(frame))
            return true;
        return ov_pcm_seek(&mFile, static_cast<ogg_int64_t>(frame)) == 0;
    }

    size_t GetMemoryUse() const override { return sizeof(*this) + kVorbisDecoderBytes; }

private:
    std::unique_ptr<SoundByteSource> mpSource;
    OggVorbis_File mFile{};
    bool mbOpen = false;
};

} // namespace

std::unique_ptr<SoundDecoder> OpenOggVorbisDecoder(std::unique_ptr<SoundByteSource> source, std::string& error)
{
    auto decoder = std::make_unique<OggVorbisDecoder>(std::move(source));
    if (!decoder->Open(error))
        return nullptr;
    return decoder;
}
