#pragma once
// Audio output: sounds made from in-memory WAV files, played once at a volume. Without an audio device the
// mixer is silent: it still hands out sounds and accepts every call, so the game runs the same way.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qm::plat {

// A loaded sound; freed when its last handle goes.
struct Sound {
    virtual ~Sound() = default;
};
using SoundHandle = std::shared_ptr<Sound>;

class Mixer {
public:
    virtual ~Mixer() = default;
    // True when nothing can be heard (no device could be opened).
    virtual bool silent() const = 0;
    // Null when the bytes are not a WAV file the mixer reads. The bytes are not needed after the call.
    virtual SoundHandle load_wav(std::span<const std::uint8_t> wav) = 0;
    // A long sound, such as a music track, kept as the WAV file it is and read as it plays instead of
    // being converted whole to the device's format up front. At most one plays at a time. Null when the
    // bytes are not a WAV file the mixer reads.
    virtual SoundHandle load_stream(std::vector<std::uint8_t>&& wav) { return load_wav(wav); }
    // Plays the sound once (not looped) at a volume in [0, 1]; dropped when every voice is busy.
    virtual void play(const SoundHandle& sound, float volume) = 0;
    // Stops every voice playing the sound.
    virtual void stop(const SoundHandle& sound) = 0;
    // Changes the volume of every voice playing the sound.
    virtual void set_volume(const SoundHandle& sound, float volume) = 0;
};

// Opens the default audio device; a silent mixer when there is none. Main thread only.
std::shared_ptr<Mixer> open_mixer();
std::shared_ptr<Mixer> silent_mixer();

}  // namespace qm::plat
