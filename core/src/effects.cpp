/*
 * Turns effect kinds into names, keys and typed text and back, and keeps an effect list at one
 * entry per kind. add merges a new effect into an existing entry, and advance counts every time
 * down and drops those that have run out. to_saved and from_saved carry a list to and from the
 * saved form, where an endless time is stored as -1; loading goes through parse and add, so
 * unknown and instant kinds are skipped and repeats merge.
 */
#include "effects.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm::effects {

namespace {

// A second namespace accepted in front of typed effect names, for players used to writing one.
constexpr std::string_view FOREIGN_PREFIX = "core:";
// Prefixes are stripped before lowering, so they match only in this case and in this order:
// "core:quillmere:x" loses both, while "quillmere:core:x" keeps "core:x" and parses as None.
constexpr std::string_view OWN_PREFIX = "quillmere:";

constexpr std::array<std::string_view, 10> ROMAN = {"I", "II", "III", "IV", "V",
                                                    "VI", "VII", "VIII", "IX", "X"};

std::size_t index_of(EffectKind kind) { return static_cast<std::size_t>(kind); }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view strip_all(std::string_view s, std::string_view prefix) {
    while (s.starts_with(prefix)) s.remove_prefix(prefix.size());
    return s;
}

}  // namespace

std::string_view name(EffectKind kind) {
    std::size_t i = index_of(kind);
    return i < COUNT ? NAMES[i] : std::string_view{};
}

std::string_view key(EffectKind kind) {
    std::size_t i = index_of(kind);
    return i < COUNT ? KEYS[i] : std::string_view{};
}

// Accepts the key, or the display name lowered with its spaces kept or turned into underscores,
// and returns the first kind that matches, or None.
EffectKind parse(std::string_view text) {
    text = strip_all(text, FOREIGN_PREFIX);
    text = strip_all(text, OWN_PREFIX);
    const std::string t = lower(text);
    for (std::size_t i = 0; i < COUNT; ++i) {
        const std::string spaced = lower(NAMES[i]);
        std::string underscored = spaced;
        std::replace(underscored.begin(), underscored.end(), ' ', '_');
        if (t == KEYS[i] || t == underscored || t == spaced) return static_cast<EffectKind>(i);
    }
    return EffectKind::None;
}

bool is_instant(EffectKind kind) {
    return kind == EffectKind::InstantHealth || kind == EffectKind::InstantDamage;
}

std::vector<SavedEffect> to_saved(const std::vector<Effect>& list) {
    std::vector<SavedEffect> out;
    out.reserve(list.size());
    for (const Effect& e : list) {
        // Any non-finite time, endless ones included, is stored as -1.
        float r = std::isfinite(e.remaining) ? e.remaining : -1.0f;
        out.push_back(SavedEffect{std::string(key(e.kind)), e.amplifier, r});
    }
    return out;
}

std::vector<Effect> from_saved(const std::vector<SavedEffect>& saved) {
    std::vector<Effect> out;
    for (const SavedEffect& s : saved) {
        EffectKind kind = parse(s.id);
        // Instant kinds are never held, and a list holds one entry per kind: an edited file with
        // repeats keeps the stronger entry, as giving the effect twice would.
        if (kind == EffectKind::None || is_instant(kind)) continue;
        // Every negative saved time comes back endless, so -1 round-trips; a saved 0 loads and is
        // dropped by the next advance.
        float r = s.remaining < 0.0f ? std::numeric_limits<float>::infinity() : s.remaining;
        add(out, kind, s.amplifier, r);
    }
    return out;
}

std::string roman(std::uint32_t level) {
    // 0 and levels above 10 fall back to digits: roman(11) is "11".
    if (level >= 1 && level <= ROMAN.size()) return std::string(ROMAN[level - 1]);
    return std::to_string(level);
}

std::string format_time(float seconds) {
    if (!std::isfinite(seconds)) return "**:**";
    // Rounds up and clamps below at 0, then caps before the cast so a huge time cannot overflow:
    // 61.2 s becomes 62 and shows "1:02", and 3600 s shows "60:00".
    double c = std::ceil(std::max(static_cast<double>(seconds), 0.0));
    constexpr double CAP = 4294967295.0;
    std::uint32_t n = c >= CAP ? 0xFFFFFFFFu : static_cast<std::uint32_t>(c);
    std::uint32_t s = n % 60;
    std::string out = std::to_string(n / 60);
    out += ':';
    if (s < 10) out += '0';
    out += std::to_string(s);
    return out;
}

void add(std::vector<Effect>& list, EffectKind kind, std::uint8_t amplifier, float seconds) {
    if (index_of(kind) >= COUNT) return;
    for (Effect& e : list) {
        if (e.kind != kind) continue;
        // The stronger entry wins: a higher amplifier, or the same amplifier with more time.
        // Giving amplifier 0 for 30 s over amplifier 1 for 10 s leaves amplifier 1 at 10 s.
        if (amplifier > e.amplifier || (amplifier == e.amplifier && seconds > e.remaining)) {
            e.amplifier = amplifier;
            e.remaining = seconds;
        }
        return;
    }
    list.push_back(Effect{seconds, amplifier, kind});
}

bool remove(std::vector<Effect>& list, EffectKind kind) {
    // Erases only the first match, which is all there is while add keeps one entry per kind.
    auto it = std::find_if(list.begin(), list.end(), [kind](const Effect& e) { return e.kind == kind; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

std::optional<std::uint8_t> amplifier_of(const std::vector<Effect>& list, EffectKind kind) {
    for (const Effect& e : list) {
        if (e.kind == kind) return e.amplifier;
    }
    return std::nullopt;
}

void advance(std::vector<Effect>& list, float dt) {
    for (Effect& e : list) e.remaining -= dt;  // +inf stays +inf
    // `!(x > 0)` also drops a NaN time, which could never run out on its own.
    std::erase_if(list, [](const Effect& e) { return !(e.remaining > 0.0f); });
}

}  // namespace qm::effects
