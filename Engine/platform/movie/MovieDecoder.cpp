/*
 * Plays a movie through FFmpeg: pictures are decoded into the caller's YCbCr planes, and sound is
 * decoded into 16-bit frames for a sound device or a direct reader. One byte source is shared by
 * two demuxers, one for pictures and one for sound, so each stream advances at its own pace. Open
 * checks the movie, counts its frames and starts the clock. The caller then asks Wait until the
 * current frame is due, calls DoFrame to get it, and NextFrame to move on; after the last frame
 * the movie starts over. Timing follows the system tick counter, not the sound.
 */
#include "platform/movie/MovieDecoder.h"

#include "platform/os/OsTime.h"
#include "platform/sound/SoundDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

constexpr int kIoBufferSize = 32 * 1024;
// Larger pictures are refused: no frame texture can hold them, and a movie's
// header alone must not make the decoder take hundreds of megabytes.
constexpr int kMaxPictureSide = 4096;
// Both bounds apply: at the full width of 4096 a picture may be at most 1000 rows high.
constexpr int64_t kMaxPicturePixels = 2560 * 1600;
// No single block the library takes may exceed this: sizes read from a
// damaged container (index tables, packets) otherwise ask for gigabytes.
// The largest picture's planes fit many times over.
constexpr size_t kMaxLibraryBlock = 48 * 1024 * 1024;
// The containers a game's movies come in; FFmpeg's other demuxers are not
// offered outside bytes.
constexpr const char* kContainers = "bink,avi,matroska,webm,mov,mp4";
// Sound beyond this many channels is taken for damage, not downmixed.
constexpr int kMaxAudioChannels = 8;
// About a day of sound at the highest rate: a longer length is damage.
constexpr uint64_t kMaxAudioFrames = uint64_t(1) << 35;

// The movie's bytes, read by two demuxers (picture and sound) that each keep
// their own position; the source is moved only when the reader changes.
struct SharedSource {
    std::unique_ptr<MovieSource> mpSource;
    int64_t mPosition = 0; // where the source stands; -1 unknown
};

