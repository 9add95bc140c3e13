#pragma once
// Music-file decoding: MP3, AAC (ADTS or MP4), FLAC, Vorbis (Ogg) and PCM WAV from a local regular file into
// 16-bit stereo at the file's own rate. No other formats, no playlists, no protocols but the plain file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace qm::plat {

struct DecodedAudio {
    std::vector<std::int16_t> samples;  // left and right interleaved
    std::uint32_t rate = 44100;
};

// Decodes the default audio track; stops after the first packet past max_frames frames.
// On failure, the error text ("no audio track", "unsupported file: ...", ...).
std::variant<DecodedAudio, std::string> decode_audio_file(const std::filesystem::path& path, std::size_t max_frames);

}  // namespace qm::plat
