#pragma once
// The sound-effect player: the synthesised bank, master and category gains, repeat guards and distance fading.
// Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "mixer.hpp"
#include "sfx.hpp"
#include "sfx_synth.hpp"
#include "world.hpp"

namespace qm {


enum class SfxCategory : std::uint8_t { Blocks, Hostile, Friendly, Players, Interface };

namespace audio {

using C = SfxCategory;
// By tag.
inline constexpr std::array<SfxCategory, sfx_synth::TAG_COUNT> CATEGORY{
    C::Blocks,  C::Blocks,  C::Blocks,   C::Players,  C::Interface, C::Players,  C::Players,
    C::Players, C::Blocks,  C::Players,  C::Hostile,  C::Hostile,   C::Friendly, C::Friendly,
    C::Players, C::Blocks,  C::Interface, C::Players, C::Players,   C::Players,  C::Players,
};

// Shortest time between two plays of one key, in seconds, for tags 0 to 13; later tags use 0.03.
inline constexpr std::array<double, 14> GUARD{0.18, 0.12, 0.03, 0.03, 0.03, 0.03, 0.03,
                                              0.03, 0.03, 0.03, 0.6,  0.6,  0.6,  0.6};

constexpr double repeat_guard(Sfx s) {
    const auto tag = std::size_t(s);
    return tag < GUARD.size() ? GUARD[tag] : 0.03;
}

// Beyond this distance (blocks) a positioned sound is silent.
inline constexpr float FADE_DISTANCE = 24.0f;

}  // namespace audio

struct Audio {
    using Clock = std::function<double()>;  // seconds since start-up

    std::shared_ptr<plat::Mixer> mixer;
    Clock clock;
    std::unordered_map<SfxKey, std::vector<plat::SoundHandle>, SfxKeyHash> sounds;
    std::unordered_map<SfxKey, double, SfxKeyHash> last_played;
    std::uint64_t counter = 0;
    float master = 0.7f;
    std::array<float, 5> gains{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

    // Synthesises the whole bank and hands every variant to the mixer.
    static Audio load(float master, std::shared_ptr<plat::Mixer> mixer, Clock clock);

    // The material counts only for Dig, Step and Break.
    void play(Sfx sfx, float volume, SoundMaterial material = SoundMaterial::Stone);
    // A queued session sound, faded by its distance from the listener's eyes.
    void play_event(const SoundEvent& event, Vec3 listener);

    float& gain(SfxCategory c) { return gains[std::size_t(c)]; }
};

}  // namespace qm