// The decoder's next frame of the stream: packets of other streams are
// passed over, the end of the packets flushes the decoder. False at the end
// or on damage.
bool ReceiveFrame(AVFormatContext* format, AVCodecContext* codec, AVPacket* packet, int stream, AVFrame* frame,
                  bool& flushed)
{
    // The decoder is asked for a frame before it is fed, as one packet may yield several frames or
    // none.
    for (;;) {
        const int received = avcodec_receive_frame(codec, frame);
        if (received == 0)
            return true;
        if (received != AVERROR(EAGAIN) || flushed)
            return false;
        // A read error is treated like the end of the file. The null packet tells the decoder to
        // give out the frames it still holds, and the flag keeps that from being sent twice.
        if (av_read_frame(format, packet) < 0) {
            flushed = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (packet->stream_index != stream) {
            av_packet_unref(packet);
            continue;
        }
        // The decoder keeps its own reference to the data, so the packet is released whether or
        // not it was accepted.
        const int sent = avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        if (sent < 0 && sent != AVERROR(EAGAIN))
            return false;
    }
}

// One demuxer over the shared source, refused every other file.
struct Demuxer {
    // Not owned: the shared source must outlive the demuxer and stay at its address.
    SharedSource* mpShared = nullptr;
    // Where this demuxer believes it stands, whatever the other one has done to the source.
    int64_t mPosition = 0;
    AVIOContext* mpIo = nullptr;
    AVFormatContext* mpFormat = nullptr;

    Demuxer() = default;
    // The I/O context holds a pointer to this object, so a copy would leave it pointing at the
    // wrong one.
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    // The format is closed before the I/O context it reads through. The buffer is freed through
    // the context's own pointer, because the library may have replaced the one handed over in
    // Open.
    ~Demuxer()
    {
        avformat_close_input(&mpFormat);
        if (mpIo != nullptr) {
            av_freep(&mpIo->buffer);
            avio_context_free(&mpIo);
        }
    }

    static int ReadBytes(void* opaque, uint8_t* buffer, int size)
    {
        auto& self = *static_cast<Demuxer*>(opaque);
        SharedSource& shared = *self.mpShared;
        // Only when the other demuxer has moved the source is a seek needed. If the sound reader
        // left it at 9000 and this one stands at 4000, the source goes back to 4000 first.
        if (shared.mPosition != self.mPosition) {
            shared.mPosition = shared.mpSource->Seek(self.mPosition, 0);
            if (shared.mPosition != self.mPosition)
                return AVERROR(EIO);
        }
        const int64_t n = shared.mpSource->Read(buffer, size);
        if (n < 0) {
            // After a failed read the source's place is not known; -1 matches no demuxer's
            // position, so the next read seeks.
            shared.mPosition = -1;
            return AVERROR(EIO);
        }
        shared.mPosition += n;
        self.mPosition = shared.mPosition;
        // The library expects the end of the file as its own code, not as a count of 0.
        return n == 0 ? AVERROR_EOF : static_cast<int>(n);
    }

    static int64_t SeekBytes(void* opaque, int64_t offset, int whence)
    {
        auto& self = *static_cast<Demuxer*>(opaque);
        MovieSource& source = *self.mpShared->mpSource;
        // A question about the size, which must not move either position.
        if (whence & AVSEEK_SIZE)
            return source.GetSize();
        const int origin = whence & ~AVSEEK_FORCE;
        // A relative move is made absolute from this demuxer's own position, since the source may
        // stand where the other demuxer left it.
        if (origin == SEEK_CUR) {
            if (offset > 0 && self.mPosition > INT64_MAX - offset)
                return AVERROR(EIO);
            offset += self.mPosition;
        }
        const int64_t position = source.Seek(offset, origin == SEEK_END ? 2 : 0);
        // A failed seek leaves a negative value here, which forces the next read to seek, while
        // the demuxer's own position stays as it was.
        self.mpShared->mPosition = position;
        if (position < 0)
            return AVERROR(EIO);
        self.mPosition = position;
        return position;
    }

    // A movie may name other files or addresses (playlists, references):
    // nothing but the movie's own bytes is ever opened.
    static int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
    {
        return AVERROR(EPERM);
    }

    bool Open(SharedSource& shared)
    {
        mpShared = &shared;
        auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
        if (ioBuffer == nullptr)
            return false;
        // From here on the buffer belongs to the I/O context and is freed by the destructor; only
        // when this call fails is it freed by hand.
        mpIo = avio_alloc_context(ioBuffer, kIoBufferSize, 0, this, &ReadBytes, nullptr, &SeekBytes);
        if (mpIo == nullptr) {
            av_free(ioBuffer);
            return false;
        }
        AVFormatContext* format = avformat_alloc_context();
        if (format == nullptr)
            return false;
        format->pb = mpIo;
        // Tells the library that the I/O context is the caller's, so closing the format does not
        // close it too.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->io_open = &RefuseOpen;
        format->format_whitelist = av_strdup(kContainers);
        if (format->format_whitelist == nullptr) {
            avformat_free_context(format);
            return false;
        }
        // On failure the context is freed here.
        if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0)
            return false;
        // Stored only after opening succeeded, so the destructor never closes a context the
        // library has already freed.
        mpFormat = format;
        return avformat_find_stream_info(format, nullptr) >= 0;
    }
};

// The movie's sound: its own demuxer, decoder and converter to 16-bit
// interleaved frames, mono or stereo at the stream's rate.
struct AudioReader {
    // Outlives the codec and converter, which the destructor body releases before members are
    // destroyed.
    Demuxer mDemuxer;
    AVCodecContext* mpCodec = nullptr;
    AVFrame* mpFrame = nullptr;
    AVPacket* mpPacket = nullptr;
    SwrContext* mpConvert = nullptr;
    int mStream = -1;
    MovieDecoder::AudioFormat mFormat;
    // The input the converter was set up for: frames that differ end the sound.
    AVSampleFormat mInputFormat = AV_SAMPLE_FMT_NONE;
    int mInputRate = 0;
    AVChannelLayout mInputLayout{};

    std::vector<int16_t> mPending; // converted frames not yet handed out
    size_t mPendingAt = 0;         // in samples
    bool mbFlushed = false;
    bool mbEnded = false;

    // These release calls accept null, so a reader whose Open stopped halfway is cleaned up in the
    // same way.
    ~AudioReader()
    {
        swr_free(&mpConvert);
        av_channel_layout_uninit(&mInputLayout);
        av_packet_free(&mpPacket);
        av_frame_free(&mpFrame);
        avcodec_free_context(&mpCodec);
    }

