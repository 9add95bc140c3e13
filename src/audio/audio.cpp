/*
 * Plays sound effects through a mixer. load builds the bank of synthesised variants per key and
 * hands them to the mixer. play scales the volume by master and category gains, applies a per-key
 * repeat guard, then rotates through the key's variants. play_event adds distance fading for
 * positioned sounds before calling play.
 */
#include "audio.hpp"

#include <algorithm>
#include <cmath>

#include "sfx.hpp"

namespace qm {

Audio Audio::load(float master, std::shared_ptr<plat::Mixer> mixer, Clock clock) {
    Audio a;
    // A null mixer is replaced by a silent one, so play can call the mixer without checking it.
    a.mixer = mixer ? std::move(mixer) : plat::silent_mixer();
    a.clock = std::move(clock);
    a.master = master;
    for (std::uint32_t k = 0; k < sfx_synth::KEY_COUNT; ++k) {
        const SfxKey key = sfx_synth::KEYS[k];
        std::vector<plat::SoundHandle> list;
        for (std::uint32_t v = 0; v < sfx_synth::variant_count(key.sfx); ++v) {
            // The image is released as soon as the mixer has the sound.
            if (auto sound = a.mixer->load_wav(sfx_synth::variant_wav(k, v))) list.push_back(std::move(sound));
        }
        // Every key gets an entry even if all its loads failed; play skips empty lists.
        a.sounds.emplace(key, std::move(list));
    }
    return a;
}

void Audio::play(Sfx sfx, float volume, SoundMaterial material) {
    const auto tag = std::size_t(sfx);
    // Tags beyond the category table are ignored.
    if (tag >= sfx_synth::TAG_COUNT) return;
    const float v = std::clamp(volume * master * gains[std::size_t(audio::CATEGORY[tag])], 0.0f, 1.0f);
    if (!(v >= 0.01f)) return;  // too quiet (or NaN): the guard stays untouched

    const SfxKey key{sfx, material};
    const double now = clock ? clock() : 0.0;
    if (auto it = last_played.find(key); it != last_played.end() && now - it->second < audio::repeat_guard(sfx)) {
        return;
    }
    // The guard time is stored before the sound lookup, so a key with no loaded sound is still
    // guarded.
    last_played[key] = now;

    const auto found = sounds.find(key);
    if (found == sounds.end() || found->second.empty()) return;
    // One counter is shared by all keys. With 3 variants and a counter of 4, variant 1 plays.
    ++counter;
    mixer->play(found->second[counter % found->second.size()], v);
}

void Audio::play_event(const SoundEvent& event, Vec3 listener) {
    if (!event.pos) {
        play(event.sfx, event.volume, event.material);
        return;
    }
    const float dx = event.pos->x - listener.x;
    const float dy = event.pos->y - listener.y;
    const float dz = event.pos->z - listener.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Gain falls linearly and is squared. At 12 blocks g is 0.5, so volume is scaled by 0.25. At
    // 24 or more it is 0 and play drops the sound.
    const float g = std::clamp(1.0f - d / audio::FADE_DISTANCE, 0.0f, 1.0f);
    play(event.sfx, event.volume * g * g, event.material);
}

}  // namespace qm
