/*
 * Checks the effect helpers: the name and key tables, the text parser, roman numerals, time
 * formatting, and how a vector of Effect values is added to, removed from, ticked down and turned
 * into and back from its saved form. Each test builds its own inputs and checks results with gtest
 * macros, so no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>

#include "effects.hpp"

using namespace qm;

namespace {
// Endless effects hold infinity as their remaining time, and several tests check that it survives
// advance and the saved form.
constexpr float INF = std::numeric_limits<float>::infinity();
}

TEST(Effects, NamesAndKeysTable) {
    struct Row {
        EffectKind kind;
        const char* name;
        const char* key;
    };
    const Row rows[] = {
        {EffectKind::Speed, "Speed", "speed"},
        {EffectKind::MiningFatigue, "Mining Fatigue", "mining_fatigue"},
        {EffectKind::InstantDamage, "Instant Damage", "instant_damage"},
        {EffectKind::NightVision, "Night Vision", "night_vision"},
        {EffectKind::SlowFalling, "Slow Falling", "slow_falling"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(effects::name(r.kind), r.name);
        EXPECT_EQ(effects::key(r.kind), r.key);
    }
    EXPECT_EQ(effects::name(EffectKind::None), "");
    // A value past the table, like None, gives an empty string rather than failing.
    EXPECT_EQ(effects::key(static_cast<EffectKind>(20)), "");
    // Every key is its name lower-cased with '_' for ' ', and parses back to its own kind.
    for (std::size_t i = 0; i < effects::COUNT; ++i) {
        std::string k(effects::NAMES[i]);
        // Builds the expected key from the display name, so 'Mining Fatigue' becomes
        // 'mining_fatigue'; the unsigned char cast keeps tolower defined for bytes above 127.
        for (char& c : k) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(effects::KEYS[i], k);
        EXPECT_EQ(effects::parse(effects::KEYS[i]), static_cast<EffectKind>(i));
        // parse also accepts display names, because it lower-cases and maps spaces to underscores
        // before the lookup.
        EXPECT_EQ(effects::parse(effects::NAMES[i]), static_cast<EffectKind>(i));
    }
}

TEST(Effects, ParseTypedText) {
    struct Row {
        const char* text;
        EffectKind kind;
    };
    // From the rows, parse strips leading 'core:' prefixes and then 'quillmere:' prefixes, each
    // possibly repeated, lower-cases the rest and maps spaces to '_'. Any other text, hyphens
    // included, gives None.
    const Row rows[] = {
        {"quillmere:Night_Vision", EffectKind::NightVision},
        {"night vision", EffectKind::NightVision},
        {"NIGHT_VISION", EffectKind::NightVision},
        {"core:quillmere:speed", EffectKind::Speed},
        {"core:core:quillmere:quillmere:haste", EffectKind::Haste},
        {"night-vision", EffectKind::None},
        {" speed", EffectKind::None},  // no trimming
        {"quillmere:core:speed", EffectKind::None},  // prefixes only in their order
        {"QUILLMERE:speed", EffectKind::None},       // prefixes are matched before lower-casing
        {"", EffectKind::None},
        {"quillmere:", EffectKind::None},
        {"\xff\xfe\x00", EffectKind::None},
    };
    // Streaming r.text names the row that failed.
    for (const Row& r : rows) EXPECT_EQ(effects::parse(r.text), r.kind) << r.text;
}

TEST(Effects, RomanAndTime) {
    // roman writes numerals for the tested values 1 to 10, while 0, 12 and 256 fall back to plain
    // decimal digits.
    EXPECT_EQ(effects::roman(1), "I");
    EXPECT_EQ(effects::roman(4), "IV");
    EXPECT_EQ(effects::roman(9), "IX");
    EXPECT_EQ(effects::roman(10), "X");
    EXPECT_EQ(effects::roman(0), "0");
    EXPECT_EQ(effects::roman(12), "12");
    EXPECT_EQ(effects::roman(256), "256");

    // format_time rounds up to whole seconds: 65.2 becomes 66, printed 1:06, and 59.01 becomes 60,
    // which carries into 1:00.
    EXPECT_EQ(effects::format_time(65.2f), "1:06");
    EXPECT_EQ(effects::format_time(59.01f), "1:00");
    EXPECT_EQ(effects::format_time(0.0f), "0:00");
    // Negative times clamp to zero instead of printing a minus sign.
    EXPECT_EQ(effects::format_time(-3.0f), "0:00");
    EXPECT_EQ(effects::format_time(9.0f), "0:09");
    // Infinity and NaN both print the same placeholder.
    EXPECT_EQ(effects::format_time(INF), "**:**");
    EXPECT_EQ(effects::format_time(std::nanf("")), "**:**");
    // 4294967295 seconds is 71582788 minutes and 15 seconds, so the minute field is not limited to
    // two digits.
    EXPECT_EQ(effects::format_time(1e30f), "71582788:15");  // saturates at 2^32 - 1 seconds
}

TEST(Effects, AddReplacesOnlyWhenStrongerOrLonger) {
    std::vector<Effect> list;
    // Effect compares as remaining, amplifier, kind; an entry for a kind already present is
    // updated in place, so list order stays by first insertion.
    effects::add(list, EffectKind::Haste, 0, 5.0f);
    effects::add(list, EffectKind::Speed, 1, 30.0f);
    effects::add(list, EffectKind::Speed, 1, 10.0f);  // weaker duration: nothing
    EXPECT_EQ(list[1], (Effect{30.0f, 1, EffectKind::Speed}));
    effects::add(list, EffectKind::Speed, 2, 1.0f);  // higher level wins even if shorter
    EXPECT_EQ(list[1], (Effect{1.0f, 2, EffectKind::Speed}));
    effects::add(list, EffectKind::Speed, 1, 40.0f);  // lower level: nothing
    EXPECT_EQ(list[1], (Effect{1.0f, 2, EffectKind::Speed}));
    effects::add(list, EffectKind::Speed, 2, 40.0f);
    EXPECT_EQ(list[1], (Effect{40.0f, 2, EffectKind::Speed}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, EffectKind::Haste);

    // None and values past the table are ignored instead of being stored.
    effects::add(list, EffectKind::None, 0, 5.0f);
    effects::add(list, static_cast<EffectKind>(77), 0, 5.0f);
    EXPECT_EQ(list.size(), 2u);

    effects::add(list, EffectKind::Poison, 0, 5.0f);
    // remove reports whether an entry went away, and the entries after it keep their order.
    EXPECT_TRUE(effects::remove(list, EffectKind::Speed));
    EXPECT_FALSE(effects::remove(list, EffectKind::Speed));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, EffectKind::Haste);
    EXPECT_EQ(list[1].kind, EffectKind::Poison);
    // amplifier_of gives nullopt for a kind not in the list, not a zero level.
    EXPECT_EQ(effects::amplifier_of(list, EffectKind::Haste), std::optional<std::uint8_t>(0));
    EXPECT_EQ(effects::amplifier_of(list, EffectKind::Speed), std::nullopt);
}

TEST(Effects, AdvanceDropsExpiredAndKeepsEndless) {
    // After one 0.02 s step, Speed at 0.01 s has expired and the NaN Poison entry is dropped too.
    std::vector<Effect> list{{0.01f, 0, EffectKind::Speed},
                             {INF, 3, EffectKind::NightVision},
                             {1.0f, 0, EffectKind::Haste},
                             {std::nanf(""), 0, EffectKind::Poison}};
    effects::advance(list, 0.02f);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, EffectKind::NightVision);
    EXPECT_EQ(list[1].kind, EffectKind::Haste);
    // 5000 seconds of steps remove Haste but never reduce infinity.
    for (int i = 0; i < 100000; ++i) effects::advance(list, 0.05f);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(std::isinf(list[0].remaining));
}

TEST(Effects, SavedFormRoundTrip) {
    std::vector<Effect> list{{INF, 1, EffectKind::WaterBreathing}, {12.5f, 0, EffectKind::Strength}};
    std::vector<SavedEffect> saved = effects::to_saved(list);
    ASSERT_EQ(saved.size(), 2u);
    // Saved entries carry key, amplifier and seconds, and infinity is written as -1.
    EXPECT_EQ(saved[0], (SavedEffect{"water_breathing", 1, -1.0f}));
    EXPECT_EQ(saved[1], (SavedEffect{"strength", 0, 12.5f}));
    // from_saved turns -1 back into infinity, so this list round-trips exactly.
    EXPECT_EQ(effects::from_saved(saved), list);
    // NaN is saved as -1 too, so it loads back as endless.
    EXPECT_EQ(effects::to_saved({{std::nanf(""), 0, EffectKind::Speed}})[0].remaining, -1.0f);

    // Unknown ids are dropped; display names and prefixes load; instant kinds are never held;
    // a repeated kind keeps the stronger entry.
    std::vector<SavedEffect> odd{{"wings_of_doom", 3, 5.0f},
                                 {"Night Vision", 0, -7.0f},
                                 {"instant_health", 0, 5.0f},
                                 {"quillmere:speed", 0, 50.0f},
                                 {"speed", 2, 5.0f},
                                 {"", 0, 1.0f}};
    std::vector<Effect> loaded = effects::from_saved(odd);
    ASSERT_EQ(loaded.size(), 2u);
    // A negative time other than -1 also loads as endless, and of the two Speed entries level 2
    // wins over the longer level 0, the same rule add uses.
    EXPECT_EQ(loaded[0], (Effect{INF, 0, EffectKind::NightVision}));
    EXPECT_EQ(loaded[1], (Effect{5.0f, 2, EffectKind::Speed}));
}