    // Builds the converter anew from the stored input description, which also throws away samples
    // the old one held back. The rate is the stream's; only the sample format and the channel
    // count may change.
    bool SetUpConverter()
    {
        swr_free(&mpConvert);
        AVChannelLayout output{};
        av_channel_layout_default(&output, mFormat.mChannels);
        const int made = swr_alloc_set_opts2(&mpConvert, &output, AV_SAMPLE_FMT_S16, mFormat.mFrequency,
                                             &mInputLayout, mInputFormat, mInputRate, 0, nullptr);
        av_channel_layout_uninit(&output);
        return made >= 0 && mpConvert != nullptr && swr_init(mpConvert) >= 0;
    }

    // Steps from the demuxer to the converter, stopping at the first failure; what was made until
    // then is freed by the destructor. The fallback length is used when neither stream nor
    // container states one.
    bool Open(SharedSource& shared, double fallbackSeconds)
    {
        if (!mDemuxer.Open(shared))
            return false;
        AVFormatContext* format = mDemuxer.mpFormat;
        const AVCodec* codec = nullptr;
        mStream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (mStream < 0 || codec == nullptr)
            return false;
        // Only the sound's packets are wanted from this demuxer.
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (int(i) != mStream)
                format->streams[i]->discard = AVDISCARD_ALL;
        const AVStream* stream = format->streams[mStream];
        const AVCodecParameters* parameters = stream->codecpar;
        const int channels = parameters->ch_layout.nb_channels;
        // Checked before the decoder is created, so damaged headers do not reach it.
        if (channels < 1 || channels > kMaxAudioChannels || parameters->sample_rate < 1 ||
            parameters->sample_rate > kSoundMaxFrequency)
            return false;
        mpCodec = avcodec_alloc_context3(codec);
        if (mpCodec == nullptr || avcodec_parameters_to_context(mpCodec, parameters) < 0)
            return false;
        mpCodec->thread_count = 1;
        if (avcodec_open2(mpCodec, codec, nullptr) < 0)
            return false;
        mpFrame = av_frame_alloc();
        mpPacket = av_packet_alloc();
        if (mpFrame == nullptr || mpPacket == nullptr)
            return false;

        // Mono stays mono; everything from 2 to 8 channels comes out as stereo.
        mFormat.mChannels = channels == 1 ? 1 : 2;
        mFormat.mFrequency = parameters->sample_rate;
        // The stream's own length comes first, then the container's, then the picture's. A
        // duration of 90000 in units of 1/1000 second is 90 seconds, or 3969000 frames at 44100
        // Hz.
        double seconds = 0.0;
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            seconds = double(stream->duration) * av_q2d(stream->time_base);
        else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            seconds = double(format->duration) / AV_TIME_BASE;
        else
            seconds = fallbackSeconds;
        const double frames = seconds * mFormat.mFrequency;
        // Written as a negated comparison so that a length that is not a number is refused too.
        if (!(frames >= 1.0) || frames > double(kMaxAudioFrames))
            return false;
        mFormat.mFrames = static_cast<uint64_t>(frames + 0.5);

        // The converter takes what the decoder says it gives; a decoder that
        // does not say yet is set up from its first frame.
        mInputFormat = mpCodec->sample_fmt;
        mInputRate = mpCodec->sample_rate;
        if (av_channel_layout_copy(&mInputLayout, &mpCodec->ch_layout) < 0)
            return false;
        return mInputFormat == AV_SAMPLE_FMT_NONE || SetUpConverter();
    }

    // The next decoded frame into mPending; false at the end or on damage.
    bool DecodeNext()
    {
        // Convert runs only when a frame was received, and it releases that frame.
        return ReceiveFrame(mDemuxer.mpFormat, mpCodec, mpPacket, mStream, mpFrame, mbFlushed) && Convert();
    }

