/*
 * Decodes a local audio file into 16-bit interleaved stereo through libavformat and libavcodec,
 * feeding the bytes through its own stdio callbacks instead of a libavformat protocol.
 * decode_audio_file first makes sure the path is a regular file, wraps it in an AVIOContext, opens
 * it with container and protocol whitelists, and refuses any codec outside codec_allowed. Packets
 * of the chosen track go through send and receive, and append_block converts each decoded frame
 * through sample_at and to_pcm16. Every library object is held by a unique_ptr with its matching
 * closer, so each early return releases what was made so far.
 */
#include "decode.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace qm::plat {

namespace {

constexpr int READ_BUFFER = 64 * 1024;
// Only the containers of the formats we play; playlist and reference demuxers are never probed.
constexpr const char* FORMATS = "mp3,aac,mov,mp4,m4a,3gp,3g2,mj2,flac,ogg,wav";

std::string av_text(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

bool codec_allowed(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_FLAC:
        case AV_CODEC_ID_VORBIS:
        case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F64LE: return true;
        default: return false;
    }
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A short read still returns its bytes; only a read of nothing reports AVERROR_EOF, or
// AVERROR(EIO) when the stream has an error.
int read_file(void* opaque, std::uint8_t* buf, int size) {
    auto* f = static_cast<std::FILE*>(opaque);
    const std::size_t got = std::fread(buf, 1, std::size_t(size), f);
    if (got == 0) return std::ferror(f) ? AVERROR(EIO) : AVERROR_EOF;
    return int(got);
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
    auto* f = static_cast<std::FILE*>(opaque);
    // AVSEEK_SIZE asks for the total size instead of a move, answered from fstat.
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return fstat(fileno(f), &st) == 0 ? std::int64_t(st.st_size) : -1;
    }
    // AVSEEK_FORCE is a hint bit that fseeko does not take, so it is masked off.
    if (fseeko(f, off_t(offset), whence & ~AVSEEK_FORCE) != 0) return -1;
    return std::int64_t(ftello(f));
}

struct IoCloser {
    void operator()(AVIOContext* io) const {
        // Frees io->buffer rather than the buffer first handed over, since libavformat may replace
        // the buffer while reading.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// One sample of a block in the usual full-scale mapping.
float sample_at(const AVFrame& frame, int channel, int i) {
    const auto fmt = AVSampleFormat(frame.format);
    const int channels = frame.ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(fmt);
    const std::uint8_t* base = planar ? frame.extended_data[channel] : frame.extended_data[0];
    // Planar data keeps each channel in its own plane; packed data interleaves them, so for
    // stereo, sample 3 of channel 1 sits at index 3 * 2 + 1 = 7.
    const int index = planar ? i : i * channels + channel;
    // Switching on the packed form lets one case serve both layouts of a sample type; any other
    // type reads as silence.
    switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_U8: return (float(base[index]) - 128.0f) / 128.0f;
        case AV_SAMPLE_FMT_S16: return float(reinterpret_cast<const std::int16_t*>(base)[index]) / 32768.0f;
        case AV_SAMPLE_FMT_S32: return float(reinterpret_cast<const std::int32_t*>(base)[index]) / 2147483648.0f;
        case AV_SAMPLE_FMT_S64: return float(double(reinterpret_cast<const std::int64_t*>(base)[index]) / 9223372036854775808.0);
        case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(base)[index];
        case AV_SAMPLE_FMT_DBL: return float(reinterpret_cast<const double*>(base)[index]);
        default: return 0.0f;
    }
}

std::int16_t to_pcm16(float v) {
    if (!(v == v)) v = 0.0f;  // NaN
    // Scaled by 32000 after clamping, so full scale 1.0 becomes 32000 and -1.0 becomes -32000.
    return std::int16_t(std::clamp(v, -1.0f, 1.0f) * 32000.0f);
}

void append_block(const AVFrame& frame, std::vector<std::int16_t>& out) {
    const int channels = frame.ch_layout.nb_channels;
    if (channels < 1) return;
    // Mono is written to both sides; with more than two channels only the first two are kept.
    const int right = channels > 1 ? 1 : 0;
    for (int i = 0; i < frame.nb_samples; ++i) {
        out.push_back(to_pcm16(sample_at(frame, 0, i)));
        out.push_back(to_pcm16(sample_at(frame, right, i)));
    }
}

}  // namespace

std::variant<DecodedAudio, std::string> decode_audio_file(const std::filesystem::path& path, std::size_t max_frames) {
    // Failures come back as texts; the library's own log would only repeat them on stderr.
    av_log_set_level(AV_LOG_QUIET);
    // Opened without blocking, so a named pipe or a device under a music name is refused at once
    // instead of waiting forever for a writer; a regular file then reads normally.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return std::string(std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::string("not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd, "rb"));
    if (!file) {
        const int err = errno;
        ::close(fd);
        return std::string(std::strerror(err));
    }

    auto* buffer = static_cast<unsigned char*>(av_malloc(READ_BUFFER));
    if (!buffer) return std::string("out of memory");
    std::unique_ptr<AVIOContext, IoCloser> io(
        avio_alloc_context(buffer, READ_BUFFER, 0, file.get(), read_file, nullptr, seek_file));
    if (!io) {
        av_free(buffer);
        return std::string("out of memory");
    }

    AVFormatContext* raw_fmt = avformat_alloc_context();
    if (!raw_fmt) return std::string("out of memory");
    // With AVFMT_FLAG_CUSTOM_IO set, closing the format context leaves pb alone, so io keeps
    // ownership and is freed after fmt because it was declared earlier.
    raw_fmt->pb = io.get();
    raw_fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw_fmt->format_whitelist = av_strdup(FORMATS);
    raw_fmt->protocol_whitelist = av_strdup("file");
    // The file name serves only as the extension hint; the bytes come from our own reader.
    const std::string hint = path.filename().string();
    if (int err = avformat_open_input(&raw_fmt, hint.c_str(), nullptr, nullptr); err < 0) {
        return "unsupported file: " + av_text(err);  // raw_fmt is freed on failure
    }
    std::unique_ptr<AVFormatContext, FormatCloser> fmt(raw_fmt);
    avformat_find_stream_info(fmt.get(), nullptr);  // a failure leaves what the header gave

    const int track = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (track < 0) return std::string("no audio track");
    const AVCodecParameters* par = fmt->streams[track]->codecpar;

    // A codec outside the list is refused before any decoder is looked up, even one the library
    // has.
    const AVCodec* codec = codec_allowed(par->codec_id) ? avcodec_find_decoder(par->codec_id) : nullptr;
    if (!codec) return "unsupported codec: " + std::string(avcodec_get_name(par->codec_id));
    std::unique_ptr<AVCodecContext, CodecCloser> dec(avcodec_alloc_context3(codec));
    if (!dec) return std::string("unsupported codec: out of memory");
    if (int err = avcodec_parameters_to_context(dec.get(), par); err < 0) return "unsupported codec: " + av_text(err);
    if (int err = avcodec_open2(dec.get(), codec, nullptr); err < 0) return "unsupported codec: " + av_text(err);

    DecodedAudio out;
    out.rate = par->sample_rate > 0 ? std::uint32_t(par->sample_rate) : 44100;

    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!packet || !frame) return std::string("out of memory");

