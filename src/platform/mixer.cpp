/*
 * Plays in-memory WAV files through SDL_mixer, or does nothing when no device could be opened.
 * open_mixer opens the device and hands back either an SdlMixer or a SilentMixer. Every sound an
 * SdlMixer loads holds the shared Device, so audio closes only after the mixer and all of its
 * sounds are gone. Short sounds are decoded whole into chunks and played on any free voice.
 * Streamed sounds become music read from bytes the sound keeps, played on the single music stream.
 * Handles are told apart by dynamic_cast, so a handle of the wrong kind is ignored.
 */
#include "mixer.hpp"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace qm::plat {

namespace {

// Channels allocated at open; stop and set_volume scan exactly these.
constexpr int VOICES = 32;

class SilentMixer final : public Mixer {
public:
    bool silent() const override { return true; }
    // Hands out an empty sound so callers keep and pass handles as with a real device;
    // load_stream's default lands here too.
    SoundHandle load_wav(std::span<const std::uint8_t>) override { return std::make_shared<Sound>(); }
    void play(const SoundHandle&, float) override {}
    void stop(const SoundHandle&) override {}
    void set_volume(const SoundHandle&, float) override {}
};

// The open device; every sound keeps it open until the sound is freed.
struct Device {
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    // Runs when the last holder lets go: voices and music are halted before the device and the
    // audio subsystem close.
    ~Device() {
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

// The chunk is freed in the destructor body, before the device member is released, so it is never
// freed after audio closed.
struct SdlSound final : Sound {
    Mix_Chunk* chunk;
    std::shared_ptr<Device> device;
    SdlSound(Mix_Chunk* c, std::shared_ptr<Device> d) : chunk(c), device(std::move(d)) {}
    ~SdlSound() override { Mix_FreeChunk(chunk); }  // halts its voices first
};

// Maps [0, 1] onto 0..MIX_MAX_VOLUME with clamping: 0.5 gives lround(0.5 × 128) = 64, 2.0 gives
// 128, and negatives give 0.
int to_mix_volume(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    return int(std::lround(std::min(v, 1.0f) * float(MIX_MAX_VOLUME)));
}

// A sound read from its WAV bytes as it plays, on the mixer's one music stream.
struct SdlStream final : Sound {
    std::vector<std::uint8_t> bytes;
    Mix_Music* music = nullptr;
    std::shared_ptr<Device> device;
    // The music is freed in the body, before any member goes; device is released next and bytes
    // last, so the data outlives the music reading it.
    ~SdlStream() override {
        if (music) Mix_FreeMusic(music);  // halts it first when it is the one playing
    }
};

// Null for handles from a silent mixer or of the other kind, which makes the calls below do
// nothing.
SdlStream* stream_of(const SoundHandle& sound) { return dynamic_cast<SdlStream*>(sound.get()); }

Mix_Chunk* chunk_of(const SoundHandle& sound) {
    auto* s = dynamic_cast<SdlSound*>(sound.get());
    return s ? s->chunk : nullptr;
}

class SdlMixer final : public Mixer {
public:
    explicit SdlMixer(std::shared_ptr<Device> d) : device_(std::move(d)) {}

    bool silent() const override { return false; }

    SoundHandle load_wav(std::span<const std::uint8_t> wav) override {
        // SDL_RWFromConstMem takes an int size.
        if (wav.size() > std::size_t(INT32_MAX)) return nullptr;
        SDL_RWops* rw = SDL_RWFromConstMem(wav.data(), int(wav.size()));
        if (!rw) return nullptr;
        // Closed here: the library leaks the stream on some failures when asked to close it.
        Mix_Chunk* chunk = Mix_LoadWAV_RW(rw, 0);
        SDL_RWclose(rw);
        if (!chunk) return nullptr;
        return std::make_shared<SdlSound>(chunk, device_);
    }

    SoundHandle load_stream(std::vector<std::uint8_t>&& wav) override {
        if (wav.size() > std::size_t(INT32_MAX)) return nullptr;
        // The bytes move into the sound before the reader is made, so the reader points at storage
        // owned by the sound.
        auto stream = std::make_shared<SdlStream>();
        stream->bytes = std::move(wav);
        SDL_RWops* rw = SDL_RWFromConstMem(stream->bytes.data(), int(stream->bytes.size()));
        if (!rw) return nullptr;
        // The music keeps reading the stream, which reads the bytes this sound keeps.
        stream->music = Mix_LoadMUS_RW(rw, 1);
        if (!stream->music) return nullptr;
        stream->device = device_;
        return stream;
    }

    void play(const SoundHandle& sound, float volume) override {
        if (SdlStream* s = stream_of(sound)) {
            Mix_VolumeMusic(to_mix_volume(volume));
            // Zero loops plays it once; the music volume is set before it starts.
            Mix_PlayMusic(s->music, 0);
            return;
        }
        Mix_Chunk* chunk = chunk_of(sound);
        if (!chunk) return;
        // First free channel among all of them; -1 when every voice is busy, and the sound is then
        // dropped.
        const int voice = Mix_GroupAvailable(-1);
        if (voice < 0) return;
        // Volume first, so the voice never starts at an older voice's level.
        Mix_Volume(voice, to_mix_volume(volume));
        Mix_PlayChannel(voice, chunk, 0);
    }

    void stop(const SoundHandle& sound) override {
        // All streams share the one music stream, so this halts whatever music is playing.
        if (stream_of(sound)) {
            Mix_HaltMusic();
            return;
        }
        Mix_Chunk* chunk = chunk_of(sound);
        // Only voices playing this chunk are halted; other sounds keep playing.
        for (int v = 0; chunk && v < VOICES; ++v) {
            if (Mix_Playing(v) && Mix_GetChunk(v) == chunk) Mix_HaltChannel(v);
        }
    }

    void set_volume(const SoundHandle& sound, float volume) override {
        if (stream_of(sound)) {
            Mix_VolumeMusic(to_mix_volume(volume));
            return;
        }
        Mix_Chunk* chunk = chunk_of(sound);
        for (int v = 0; chunk && v < VOICES; ++v) {
            if (Mix_Playing(v) && Mix_GetChunk(v) == chunk) Mix_Volume(v, to_mix_volume(volume));
        }
    }

private:
    std::shared_ptr<Device> device_;
};

}  // namespace

std::shared_ptr<Mixer> silent_mixer() { return std::make_shared<SilentMixer>(); }

std::shared_ptr<Mixer> open_mixer() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "audio: no audio (%s); running silent\n", SDL_GetError());
        return silent_mixer();
    }
    // 44.1 kHz, the default sample format, stereo, 1024-sample buffers. On failure the subsystem
    // started above is shut again.
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        std::fprintf(stderr, "audio: no audio device (%s); running silent\n", Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return silent_mixer();
    }
    Mix_AllocateChannels(VOICES);
    // The Device is made only after both steps succeed, so its destructor closes only an opened
    // device.
    return std::make_shared<SdlMixer>(std::make_shared<Device>());
}

}  // namespace qm::plat
