// The music player and the music-file decoder thread (kept apart from the composer: it pulls in the decoder).

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <system_error>
#include <thread>

#include "music.hpp"
#include "noise.hpp"
#include "decode.hpp"

// Declared here so posix_spawnp can hand the game's own environment to the file browser it starts.
extern char** environ;

namespace qm {

namespace music {

// Runs on a detached worker and blocks for the whole decode, capped at MAX_DECODED_FRAMES. It
// sends exactly one message: either "title: error" or a stereo WAV image with its length in
// seconds, which Music::update collects through the matching receiver.
void decode_thread(std::filesystem::path path, std::string title, TrackSender out) {
    auto decoded = plat::decode_audio_file(path, MAX_DECODED_FRAMES);
    if (auto* error = std::get_if<std::string>(&decoded)) {
        out.send(title + ": " + *error);
        return;
    }
    auto& audio = std::get<plat::DecodedAudio>(decoded);
    // The samples are interleaved stereo, so frames are half the sample count. For example,
    // 2,646,000 samples at 44100 Hz give 1,323,000 frames, which is 30 seconds.
    const double secs = double(audio.samples.size() / 2) / double(audio.rate);
    TrackData track{wav_bytes(audio.samples, 2, audio.rate), secs, std::move(title)};
    // Frees the decoded samples before the send, so they and the WAV copy are not both held while
    // the message is handed over.
    audio.samples = {};
    out.send(std::move(track));
}

}  // namespace music

namespace {

constexpr std::string_view NO_FILES =
    "No music files found. Put .mp3 / .ogg / .wav / .flac / .m4a files in the music folder.";

// Matches only the text after the last dot, ignoring case. A name with no dot, or whose only dot
// is the first character, is rejected. So "Song.MP3" is accepted and ".ogg" is not.
bool is_music_file(const std::filesystem::path& name_path) {
    const std::string name = name_path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "mp3" || ext == "ogg" || ext == "wav" || ext == "m4a" || ext == "flac";
}

// The music folder is made private like the data folder's other folders, whatever the umask.
void make_folder(const std::filesystem::path& folder) {
    // chmod runs only when mkdir created the folder, overriding whatever the umask removed from
    // 0700. An existing folder keeps its permissions, and any failure is ignored.
    if (::mkdir(folder.c_str(), 0700) == 0) ::chmod(folder.c_str(), 0700);
}

// Starts the system file browser on a folder: an argument vector, never a shell; the child is reaped.
void open_file_browser(const std::filesystem::path& folder) {
    std::string program = "xdg-open";
    std::string arg = folder.string();
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp looks the program up on PATH. If the spawn fails, the function returns without
    // any other effect.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
    // A detached thread waits on the child so it does not stay a zombie after exiting; its exit
    // status is discarded.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

// Seconds since 1970; a clock set before 1970 reads as 0.
double system_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::max(std::chrono::duration<double>(since).count(), 0.0);
}

}  // namespace

Music Music::create(std::shared_ptr<plat::Mixer> mixer, WallClock clock, std::filesystem::path folder) {
    Music m;
    // A null mixer or clock is replaced here, so the rest of Music never checks either for null.
    m.mixer = mixer ? std::move(mixer) : plat::silent_mixer();
    m.clock = clock ? std::move(clock) : WallClock(system_seconds);
    m.folder = std::move(folder);
    const double now = m.clock();
    m.next_at = now + 1.0;
    // Seeds from the start time in milliseconds, so each run shuffles differently. The "| 1" keeps
    // the state odd, because a zero xorshift state would stay zero forever.
    m.rng = mix64(std::uint64_t(std::max(now * 1000.0, 0.0))) | 1;
    return m;
}

// Every call advances the same rng that rescan's shuffle and begin_next's track step use, so each
// draw changes all later choices.
float Music::draw() {
    rng = xorshift64(rng);
    return unit24(rng);
}

// The steps run in this order each frame: source change, in-game change, volume and end-of-track
// check, collecting a producer's message, loading its bytes into the mixer, acting on the outcome,
// and finally starting the next track.
void Music::update(std::string_view music_source, float volume, bool in_game_now) {
    const double now = clock();

    if (music_source != source) {
        source = std::string(music_source);
        if (current) {
            mixer->stop(current->sound);
            current.reset();
        }
        // Changing source stops the playing track at once. The next one starts after half a
        // second, from a fresh scan when the source is "custom".
        next_at = now + 0.5;
        if (source == "custom") rescan();
        status.clear();
    }

    const float v = std::clamp(volume, 0.0f, 1.0f);

    bool follow = true;
    if (in_game_now != in_game) {
        in_game = in_game_now;
        // Entering a world brings a pending start forward to at most 3 s from now; leaving one
        // brings it to at most 1.5 s. During that frame the volume and end checks are skipped.
        if (!current) next_at = std::min(next_at, now + (in_game ? 3.0 : 1.5));
        follow = false;
    }
    if (follow && current) {
        if (std::fabs(v - last_volume) > 0.001f) mixer->set_volume(current->sound, v);
        if (now > end_at) {
            current.reset();  // already over: released without a stop
            const float r = draw();
            // The gap before the next track is drawn at random: 25 to 70 s in a world, 4 to 10 s
            // outside. For example, r = 0.5 gives 47.5 s or 7 s.
            next_at = now + double(in_game ? 25.0f + 45.0f * r : 4.0f + 6.0f * r);
        }
    }
    // Stored every frame, so only a change of more than 0.001 from the previous frame reaches the
    // mixer.
    last_volume = v;

    if (receiver) {
        if (auto message = receiver->try_receive()) {
            // Each channel carries one message, so the receiver is dropped as soon as it has
            // delivered.
            receiver.reset();
            if (auto* error = std::get_if<std::string>(&*message)) {
                loaded = Outcome(std::move(*error));
            } else {
                loading_step = std::move(std::get<music::TrackData>(*message));
            }
        }
    }

    // The mixer loads at once, so the load step completes in the frame it starts.
    if (loading_step) {
        music::TrackData data = std::move(*loading_step);
        loading_step.reset();
        plat::SoundHandle sound = mixer->load_stream(std::move(data.wav));
        data.wav = {};
        // A null handle from the mixer becomes an error outcome that names the track.
        if (sound) {
            loaded = Outcome(Loaded{std::move(data.title), std::move(sound), data.secs});
        } else {
            loaded = Outcome(data.title + ": the sound could not be loaded");
        }
    }

    if (loaded) {
        Outcome outcome = std::move(*loaded);
        loaded.reset();
        // Any outcome ends the loading state. An error is shown and retried in 5 s. With music off
        // or muted, the finished track is dropped and the next attempt comes 5 s later.
        loading = false;
        if (auto* error = std::get_if<std::string>(&outcome)) {
            status = std::move(*error);
            next_at = now + 5.0;
        } else if (source == "off" || v <= 0.001f) {
            next_at = now + 5.0;
        } else {
            auto& track = std::get<Loaded>(outcome);
            mixer->play(track.sound, v);
            // The extra half second lets the stream finish before update treats the track as over.
            end_at = now + track.secs + 0.5;
            status = "Now playing: " + track.title;
            current = Playing{std::move(track.title), track.secs, std::move(track.sound)};
        }
    }

    if (!current && !loading && now >= next_at && v > 0.001f && source != "off") begin_next(v);
}

// For "custom", it walks the shuffled list with custom_index modulo its size, rescanning once if
// the list is empty. If it is still empty, it retries in 10 s. The built-in source plays track 0
// outside a world; in a world it plays 1 + counter % 5, then steps the counter by 1 or 2 depending
// on the rng's low bit. For example, counter 4 plays track 5, and a step of 2 makes the next one
// track 2.
void Music::begin_next(float /*volume*/) {
    loading = true;
    if (source == "custom") {
        if (tracks.empty()) rescan();
        if (tracks.empty()) {
            loading = false;
            status = std::string(NO_FILES);
            next_at = clock() + 10.0;
            return;
        }
        const std::filesystem::path path = tracks[custom_index % tracks.size()];
        custom_index += 1;
        std::string title = music::title_of(path);
        status = "Loading " + title + "...";
        auto [sender, rx] = music::track_channel();
        receiver = std::move(rx);
        std::thread(music::decode_thread, path, std::move(title), std::move(sender)).detach();
        return;
    }
    std::size_t index = 0;
    if (in_game) {
        index = 1 + std::size_t(builtin_counter % 5);
        draw();
        builtin_counter += 1 + (rng & 1);
    }
    const music::Track& track = music::TRACKS[index];
    auto [sender, rx] = music::track_channel();
    receiver = std::move(rx);
    std::thread(music::compose_thread, std::string(track.title), track.seed, std::move(sender)).detach();
}

// Listing errors end the scan with whatever was found so far. The list is then shuffled and
// playback restarts from its first entry.
void Music::rescan() {
    tracks.clear();
    make_folder(folder);
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (!ec) {
        for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            if (is_music_file(it->path())) tracks.push_back(it->path());
        }
    }
    // Fisher–Yates shuffle: for each i from the size down to 2, entry i-1 is swapped with the
    // entry at rng % i.
    for (std::size_t i = tracks.size(); i >= 2; --i) {
        rng = xorshift64(rng);
        std::swap(tracks[i - 1], tracks[rng % i]);
    }
    custom_index = 0;
}

void Music::skip() {
    if (current) {
        mixer->stop(current->sound);
        current.reset();
    }
    // Sets the next start to now, so the following update begins a new track if the source and
    // volume allow it.
    next_at = clock();
}

std::string Music::open_folder() {
    make_folder(folder);
    std::error_code ec;
    // If the path cannot be made absolute, the relative folder path is shown and opened instead.
    std::filesystem::path shown = std::filesystem::absolute(folder, ec);
    if (ec) shown = folder;
    open_file_browser(shown);
    // Rescans at once. Files added in the browser afterwards are found only by a later rescan.
    rescan();
    return "Music folder: " + shown.string();
}

}  // namespace qm