    bool Convert()
    {
        const bool sameInput = mpFrame->format == mInputFormat && mpFrame->sample_rate == mInputRate &&
                               av_channel_layout_compare(&mpFrame->ch_layout, &mInputLayout) == 0;
        if (!sameInput) {
            // Only a converter not yet set up takes the frame's input; a
            // change inside the stream would make it read the frame wrongly.
            if (mpConvert != nullptr || mpFrame->sample_rate < 1 ||
                mpFrame->ch_layout.nb_channels != mInputLayout.nb_channels)
                return false;
            mInputFormat = static_cast<AVSampleFormat>(mpFrame->format);
            mInputRate = mpFrame->sample_rate;
            av_channel_layout_uninit(&mInputLayout);
            if (av_channel_layout_copy(&mInputLayout, &mpFrame->ch_layout) < 0 || !SetUpConverter())
                return false;
        }
        // An upper bound that includes samples the converter may still hold; the vector is cut to
        // the true count after the conversion.
        const int room = swr_get_out_samples(mpConvert, mpFrame->nb_samples);
        if (room < 0)
            return false;
        mPending.resize(size_t(room) * size_t(mFormat.mChannels));
        uint8_t* out = reinterpret_cast<uint8_t*>(mPending.data());
        const int made = swr_convert(mpConvert, &out, room, const_cast<const uint8_t**>(mpFrame->extended_data),
                                     mpFrame->nb_samples);
        av_frame_unref(mpFrame);
        if (made < 0)
            return false;
        mPending.resize(size_t(made) * size_t(mFormat.mChannels));
        mPendingAt = 0;
        return true;
    }

    // Fills the buffer from as many decoded frames as it takes and returns fewer frames than asked
    // only at the end or on damage. That end is remembered, and later calls return 0 until Rewind.
    uint32_t Read(int16_t* out, uint32_t frames)
    {
        const size_t channels = size_t(mFormat.mChannels);
        uint32_t written = 0;
        while (written < frames && !mbEnded) {
            if (mPendingAt >= mPending.size()) {
                mPending.clear();
                mPendingAt = 0;
                if (!DecodeNext()) {
                    mbEnded = true;
                    break;
                }
                // Goes round again instead of copying at once, since a conversion may have
                // produced no samples.
                continue;
            }
            // With 1000 frames wanted and 300 pending, 300 are copied and the loop decodes more.
            // Positions in mPending count samples, so they are divided by the channels here.
            const size_t take = std::min<size_t>(frames - written, (mPending.size() - mPendingAt) / channels);
            // The factor 2 is the size of a 16-bit sample in bytes.
            std::memcpy(out + size_t(written) * channels, mPending.data() + mPendingAt, take * channels * 2);
            mPendingAt += take * channels;
            written += uint32_t(take);
        }
        return written;
    }

    bool Rewind()
    {
        const AVStream* stream = mDemuxer.mpFormat->streams[mStream];
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        // Containers that cannot seek by time are tried again from byte 0.
        if (av_seek_frame(mDemuxer.mpFormat, mStream, start, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(mDemuxer.mpFormat, -1, 0, AVSEEK_FLAG_BYTE) < 0)
            return false;
        // The decoder must forget its old state; once told that the packets ended, it takes no new
        // ones until it is flushed.
        avcodec_flush_buffers(mpCodec);
        mPending.clear();
        mPendingAt = 0;
        mbFlushed = false;
        mbEnded = false;
        // What the converter holds back belongs to the old position.
        return mpConvert == nullptr || SetUpConverter();
    }

    // Frames from the start are decoded again and dropped: the sound is
    // moved only to its start in play, so this stays cheap.
    bool Seek(uint64_t frame)
    {
        if (!Rewind())
            return false;
        // Holds 4096 frames at a time, so moving to frame 10000 reads 4096, 4096 and 1808.
        std::vector<int16_t> scratch(size_t(4096) * size_t(mFormat.mChannels));
        while (frame > 0) {
            const uint32_t want = uint32_t(std::min<uint64_t>(frame, 4096));
            const uint32_t got = Read(scratch.data(), want);
            // The sound ended before the wanted frame. The reader is then left at the end, not
            // where it was.
            if (got == 0)
                return false;
            frame -= got;
        }
        return true;
    }
};

} // namespace

// Returns what is left when fewer bytes remain than asked for, and 0 at the end or for a count
// that is not positive.
int64_t MovieMemorySource::Read(void* buffer, int64_t count)
{
    if (count <= 0 || mPosition >= mSize)
        return 0;
    const size_t n = std::min(static_cast<size_t>(count), mSize - mPosition);
    std::memcpy(buffer, mpData + mPosition, n);
    mPosition += n;
    return static_cast<int64_t>(n);
}

