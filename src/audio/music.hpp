#pragma once
// Background music: the player, the built-in composer, the music-file decoder thread and in-memory WAV packaging
// (shared with the sound-effect bank). Tracks are produced on worker threads; everything else is main-thread only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "mixer.hpp"

namespace qm::music {

inline constexpr std::uint32_t COMPOSER_RATE = 22050;

struct Track {
    std::string_view title;
    std::uint64_t seed;
};

// Index 0 plays outside a world, 1 to 5 in a world.
inline constexpr std::array<Track, 6> TRACKS{{
    {"Drifting Clouds", 11},
    {"Morning Meadow", 23},
    {"Lantern Light", 37},
    {"Pine Wind", 41},
    {"Deep Stone", 53},
    {"Quiet Harbor", 67},
}};

// A RIFF/WAVE file of 16-bit samples, interleaved by channel.
std::vector<std::uint8_t> wav_bytes(std::span<const std::int16_t> samples, std::uint16_t channels,
                                    std::uint32_t rate);

// The piece of a seed: mono 16-bit samples at 22050 Hz; the same seed always gives the same piece.
std::vector<std::int16_t> compose(std::uint64_t seed);

// Longest decoded track: 12 minutes at 48 kHz.
inline constexpr std::size_t MAX_DECODED_FRAMES = 34'560'000;

// What a producer thread sends: a whole track as a WAV file, or an error text.
struct TrackData {
    std::vector<std::uint8_t> wav;
    double secs = 0;
    std::string title;
};
using TrackResult = std::variant<TrackData, std::string>;

// A one-message channel from a producer thread to the player.
struct TrackSlot {
    std::mutex lock;
    std::optional<TrackResult> message;
};
class TrackSender {
public:
    explicit TrackSender(std::weak_ptr<TrackSlot> slot) : slot_(std::move(slot)) {}
    // False when the receiving end is gone.
    bool send(TrackResult result);

private:
    std::weak_ptr<TrackSlot> slot_;
};
class TrackReceiver {
public:
    explicit TrackReceiver(std::shared_ptr<TrackSlot> slot) : slot_(std::move(slot)) {}
    std::optional<TrackResult> try_receive();

private:
    std::shared_ptr<TrackSlot> slot_;
};
std::pair<TrackSender, TrackReceiver> track_channel();

// Producer thread bodies; each sends exactly one message (a failed send is ignored).
void compose_thread(std::string title, std::uint64_t seed, TrackSender out);
void decode_thread(std::filesystem::path path, std::string title, TrackSender out);

// The folder's file name without its last extension.
std::string title_of(const std::filesystem::path& path);

}  // namespace qm::music

namespace qm {

// The background-music player, driven once per frame.
struct Music {
    using WallClock = std::function<double()>;  // seconds since 1970

    struct Playing {
        std::string title;
        double secs = 0;
        plat::SoundHandle sound;
    };
    struct Loaded {
        std::string title;
        plat::SoundHandle sound;
        double secs = 0;
    };
    using Outcome = std::variant<Loaded, std::string>;

    std::shared_ptr<plat::Mixer> mixer;
    WallClock clock;
    std::filesystem::path folder;  // the "music" folder of the data folder

    std::optional<music::TrackReceiver> receiver;
    std::vector<std::filesystem::path> tracks;
    std::string source;
    std::string status;
    std::optional<Playing> current;
    std::optional<Outcome> loaded;
    std::optional<music::TrackData> loading_step;  // bytes waiting for the mixer (which loads at once)
    double end_at = 0;
    double next_at = 0;
    std::uint64_t builtin_counter = 0;
    std::uint64_t custom_index = 0;
    std::uint64_t rng = 1;
    float last_volume = -1.0f;
    bool loading = false;
    bool in_game = false;

    // The idle player; the first track is due no sooner than a second from now. A null clock reads the
    // system clock; folder is save::data_dir() / "music" in the game.
    static Music create(std::shared_ptr<plat::Mixer> mixer, WallClock clock, std::filesystem::path folder);

    // volume: music volume × master volume.
    void update(std::string_view music_source, float volume, bool in_game_now);
    void begin_next(float volume);
    void rescan();
    void skip();
    // Opens the music folder in the system file browser; returns the toast to show.
    std::string open_folder();

private:
    float draw();
};

}  // namespace qm
