#pragma once
// Background music: in-memory WAV packaging shared with the sound-effect bank.

#include <cstdint>
#include <span>
#include <vector>

namespace qm::music {

// A RIFF/WAVE file of 16-bit samples, interleaved by channel.
std::vector<std::uint8_t> wav_bytes(std::span<const std::int16_t> samples, std::uint16_t channels,
                                    std::uint32_t rate);

}  // namespace qm::music