// Origins 0, 1 and 2 are start, present position and end. With 100 bytes, offset -10 from the end
// gives 90, offset 150 from the start stops at 100, and a place before the start gives -1 without
// moving.
int64_t MovieMemorySource::Seek(int64_t offset, int origin)
{
    int64_t base = 0;
    if (origin == 1)
        base = static_cast<int64_t>(mPosition);
    else if (origin == 2)
        base = static_cast<int64_t>(mSize);
    else if (origin != 0)
        return -1;
    // The first test keeps the sum in the second from overflowing; a negative offset cannot
    // overflow, as the base is never below 0.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return -1;
    mPosition = static_cast<size_t>(std::min<int64_t>(base + offset, static_cast<int64_t>(mSize)));
    return static_cast<int64_t>(mPosition);
}

// The decoder's whole state. Both demuxers point at mSource and the sound callbacks at the Impl
// itself, so it must stay at one address while they live. Frames are numbered from 1.
struct MovieDecoder::Impl {
    SharedSource mSource;
    Demuxer mDemuxer;
    AVFormatContext* mpFormat = nullptr; // the demuxer's
    AVCodecContext* mpCodec = nullptr;
    AVFrame* mpFrame = nullptr;
    AVPacket* mpPacket = nullptr;
    SwsContext* mpScale = nullptr;
    int mStream = -1;

    FrameBuffersInfo mInfo;
    int32_t mFrameCount = 0;
    int32_t mCurrentFrame = 1;
    int32_t mDecodedFrame = 0; // the frame mpFrame holds; 0 for none
    bool mbFlushed = false;    // the decoder was told the packets ended
    bool mbReadError = false;
    int32_t mRateNumerator = 30;
    int32_t mRateDenominator = 1;

    // Kept as a fraction: a rate of 30 on a clock of 1000000 ticks a second gives 33333.33, and
    // rounding it would let long movies drift.
    double mTicksPerFrame = 0.0;
    double mStartTicks = 0.0; // when frame 1 is due
    bool mbPaused = false;
    uint64_t mPausedAt = 0;
    // 32768 is the volume as recorded, a factor of 1.0; the largest, 65536, doubles it.
    int32_t mVolume = 32768;

    std::unique_ptr<AudioReader> mpAudio;
    AudioFormat mNoAudio;
    SoundDevice* mpSound = nullptr;
    SoundClip* mpSoundClip = nullptr;
    SoundChannel mSoundChannel;

    ~Impl()
    {
        // The sound goes before the reader its clip reads from.
        mSoundChannel.Stop();
        // The clip is released only while the device still knows it.
        if (mpSound != nullptr && mpSound->HasClip(mpSoundClip))
            mpSoundClip->Release();
        mpAudio.reset();
        sws_freeContext(mpScale);
        av_packet_free(&mpPacket);
        av_frame_free(&mpFrame);
        avcodec_free_context(&mpCodec);
    }

    // The device's callbacks get the Impl as user data and use mpAudio unchecked, so the reader
    // must exist for as long as the clip does.
    static uint32_t ReadSound(int16_t* out, uint32_t frames, void* user)
    {
        return static_cast<Impl*>(user)->mpAudio->Read(out, frames);
    }
    static bool SeekSound(uint64_t frame, void* user) { return static_cast<Impl*>(user)->mpAudio->Seek(frame); }

    float SoundVolume() const { return static_cast<float>(mVolume) / 32768.0f; }

    // Plays the sound from its start, paused as the movie is.
    void StartSound()
    {
        // The old channel is stopped and forgotten first, so when no new one can be started the
        // later volume and pause calls do not reach the old sound.
        mSoundChannel.Stop();
        mSoundChannel = SoundChannel();
        if (mpSound == nullptr || !mpSound->HasClip(mpSoundClip) ||
            mpSound->PlayClip(mpSoundClip, true, &mSoundChannel) != eSoundOk)
            return;
        mSoundChannel.SetVolume(SoundVolume());
        mSoundChannel.SetPaused(mbPaused);
    }

