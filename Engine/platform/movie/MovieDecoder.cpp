#include "platform/movie/MovieDecoder.h"

#include "platform/os/OsTime.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr int kIoBufferSize = 32 * 1024;
// Larger pictures are refused: no frame texture can hold them, and a movie's
// header alone must not make the decoder take hundreds of megabytes.
constexpr int kMaxPictureSide = 4096;
constexpr int64_t kMaxPicturePixels = 2560 * 1600;
// No single block the library takes may exceed this: sizes read from a
// damaged container (index tables, packets) otherwise ask for gigabytes.
// The largest picture's planes fit many times over.
constexpr size_t kMaxLibraryBlock = 48 * 1024 * 1024;
// The containers a game's movies come in; FFmpeg's other demuxers are not
// offered outside bytes.
constexpr const char* kContainers = "bink,avi,matroska,webm,mov,mp4";

} // namespace

int64_t MovieMemorySource::Read(void* buffer, int64_t count)
{
    if (count <= 0 || mPosition >= mSize)
        return 0;
    const size_t n = std::min(static_cast<size_t>(count), mSize - mPosition);
    std::memcpy(buffer, mpData + mPosition, n);
    mPosition += n;
    return static_cast<int64_t>(n);
}

int64_t MovieMemorySource::Seek(int64_t offset, int origin)
{
    int64_t base = 0;
    if (origin == 1)
        base = static_cast<int64_t>(mPosition);
    else if (origin == 2)
        base = static_cast<int64_t>(mSize);
    else if (origin != 0)
        return -1;
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return -1;
    mPosition = static_cast<size_t>(std::min<int64_t>(base + offset, static_cast<int64_t>(mSize)));
    return static_cast<int64_t>(mPosition);
}

struct MovieDecoder::Impl {
    std::unique_ptr<MovieSource> mpSource;
    AVIOContext* mpIo = nullptr;
    AVFormatContext* mpFormat = nullptr;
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

    double mTicksPerFrame = 0.0;
    double mStartTicks = 0.0; // when frame 1 is due
    bool mbPaused = false;
    uint64_t mPausedAt = 0;
    int32_t mVolume = 32768;

    ~Impl()
    {
        sws_freeContext(mpScale);
        av_packet_free(&mpPacket);
        av_frame_free(&mpFrame);
        avcodec_free_context(&mpCodec);
        avformat_close_input(&mpFormat);
        if (mpIo != nullptr) {
            av_freep(&mpIo->buffer);
            avio_context_free(&mpIo);
        }
    }

    static int ReadBytes(void* opaque, uint8_t* buffer, int size)
    {
        const int64_t n = static_cast<Impl*>(opaque)->mpSource->Read(buffer, size);
        if (n < 0)
            return AVERROR(EIO);
        return n == 0 ? AVERROR_EOF : static_cast<int>(n);
    }

    static int64_t SeekBytes(void* opaque, int64_t offset, int whence)
    {
        MovieSource& source = *static_cast<Impl*>(opaque)->mpSource;
        if (whence & AVSEEK_SIZE)
            return source.GetSize();
        const int origin = whence & ~AVSEEK_FORCE;
        const int64_t position = source.Seek(offset, origin == SEEK_CUR ? 1 : origin == SEEK_END ? 2 : 0);
        return position < 0 ? AVERROR(EIO) : position;
    }

    // A movie may name other files or addresses (playlists, references):
    // nothing but the movie's own bytes is ever opened.
    static int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
    {
        return AVERROR(EPERM);
    }