    // Two interleaved values per frame, so a limit of 1000 frames is 2000 values.
    const std::size_t max_values = max_frames * 2;
    // Drains decoded blocks; false when decoding must stop.
    const auto drain = [&]() {
        for (;;) {
            const int err = avcodec_receive_frame(dec.get(), frame.get());
            // EAGAIN means the decoder wants the next packet and EOF that the flush is complete;
            // both end this drain without error.
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
            if (err == AVERROR_INVALIDDATA) return true;  // a corrupt block is skipped
            if (err < 0) return false;
            append_block(*frame, out.samples);
            av_frame_unref(frame.get());
        }
    };

    bool flush = true;
    // Tested before each packet, so the last packet decoded can carry the total past max_values.
    while (out.samples.size() <= max_values) {
        const int err = av_read_frame(fmt.get(), packet.get());
        // A read error from read_file ends decoding like the end of the file, keeping what was
        // decoded; any other error fails the whole call.
        if (err == AVERROR_EOF || err == AVERROR(EIO)) break;
        if (err < 0) return av_text(err);
        if (packet->stream_index != track) {
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(dec.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent == AVERROR_INVALIDDATA) continue;  // a corrupt packet is skipped
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            // Any other send error stops decoding and also skips the final flush.
            flush = false;
            break;
        }
        if (!drain()) {
            flush = false;
            break;
        }
    }
    // Blocks the decoder still holds at the end of the file.
    if (flush && out.samples.size() <= max_values && avcodec_send_packet(dec.get(), nullptr) >= 0) drain();

    // A file whose packets all failed or held no samples counts as a failure.
    if (out.samples.empty()) return std::string("no audio decoded");
    return out;
}

}  // namespace qm::plat