    // The reader is opened also without a device: the sound can be read.
    void OpenSound(SoundDevice* sound)
    {
        // The picture's length, for sound that states none: 300 frames at 30 a second make 10
        // seconds.
        const double seconds = mFrameCount * mTicksPerFrame / static_cast<double>(OS::GetTickFrequency());
        auto audio = std::make_unique<AudioReader>();
        if (!audio->Open(mSource, seconds))
            return;
        // Set before the stream is created, because the device may call back into it. A failure
        // further down leaves the reader in place for ReadAudioFrames.
        mpAudio = std::move(audio);
        if (sound == nullptr || !sound->IsInitialized())
            return;
        SoundPcmStreamInfo info;
        info.mChannels = mpAudio->mFormat.mChannels;
        info.mFrequency = mpAudio->mFormat.mFrequency;
        info.mFrames = mpAudio->mFormat.mFrames;
        info.mpRead = &ReadSound;
        info.mpSeek = &SeekSound;
        info.mpUserData = this;
        if (sound->CreatePcmStream("movie sound", info, &mpSoundClip) != eSoundOk)
            return;
        mpSound = sound;
        StartSound();
    }

    static uint64_t Now() { return OS::GetTicks(); }
    // Frame 1 is due at the start itself; at 30 frames a second, frame 31 is due one second later.
    double DueTicks(int32_t frame) const { return mStartTicks + (frame - 1) * mTicksPerFrame; }

    bool Rewind()
    {
        const AVStream* stream = mpFormat->streams[mStream];
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        if (av_seek_frame(mpFormat, mStream, start, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(mpFormat, -1, 0, AVSEEK_FLAG_BYTE) < 0)
            return false;
        if (mpCodec != nullptr)
            avcodec_flush_buffers(mpCodec);
        mbFlushed = false;
        // No frame is held any more, so DoFrame decodes forward from frame 1.
        mDecodedFrame = 0;
        return true;
    }

    // Counts the stream's packets (one per frame) when the container does not
    // say how many frames it holds.
    int64_t CountFrames()
    {
        const AVStream* stream = mpFormat->streams[mStream];
        if (stream->nb_frames > 0)
            return stream->nb_frames;
        int64_t count = 0;
        // Uses up the stream, so the demuxer is taken back to the start afterwards; if that fails,
        // the answer is 0 and Open refuses the movie.
        while (av_read_frame(mpFormat, mpPacket) >= 0) {
            if (mpPacket->stream_index == mStream)
                ++count;
            av_packet_unref(mpPacket);
        }
        return Rewind() ? count : 0;
    }

    bool DecodeNext()
    {
        if (!ReceiveFrame(mpFormat, mpCodec, mpPacket, mStream, mpFrame, mbFlushed))
            return false;
        // The number is a count of frames received since the last rewind, not a timestamp, so
        // frames must be decoded without gaps.
        ++mDecodedFrame;
        return true;
    }

    bool Convert(const PlaneBuffer (&planes)[ePlaneCount])
    {
        // The caller's planes are sized from mInfo, so a frame of another size must not be written
        // into them.
        if (mpFrame->width != mInfo.mWidth || mpFrame->height != mInfo.mHeight || mpFrame->format < 0)
            return false;
        const AVPixelFormat target = mInfo.mbHasAlpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
        // The same scaler is reused from frame to frame and rebuilt only when the frame's pixel
        // format changes.
        mpScale = sws_getCachedContext(mpScale, mInfo.mWidth, mInfo.mHeight, static_cast<AVPixelFormat>(mpFrame->format),
                                       mInfo.mWidth, mInfo.mHeight, target, SWS_BICUBIC,
                                       nullptr, nullptr, nullptr);
        if (mpScale == nullptr)
            return false;
        // The scaler's plane order is Y, Cb, Cr, A.
        uint8_t* destination[4] = {planes[ePlaneY].mpData, planes[ePlaneCB].mpData, planes[ePlaneCR].mpData,
                                   mInfo.mbHasAlpha ? planes[ePlaneA].mpData : nullptr};
        const int pitches[4] = {planes[ePlaneY].mPitch, planes[ePlaneCB].mPitch, planes[ePlaneCR].mPitch,
                                mInfo.mbHasAlpha ? planes[ePlaneA].mPitch : 0};
        return sws_scale(mpScale, mpFrame->data, mpFrame->linesize, 0, mInfo.mHeight, destination, pitches) ==
               mInfo.mHeight;
    }
};

// Returns null for a movie that cannot be played; movies without usable sound still open. Each
// early return frees what was made so far through the Impl's destructor.
std::unique_ptr<MovieDecoder> MovieDecoder::Open(std::unique_ptr<MovieSource> source, SoundDevice* sound)
{
    if (source == nullptr)
        return nullptr;
    // Bad movies are reported by what Open and DoFrame answer, not by the
    // library's own lines on the standard error.
    av_log_set_level(AV_LOG_QUIET);
    // This limit, like the log level, holds for the whole process and not only for this movie.
    av_max_alloc(kMaxLibraryBlock);
    auto impl = std::make_unique<Impl>();
    impl->mSource.mpSource = std::move(source);
    if (!impl->mDemuxer.Open(impl->mSource))
        return nullptr;
    AVFormatContext* format = impl->mpFormat = impl->mDemuxer.mpFormat;
    const AVCodec* codec = nullptr;
    impl->mStream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (impl->mStream < 0 || codec == nullptr)
        return nullptr;
    const AVStream* stream = format->streams[impl->mStream];
    const AVCodecParameters* parameters = stream->codecpar;
    // The product is formed in 64 bits, and the sides are bounded before it.
    if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > kMaxPictureSide ||
        parameters->height > kMaxPictureSide ||
        int64_t(parameters->width) * parameters->height > kMaxPicturePixels)
        return nullptr;

