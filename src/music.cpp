/*
 * Packs 16-bit PCM samples into a complete in-memory WAV file. The file is a 44-byte header of
 * RIFF, fmt and data chunks, written little-endian by the put helpers, followed by the samples.
 */
#include "music.hpp"

namespace qm::music {

namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t((v >> (8 * i)) & 0xFF));
}

void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::vector<std::uint8_t> wav_bytes(std::span<const std::int16_t> samples, std::uint16_t channels,
                                    std::uint32_t rate) {
    // Samples already count every channel, and each sample takes two bytes.
    const auto data_len = std::uint32_t(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + samples.size() * 2);
    put_tag(out, "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
    put_u32(out, data_len + 36);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    // Format 1 is plain PCM.
    put_u16(out, 1);
    put_u16(out, channels);
    put_u32(out, rate);
    // This is the byte rate: 2 channels at 44100 Hz give 176400, with a block align of 4.
    put_u32(out, rate * (std::uint32_t(channels) * 2));
    put_u16(out, std::uint16_t(channels * 2));
    put_u16(out, 16);
    put_tag(out, "data");
    put_u32(out, data_len);
    // The cast keeps the two's-complement bits, so -1 is written as FF FF.
    for (std::int16_t s : samples) put_u16(out, std::uint16_t(s));
    return out;
}

}  // namespace qm::music
