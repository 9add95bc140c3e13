// Game modes and the chat commands typed on the in-game chat line.

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "effects.hpp"
#include "enchant.hpp"
#include "session.hpp"
#include "xp.hpp"

namespace qm {

namespace {

// Parses and runs the commands typed on the chat line, and switches the player between survival,
// creative and spectator. run_command strips an optional leading '/' and splits the line on ASCII
// or Unicode white space. It then handles the server-owner commands, help, seed and clearchat
// before it checks whether the world allows commands, and after that only the listed commands.
// Each command reads its arguments with the small parsers in the anonymous namespace and changes
// Session state: player, inventory, game time or spawn. It reports back through message in the
// INFO or ERROR colour, and "effect" is handed on to effect_command.
constexpr Rgba INFO{0.65f, 0.8f, 1.0f, 1.0f};
constexpr Rgba ERROR{0.898f, 0.345f, 0.345f, 1.0f};

// Length of the white-space character at the front of `s` (ASCII or Unicode, as UTF-8), 0 when none.
std::size_t space_at(std::string_view s) {
    if (s.empty()) return 0;
    const char c = s[0];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    constexpr std::string_view WIDE[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
        "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
        "\xE3\x80\x80"};
    for (std::string_view w : WIDE)
        if (s.starts_with(w)) return w.size();
    return 0;
}

// Splits on any run of white space found by space_at, so several spaces or mixed kinds between
// words give no empty words. Other bytes are copied one at a time, so multi-byte UTF-8 characters
// stay whole within a word.
std::vector<std::string> split_words(std::string_view s) {
    std::vector<std::string> words;
    std::string word;
    while (!s.empty()) {
        if (const std::size_t n = space_at(s)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
            s.remove_prefix(n);
        } else {
            word.push_back(s[0]);
            s.remove_prefix(1);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Only ASCII letters are changed; other bytes, including UTF-8 sequences, are copied unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A plain decimal number of the type's width with an optional leading "+".
template <typename T>
std::optional<T> parse_unsigned(std::string_view w) {
    // Leading zeros are accepted, and "+" alone is rejected by the empty check below.
    if (w.starts_with('+')) w.remove_prefix(1);
    if (w.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : w) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // The range is checked after every digit, so a long input cannot overflow the 64-bit
        // accumulator for the 8-, 16- and 32-bit types used here. For example, "+300" as uint8_t
        // reads 3, 30, then 300 > 255 and gives nullopt.
        if (v > std::numeric_limits<T>::max()) return std::nullopt;
    }
    return static_cast<T>(v);
}

// A 32-bit float as typed: decimal or exponent form, "inf", "infinity" and "nan" in any case, an optional
// sign. Values beyond the float range read as infinite, values too small for it as 0.
std::optional<float> parse_f32(std::string_view w) {
    if (w.starts_with('+')) {
        w.remove_prefix(1);
        // The '+' is stripped by hand because from_chars takes only a leading '-'; a second sign
        // such as "+-5" is refused here.
        if (w.starts_with('-') || w.starts_with('+')) return std::nullopt;
    }
    if (w.empty()) return std::nullopt;
    double d = 0;
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), d, std::chars_format::general);
    // Any trailing text, as in "3x", makes the whole word invalid rather than reading a prefix.
    if (end != w.data() + w.size()) return std::nullopt;
    const bool negative = w.starts_with('-');
    if (ec == std::errc::result_out_of_range) {
        const auto e = w.find_first_of("eE");
        // A double overflow or underflow is told apart by a negative exponent: "1e-400" gives 0
        // and "1e400" gives infinity, with the sign kept, so "-1e-400" gives -0.
        const bool tiny = e != std::string_view::npos && e + 1 < w.size() && w[e + 1] == '-';
        const float mag = tiny ? 0.0f : std::numeric_limits<float>::infinity();
        return negative ? -mag : mag;
    }
    if (ec != std::errc{}) return std::nullopt;
    // Finite doubles beyond the float range, such as "1e39", become infinite rather than relying
    // on the narrowing cast.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX))
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Rounded half away from zero and printed without decimals; never "-0".
std::string whole(double v) {
    char buf[64];
    // Adding 0.0 turns a rounded -0.0 into +0.0, so -0.4 prints "0". std::round sends 2.5 to 3 and
    // -2.5 to -3.
    std::snprintf(buf, sizeof buf, "%.0f", std::round(v) + 0.0);
    return buf;
}

std::string roman_or_unknown(std::uint32_t n) {
    constexpr std::array<std::string_view, 10> R{"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"};
    // Levels 1 to 10 get numerals; 0 or anything above 10 prints "?".
    return n >= 1 && n <= 10 ? std::string(R[n - 1]) : "?";
}

// Every kind "/give" may hand out, in search order.
constexpr auto GIVE_CANDIDATES = [] {
    // 68 kinds from the first loop minus 10 skipped, plus 31 in TOOLS_FIRST and 37 in 131..167,
    // gives 58 + 68 = 126, which fills the array exactly.
    std::array<ItemKind, 58 + 68> out{};
    std::size_t i = 0;
    for (ItemKind b = 1; b <= 68; ++b) {
        switch (b) {
            case 4: case 7: case 30: case 42: case 48: case 49: case 52: case 54: case 67: case 68: continue;
            default: out[i++] = b;
        }
    }
    constexpr std::array<ItemKind, 31> TOOLS_FIRST{100, 117, 118, 119, 120, 121, 128, 129, 122, 130, 123,
                                                   124, 125, 126, 127, 101, 102, 103, 113, 104, 105, 106,
                                                   114, 107, 108, 109, 115, 110, 111, 112, 116};
    // Their listed order, not their numeric order, decides which kind a partial name finds first.
    for (const ItemKind k : TOOLS_FIRST) out[i++] = k;
    for (ItemKind k = 131; k <= 167; ++k) out[i++] = k;
    return out;
}();

// Expects a lowercase query. An exact name anywhere in the list wins over a substring match.
// Otherwise the first name containing the query, in GIVE_CANDIDATES order, is used. A number is
// only taken as an id after both name searches fail, so a digit string that occurs in some name
// matches that name first. Ids outside the candidate list are refused.
std::optional<ItemKind> find_item(const std::string& query) {
    for (const ItemKind k : GIVE_CANDIDATES)
        if (lower(items::item_name(k)) == query) return k;
    for (const ItemKind k : GIVE_CANDIDATES)
        if (lower(items::item_name(k)).find(query) != std::string::npos) return k;
    if (const auto id = parse_unsigned<std::uint16_t>(query))
        for (const ItemKind k : GIVE_CANDIDATES)
            if (k == *id) return k;
    return std::nullopt;
}

// The index is the internal mode: 0 survival, 1 creative, 2 spectator.
std::string_view mode_text(std::uint8_t mode) {
    constexpr std::array<std::string_view, 3> T{"survival", "creative", "spectator"};
    return T[mode];
}

std::optional<std::uint8_t> mode_word(std::string_view w) {
    const std::string m = lower(w);
    if (m == "0" || m == "s" || m == "survival") return 0;
    if (m == "1" || m == "c" || m == "creative") return 1;
    // The typed "3" maps to internal mode 2, so the typed numbers and the stored index differ for
    // spectator.
    if (m == "3" || m == "sp" || m == "spectator") return 2;
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Game modes

void Session::set_game_mode(std::uint8_t mode) {
    // Values above 2 are ignored with no message.
    if (mode > 2) return;
    const bool was_spectator = player.spectator;
    player.spectator = mode == 2;
    // Spectator also sets creative. Creative leaves flying as it was, while survival forces it off
    // and spectator forces it on.
    player.creative = mode != 0;
    if (mode == 0) player.flying = false;
    if (mode == 2) player.flying = true;
    player.vel = {};
    data.mode = std::string(mode_text(mode));
    // Out of spectator the body may sit inside blocks.
    if (mode != 2 && was_spectator) needs_snap = true;
    // An open container screen is closed whenever the mode changes.
    if (container.open()) close_screen();
    constexpr std::array<std::string_view, 3> NAMES{"Survival", "Creative", "Spectator"};
    message("Game mode set to " + std::string(NAMES[mode]) + ".", colours::GAME_MODE);
}

// ---------------------------------------------------------------------------------------------
// Chat commands

void Session::run_command(std::string_view line) {
    // The slash is optional, so "help" and "/help" run the same command.
    if (line.starts_with('/')) line.remove_prefix(1);
    const std::vector<std::string> words = split_words(line);
    if (words.empty()) return;
    const std::string& cmd = words[0];
    // Gives the i-th word, or nullopt when the line is shorter, so optional arguments need no size
    // checks.
    auto arg = [&](std::size_t i) -> std::optional<std::string_view> {
        if (i < words.size()) return words[i];
        return std::nullopt;
    };

    // The owner's requests go to the hosted server, which decides who may; its reply comes later.
    if (cmd == "gamerule" || cmd == "whitelist") {
        const bool rule = cmd == "gamerule";
        // Without a hosted server the request is refused locally and nothing is sent.
        if (!hosted) {
            message(rule ? "/gamerule works on hosted servers: /gamerule pvp on|off" : "/whitelist only works on hosted servers.",
                    ERROR);
            return;
        }
        // Missing arguments default to "pvp" or "list" for the first value and an empty string for
        // the second.
        const std::string first(arg(1).value_or(rule ? "pvp" : "list"));
        const std::string second(arg(2).value_or(""));
        hosted->start_command(nlohmann::json{{"action", cmd},
                                             {"address", hosted->address},
                                             {rule ? "rule" : "op", first},
                                             {rule ? "value" : "user", second}});
        return;
    }
    // help, seed and clearchat run before the allow_commands check, so they work in any world.
    if (cmd == "help") {
        message("Commands: /time set <day|noon|night|midnight>, /gamemode <survival|creative|spectator>,", INFO);
        message("/tp <x> <y> <z>, /give <item> [count], /xp <points> | /xp <n>L, /enchant <name> [level], "
                "/effect give|clear, /clear, /spawn, /setspawn, /seed, /kill, /clearchat",
                INFO);
        message("Hold F3 and press F4 to switch game modes.", INFO);
        if (hosted && hosted->is_owner)
            message("Server owner: /whitelist on | off | add <user> | remove <user> | list, /gamerule pvp on | off", INFO);
        return;
    }
    if (cmd == "seed") {
        message("Seed: " + std::to_string(data.seed), INFO);
        return;
    }
    if (cmd == "clearchat") {
        chat.clear();
        return;
    }

    constexpr std::array<std::string_view, 12> ALLOWED{"kill",     "time", "give", "clear", "spawn", "effect",
                                                       "gamemode", "gm",   "setspawn", "tp", "xp",    "enchant"};
    // This check comes before the name check, so in such a world an unknown name is also reported
    // as not allowed.
    if (!data.allow_commands) {
        message("Commands are not allowed in this world.", ERROR);
        return;
    }
    if (std::find(ALLOWED.begin(), ALLOWED.end(), cmd) == ALLOWED.end()) {
        message("Unknown command: /" + cmd + ". Type /help.", ERROR);
        return;
    }

    if (cmd == "kill") {
        player.damage(1000.0f, DamageCause::Void);
    } else if (cmd == "time") {
        // Accepts both "/time set noon" and "/time noon": with three or more words the third is
        // used, otherwise the second. "/time set" alone looks up "set" and prints usage. Matching
        // is case-sensitive.
        const auto word = words.size() >= 3 ? arg(2) : arg(1);
        constexpr std::array<std::pair<std::string_view, double>, 5> MOMENTS{
            {{"day", 0.03}, {"noon", 0.25}, {"night", 0.52}, {"sunset", 0.52}, {"midnight", 0.75}}};
        const auto it = std::find_if(MOMENTS.begin(), MOMENTS.end(), [&](const auto& m) { return word && m.first == *word; });
        if (it == MOMENTS.end()) {
            message("Usage: /time set <day|noon|night|midnight>", ERROR);
            return;
        }
        const double day = session::DAY_LENGTH;
        // Always the chosen moment of the next day, never back in time.
        game_time = (std::floor(game_time / day) + 1.0 + it->second) * day;
        message("Time changed.", INFO);
    } else if (cmd == "give") {
        const auto what = arg(1);
        std::optional<ItemKind> kind;
        if (what) {
            std::string query = lower(*what);
            // Underscores stand for spaces, so "/give oak_planks" can match a name with a space.
            std::replace(query.begin(), query.end(), '_', ' ');
            kind = find_item(query);
        }
        if (!kind) {
            message("Unknown item. Try /give torch 16", ERROR);
            return;
        }
        std::uint32_t count = 1;
        if (const auto c = arg(2))
            if (const auto n = parse_unsigned<std::uint32_t>(*c); n && *n > 0) count = *n;
        count = std::min<std::uint32_t>(count, 2304);
        // The floor of 1 keeps the loop moving even if a kind reports a stack limit of 0.
        const std::uint32_t limit = std::max<std::uint32_t>(1, items::stack_limit(*kind));
        // Hands out whole stacks: 100 items with a limit of 64 become 64 then 36.
        for (std::uint32_t left = count; left > 0;) {
            const std::uint32_t n = std::min(left, limit);
            give(Item{*kind, n});
            left -= n;
        }
        message("Gave " + std::to_string(count) + " x " + std::string(items::item_name(*kind)) + ".", INFO);
    } else if (cmd == "clear") {
        std::uint64_t total = 0;
        // Every slot is emptied; counted decides only whether its items go into the reported
        // total.
        auto empty = [&](Slot& s, bool counted) {
            if (s && counted) total += s->count;
            s.reset();
        };
        for (Slot& s : inventory.slots) empty(s, true);
        empty(inventory.offhand, true);
        empty(cursor_stack, true);
        // Crafting-grid contents are removed but not included in the count.
        for (Slot& s : craft_grid) empty(s, false);
        message("Cleared " + std::to_string(total) + " item(s) from your inventory.", INFO);
    } else if (cmd == "spawn") {
        player.pos = spawn_point;
        player.vel = {};
        // Setting loading and needs_snap makes the session wait for the area and then place the
        // body safely at the new spot.
        loading = true;
        needs_snap = true;
        loading_since = session::wall_clock();
        message("Teleported to spawn.", INFO);
    } else if (cmd == "setspawn") {
        spawn_point = player.pos;
        data.spawn = player.pos;
        message("Spawn point set.", INFO);
    } else if (cmd == "tp") {
        // Words that fail to parse are skipped, not rejected, so the command succeeds whenever
        // exactly three words read as numbers.
        std::vector<float> v;
        for (std::size_t i = 1; i < words.size(); ++i)
            if (const auto f = parse_f32(words[i])) v.push_back(*f);
        // A coordinate that is not finite never reaches the player's position.
        const bool finite = std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); });
        if (v.size() != 3 || !finite) {
            message("Usage: /tp <x> <y> <z>", ERROR);
            return;
        }
        // Within the edge the body keeps to.
        player.pos = player::within_edge({v[0], std::clamp(v[1], 1.0f, 148.0f), v[2]});
        player.vel = {};
        // Resetting fall_distance stops a teleport from counting as a fall.
        player.fall_distance = 0;
        loading = true;
        loading_since = session::wall_clock();
        message("Teleported to " + whole(v[0]) + " " + whole(v[1]) + " " + whole(v[2]) + ".", INFO);
    } else if (cmd == "gamemode" || cmd == "gm") {
        // A missing argument and an unknown word both lead to the usage message.
        const auto mode = arg(1) ? mode_word(*arg(1)) : std::nullopt;
        if (!mode) {
            message("Usage: /gamemode <survival|creative|spectator>", ERROR);
            return;
        }
        set_game_mode(*mode);
    } else if (cmd == "xp") {
        std::optional<std::uint32_t> points;
        if (const auto a = arg(1)) {
            const std::string w = lower(*a);
            // A trailing 'l' (either case, after lower) means levels rather than points, so "5L"
            // and "5l" match. "0L" and "0" are refused by the >= 1 checks.
            if (w.ends_with('l')) {
                if (const auto n = parse_unsigned<std::uint32_t>(std::string_view(w).substr(0, w.size() - 1)); n && *n >= 1) {
                    const std::uint32_t level = xp::level_of(player.xp).level;
                    const std::uint64_t gap =
                        xp::points_for_level(level + std::min<std::uint32_t>(*n, 1000)) - xp::points_for_level(level);
                    // The difference is clamped so it fits the 32-bit amount gain_xp takes.
                    points = static_cast<std::uint32_t>(std::min<std::uint64_t>(gap, std::numeric_limits<std::uint32_t>::max()));
                }
            } else if (const auto n = parse_unsigned<std::uint32_t>(w); n && *n >= 1) {
                points = *n;
            }
        }
        if (!points) {
            message("Usage: /xp <points> or /xp <levels>L", ERROR);
            return;
        }
        gain_xp(*points);
        message("Gave " + std::to_string(*points) + " XP. You are level " + std::to_string(xp::level_of(player.xp).level) + ".",
                INFO);
    } else if (cmd == "enchant") {
        // A missing or unknown name prints usage with every key from id 1 to enchant::COUNT.
        const auto e = arg(1) ? enchant::find(*arg(1)) : std::nullopt;
        if (!e) {
            std::string keys;
            for (int id = 1; id <= enchant::COUNT; ++id) {
                if (!keys.empty()) keys += ", ";
                keys += enchant::key(static_cast<Enchant>(id));
            }
            message("Usage: /enchant <name> [level]. Names: " + keys, ERROR);
            return;
        }
        std::uint8_t level = 1;
        if (const auto w = arg(2))
            if (const auto n = parse_unsigned<std::uint8_t>(*w)) level = *n;
        Slot& held = inventory.held();
        if (!held) {
            message("Hold the item you want to enchant.", ERROR);
            return;
        }
        if (!enchant::apply(*held, *e, level)) {
            message(std::string(enchant::name(*e)) + ": can't go on that (or clashes with an enchantment it has).", ERROR);
            return;
        }
        // The level shown is read back from the item after apply, so it reflects what the item
        // actually holds.
        message("Enchanted " + std::string(items::item_name(held->kind)) + " with " + std::string(enchant::name(*e)) + " " +
                    roman_or_unknown(enchant::level(held->enchants, *e)) + ".",
                INFO);
    } else if (cmd == "effect") {
        effect_command(words);
    }
}

// ---------------------------------------------------------------------------------------------
// The status-effect command

void Session::effect_command(const std::vector<std::string>& words) {
    // Words starting with '@' are dropped, so they don't shift the positions of the other
    // arguments.
    std::vector<std::string_view> args;
    for (std::size_t i = 1; i < words.size(); ++i)
        if (!words[i].starts_with('@')) args.push_back(words[i]);
    auto usage = [&] {
        message("Usage: /effect give <effect> [seconds|infinite] [amplifier]", ERROR);
        message("       /effect clear [effect]   \xC2\xB7   /effect list", ERROR);
    };
    if (args.empty()) return usage();
    std::vector<Effect>& active = player.effects;

    if (args[0] == "clear") {
        // "clear" alone removes every effect and reports how many there were.
        if (args.size() == 1) {
            const std::size_t n = active.size();
            active.clear();
            message("Removed " + std::to_string(n) + " effect(s).", INFO);
            return;
        }
        const EffectKind kind = effects::parse(args[1]);
        if (kind == EffectKind::None) {
            message("Unknown effect: " + std::string(args[1]), ERROR);
            return;
        }
        // Removes every entry of that kind; a count of 0 means the player had none.
        const auto gone = std::erase_if(active, [kind](const Effect& e) { return e.kind == kind; });
        const std::string name(effects::name(kind));
        if (gone == 0)
            message("You don't have " + name + ".", ERROR);
        else
            message("Removed " + name + ".", INFO);
        return;
    }
    if (args[0] == "list") {
        std::string keys;
        for (const std::string_view k : effects::KEYS) {
            if (!keys.empty()) keys += ", ";
            keys += k;
        }
        message("Effects: " + keys, INFO);
        return;
    }
    std::size_t at = 0;
    // "give" is optional: "/effect speed 10" reads the same as "/effect give speed 10".
    if (args[0] == "give") {
        if (args.size() == 1) return usage();
        at = 1;
    }
    const EffectKind kind = effects::parse(args[at]);
    if (kind == EffectKind::None) {
        message("Unknown effect: " + std::string(args[at]) + ". Try /effect list", ERROR);
        return;
    }
    // Default duration when none is typed.
    float seconds = 30.0f;
    if (at + 1 < args.size()) {
        const std::string_view d = args[at + 1];
        // parse_f32 also reads "inf", "infinity" and "Inf" as infinite, so those reach the same
        // result through the else branch.
        if (d == "inf" || d == "infinite") {
            seconds = std::numeric_limits<float>::infinity();
        } else {
            const auto f = parse_f32(d);
            // Written as !(f > 0) so NaN is refused along with zero and negative values.
            if (!f || !(*f > 0.0f)) return usage();
            seconds = std::min(*f, 1'000'000.0f);
        }
    }
    std::uint8_t amplifier = 0;
    if (at + 2 < args.size()) {
        const auto a = parse_unsigned<std::uint8_t>(args[at + 2]);
        if (!a) return usage();
        // Capped at 254 so amplifier + 1 fits in a uint8_t-sized level shown in roman numerals;
        // amplifier 0 is shown as level I.
        amplifier = std::min<std::uint8_t>(*a, 254);
    }
    player.add_effect(kind, amplifier, seconds);
    const std::string head = std::string(effects::name(kind)) + " " + effects::roman(amplifier + 1u);
    // Instant effects report no duration; infinite ones say "forever", and others show whole
    // seconds.
    if (effects::is_instant(kind))
        message("Applied " + head + ".", INFO);
    else if (std::isinf(seconds))
        message("Gave " + head + " forever.", INFO);
    else
        message("Gave " + head + " for " + whole(seconds) + " seconds.", INFO);
}

}  // namespace qm