    impl->mpCodec = avcodec_alloc_context3(codec);
    if (impl->mpCodec == nullptr || avcodec_parameters_to_context(impl->mpCodec, parameters) < 0)
        return nullptr;
    impl->mpCodec->thread_count = 1;
    // Frames whose size changes inside the stream are held to the same bound.
    impl->mpCodec->max_pixels = kMaxPicturePixels;
    if (avcodec_open2(impl->mpCodec, codec, nullptr) < 0)
        return nullptr;
    impl->mpFrame = av_frame_alloc();
    impl->mpPacket = av_packet_alloc();
    if (impl->mpFrame == nullptr || impl->mpPacket == nullptr)
        return nullptr;

    FrameBuffersInfo& info = impl->mInfo;
    info.mWidth = parameters->width;
    info.mHeight = parameters->height;
    // Half the size rounded up, so that an odd last column or row has its chroma: a width of 641
    // gives 321.
    info.mChromaWidth = (info.mWidth + 1) / 2;
    info.mChromaHeight = (info.mHeight + 1) / 2;
    const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters->format));
    info.mbHasAlpha = pixels != nullptr && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;

    // The average rate is preferred, then the stream's base rate; if neither lies between 0.001
    // and 1000 frames a second, 30 is used.
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 1000.0 || av_q2d(rate) < 0.001)
        rate = AVRational{30, 1};
    impl->mRateNumerator = rate.num;
    impl->mRateDenominator = rate.den;

    // Needs the packet allocated above, and leaves the demuxer back at the start.
    const int64_t frames = impl->CountFrames();
    if (frames <= 0)
        return nullptr;
    impl->mFrameCount = static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX));

    impl->mTicksPerFrame = static_cast<double>(OS::GetTickFrequency()) * rate.den / rate.num;
    impl->mStartTicks = static_cast<double>(Impl::Now());
    // Comes after the frame count and the ticks per frame, from which the fallback length of the
    // sound is worked out.
    impl->OpenSound(sound);
    return std::unique_ptr<MovieDecoder>(new MovieDecoder(std::move(impl)));
}

MovieDecoder::MovieDecoder(std::unique_ptr<Impl> impl) : mpImpl(std::move(impl)) {}
// Defined here because Impl is a complete type only in this file, and the pointer needs that to
// delete it.
MovieDecoder::~MovieDecoder() = default;

int32_t MovieDecoder::GetFrameCount() const { return mpImpl->mFrameCount; }
int32_t MovieDecoder::GetCurrentFrame() const { return mpImpl->mCurrentFrame; }
bool MovieDecoder::HasReadError() const { return mpImpl->mbReadError; }
const MovieDecoder::FrameBuffersInfo& MovieDecoder::GetFrameBuffersInfo() const { return mpImpl->mInfo; }

void MovieDecoder::GetFrameRate(int32_t& numerator, int32_t& denominator) const
{
    numerator = mpImpl->mRateNumerator;
    denominator = mpImpl->mRateDenominator;
}

// True while the current frame is not yet due, and for as long as the movie is paused.
bool MovieDecoder::Wait()
{
    return mpImpl->mbPaused || static_cast<double>(Impl::Now()) < mpImpl->DueTicks(mpImpl->mCurrentFrame);
}