    static uint64_t Now() { return OS::GetTicks(); }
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
        while (av_read_frame(mpFormat, mpPacket) >= 0) {
            if (mpPacket->stream_index == mStream)
                ++count;
            av_packet_unref(mpPacket);
        }
        return Rewind() ? count : 0;
    }

    bool DecodeNext()
    {
        for (;;) {
            const int received = avcodec_receive_frame(mpCodec, mpFrame);
            if (received == 0) {
                ++mDecodedFrame;
                return true;
            }
            if (received != AVERROR(EAGAIN) || mbFlushed)
                return false;
            if (av_read_frame(mpFormat, mpPacket) < 0) {
                mbFlushed = true;
                avcodec_send_packet(mpCodec, nullptr);
                continue;
            }
            if (mpPacket->stream_index != mStream) {
                av_packet_unref(mpPacket);
                continue;
            }
            const int sent = avcodec_send_packet(mpCodec, mpPacket);
            av_packet_unref(mpPacket);
            if (sent < 0 && sent != AVERROR(EAGAIN))
                return false;
        }
    }

    bool Convert(const PlaneBuffer (&planes)[ePlaneCount])
    {
        if (mpFrame->width != mInfo.mWidth || mpFrame->height != mInfo.mHeight || mpFrame->format < 0)
            return false;
        const AVPixelFormat target = mInfo.mbHasAlpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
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

std::unique_ptr<MovieDecoder> MovieDecoder::Open(std::unique_ptr<MovieSource> source)
{
    if (source == nullptr)
        return nullptr;
    // Bad movies are reported by what Open and DoFrame answer, not by the
    // library's own lines on the standard error.
    av_log_set_level(AV_LOG_QUIET);
    av_max_alloc(kMaxLibraryBlock);
    auto impl = std::make_unique<Impl>();
    impl->mpSource = std::move(source);
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (ioBuffer == nullptr)
        return nullptr;
    impl->mpIo = avio_alloc_context(ioBuffer, kIoBufferSize, 0, impl.get(), &Impl::ReadBytes, nullptr,
                                    &Impl::SeekBytes);
    if (impl->mpIo == nullptr) {
        av_free(ioBuffer);
        return nullptr;
    }
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr)
        return nullptr;
    format->pb = impl->mpIo;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = &Impl::RefuseOpen;
    format->format_whitelist = av_strdup(kContainers);
    if (format->format_whitelist == nullptr) {
        avformat_free_context(format);
        return nullptr;
    }
    // On failure the context is freed here.
    if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0)
        return nullptr;
    impl->mpFormat = format;
    if (avformat_find_stream_info(format, nullptr) < 0)
        return nullptr;
    const AVCodec* codec = nullptr;
    impl->mStream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (impl->mStream < 0 || codec == nullptr)
        return nullptr;
    const AVStream* stream = format->streams[impl->mStream];
    const AVCodecParameters* parameters = stream->codecpar;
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
    info.mChromaWidth = (info.mWidth + 1) / 2;
    info.mChromaHeight = (info.mHeight + 1) / 2;
    const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters->format));
    info.mbHasAlpha = pixels != nullptr && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;

    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 1000.0 || av_q2d(rate) < 0.001)
        rate = AVRational{30, 1};
    impl->mRateNumerator = rate.num;
    impl->mRateDenominator = rate.den;

    const int64_t frames = impl->CountFrames();
    if (frames <= 0)
        return nullptr;
    impl->mFrameCount = static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX));

    impl->mTicksPerFrame = static_cast<double>(OS::GetTickFrequency()) * rate.den / rate.num;
    impl->mStartTicks = static_cast<double>(Impl::Now());
    return std::unique_ptr<MovieDecoder>(new MovieDecoder(std::move(impl)));
}

MovieDecoder::MovieDecoder(std::unique_ptr<Impl> impl) : mpImpl(std::move(impl)) {}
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

bool MovieDecoder::Wait()
{
    return mpImpl->mbPaused || static_cast<double>(Impl::Now()) < mpImpl->DueTicks(mpImpl->mCurrentFrame);
}

bool MovieDecoder::DoFrame(const PlaneBuffer (&planes)[ePlaneCount])
{
    Impl& impl = *mpImpl;
    if (planes[ePlaneY].mpData == nullptr || planes[ePlaneCR].mpData == nullptr ||
        planes[ePlaneCB].mpData == nullptr || (impl.mInfo.mbHasAlpha && planes[ePlaneA].mpData == nullptr))
        return false;
    if (impl.mDecodedFrame > impl.mCurrentFrame && !impl.Rewind()) {
        impl.mbReadError = true;
        return false;
    }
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
}

void MovieDecoder::Pause(bool paused)
{
    Impl& impl = *mpImpl;
    if (paused == impl.mbPaused)
        return;
    impl.mbPaused = paused;
    if (paused)
        impl.mPausedAt = Impl::Now();
    else
        impl.mStartTicks += static_cast<double>(Impl::Now() - impl.mPausedAt);
}

bool MovieDecoder::IsPaused() const { return mpImpl->mbPaused; }

void MovieDecoder::SetVolume(int32_t volume) { mpImpl->mVolume = std::clamp(volume, 0, 65536); }
int32_t MovieDecoder::GetVolume() const { return mpImpl->mVolume; }