// Writes the current frame into the caller's planes and does not advance. Missing planes only give
// false; a failure to decode or convert also sets the read error.
bool MovieDecoder::DoFrame(const PlaneBuffer (&planes)[ePlaneCount])
{
    Impl& impl = *mpImpl;
    if (planes[ePlaneY].mpData == nullptr || planes[ePlaneCR].mpData == nullptr ||
        planes[ePlaneCB].mpData == nullptr || (impl.mInfo.mbHasAlpha && planes[ePlaneA].mpData == nullptr))
        return false;
    // The decoder only runs forward, so a frame that already went by is reached from the start
    // again.
    if (impl.mDecodedFrame > impl.mCurrentFrame && !impl.Rewind()) {
        impl.mbReadError = true;
        return false;
    }
    // Skipped frames are still decoded, since later ones may build on them. With frame 3 held and
    // frame 6 current, 4, 5 and 6 are decoded and only 6 is converted; asking for 6 again converts
    // it without decoding.
    while (impl.mDecodedFrame < impl.mCurrentFrame) {
        if (!impl.DecodeNext()) {
            impl.mbReadError = true;
            return false;
        }
    }
    if (!impl.Convert(planes)) {
        impl.mbReadError = true;
        return false;
    }
    return true;
}

// True when the following frame is already due as well. The last frame is never skipped.
bool MovieDecoder::ShouldSkip()
{
    const Impl& impl = *mpImpl;
    return !impl.mbPaused && impl.mCurrentFrame < impl.mFrameCount &&
           static_cast<double>(Impl::Now()) >= impl.DueTicks(impl.mCurrentFrame + 1);
}

void MovieDecoder::NextFrame()
{
    Impl& impl = *mpImpl;
    if (impl.mCurrentFrame < impl.mFrameCount) {
        ++impl.mCurrentFrame;
        return;
    }
    // Past the last frame: the movie starts over, its first frame due one
    // frame after the last.
    impl.mStartTicks += impl.mFrameCount * impl.mTicksPerFrame;
    impl.mCurrentFrame = 1;
    if (!impl.Rewind())
        impl.mbReadError = true;
    // The sound has its own demuxer, which rewinding the picture does not move; playing the clip
    // afresh starts it over.
    impl.StartSound();
}

void MovieDecoder::Pause(bool paused)
{
    Impl& impl = *mpImpl;
    // A second pause would overwrite the time of the first, and a second resume would move the
    // start again.
    if (paused == impl.mbPaused)
        return;
    impl.mbPaused = paused;
    impl.mSoundChannel.SetPaused(paused);
    // On resuming, the start moves on by the length of the pause: paused at tick 1000 and resumed
    // at 1500, every due time is 500 later.
    if (paused)
        impl.mPausedAt = Impl::Now();
    else
        impl.mStartTicks += static_cast<double>(Impl::Now() - impl.mPausedAt);
}

bool MovieDecoder::IsPaused() const { return mpImpl->mbPaused; }

void MovieDecoder::SetVolume(int32_t volume)
{
    Impl& impl = *mpImpl;
    // Values outside 0 to 65536 are brought to the nearer end before they are compared and kept.
    volume = std::clamp(volume, 0, 65536);
    if (volume == impl.mVolume)
        return;
    impl.mVolume = volume;
    impl.mSoundChannel.SetVolume(impl.SoundVolume());
}

int32_t MovieDecoder::GetVolume() const { return mpImpl->mVolume; }

bool MovieDecoder::HasAudio() const { return mpImpl->mpAudio != nullptr; }

const MovieDecoder::AudioFormat& MovieDecoder::GetAudioFormat() const
{
    // Without sound the reference is to a default format that lives in the Impl, so it stays valid
    // as long as the decoder does.
    return mpImpl->mpAudio != nullptr ? mpImpl->mpAudio->mFormat : mpImpl->mNoAudio;
}

// Draws on the same reader as the playing clip, so frames taken here are not handed to the clip.
uint32_t MovieDecoder::ReadAudioFrames(int16_t* out, uint32_t frames)
{
    return mpImpl->mpAudio != nullptr ? mpImpl->mpAudio->Read(out, frames) : 0;
}

bool MovieDecoder::SeekAudioFrame(uint64_t frame)
{
    return mpImpl->mpAudio != nullptr && mpImpl->mpAudio->Seek(frame);
}

// StartSound replaces the channel when the movie starts over, so one fetched earlier must be
// fetched again.
SoundChannel MovieDecoder::GetSoundChannel() const { return mpImpl->mSoundChannel; }
