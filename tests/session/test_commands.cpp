/*
 * Drives a Session through its chat command parser and related state changes, checking the exact
 * chat text, colour and player or world state each line leaves. session_of builds a fresh world
 * with a fixed seed and clears loading, snap and chat so each test starts quiet. run captures only
 * the chat lines a command adds, and one_line also demands exactly one line of an expected colour.
 * Table-driven cases pin both accepted spellings and the usage or error line for bad input. Most
 * cases build a new Session so no state carries from one case to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "enchant.hpp"
#include "session.hpp"
#include "xp.hpp"

namespace qm {
namespace {

// INFO and ERROR are compared by exact equality with the colours commands post, so every component
// must match.
constexpr Rgba INFO{0.65f, 0.8f, 1.0f, 1.0f};
constexpr Rgba ERROR{0.898f, 0.345f, 0.345f, 1.0f};

// commands=false builds a world where most commands are refused; loading and needs_snap are
// cleared so tests see only what a command sets, and chat is cleared to drop start-up messages.
Session session_of(std::string_view mode = "survival", bool commands = true) {
    WorldData d = WorldData::make_new("Commands", mode, 4242);
    d.allow_commands = commands;
    Session s = Session::start(std::move(d), false, "");
    s.loading = false;
    s.needs_snap = false;
    s.chat.clear();
    return s;
}

// Runs a line and returns the chat lines it added.
std::vector<ChatLine> run(Session& s, std::string_view line) {
    const std::size_t before = s.chat.size();
    s.run_command(line);
    // A command such as /clearchat can shrink chat; returning empty avoids slicing from a position
    // past the end.
    if (s.chat.size() < before) return {};
    return {s.chat.begin() + static_cast<std::ptrdiff_t>(before), s.chat.end()};
}

std::string one_line(Session& s, std::string_view line, Rgba colour) {
    const auto lines = run(s, line);
    // On a wrong count it returns a marker such as "<2 lines>" so the caller's comparison shows
    // the mismatch instead of indexing out of range.
    if (lines.size() != 1) return "<" + std::to_string(lines.size()) + " lines>";
    EXPECT_EQ(lines[0].colour, colour) << line;
    return lines[0].text;
}

// Sums counts across main slots only; armour, offhand and cursor items are not included.
std::uint32_t total_of(const Session& s, ItemKind kind) {
    std::uint32_t n = 0;
    for (const Slot& slot : s.inventory.slots)
        if (slot && slot->kind == kind) n += slot->count;
    return n;
}

TEST(GameMode, FlagsSnapAndMessage) {
    Session s = session_of("spectator");
    ASSERT_TRUE(s.player.spectator && s.player.flying);
    s.player.vel = {1, 2, 3};
    // Leaving spectator requests a snap and zeroes velocity, and flying carries over from
    // spectator into creative.
    s.set_game_mode(1);
    EXPECT_TRUE(s.player.creative);
    EXPECT_FALSE(s.player.spectator);
    EXPECT_TRUE(s.player.flying);
    EXPECT_TRUE(s.needs_snap);
    EXPECT_EQ(s.player.vel, Vec3{});
    EXPECT_EQ(s.data.mode, "creative");
    ASSERT_FALSE(s.chat.empty());
    EXPECT_EQ(s.chat.back().text, "Game mode set to Creative.");
    EXPECT_EQ(s.chat.back().colour, colours::GAME_MODE);

    s.needs_snap = false;
    // Spectator also sets creative and flying, but entering it does not request a snap.
    s.set_game_mode(2);
    EXPECT_TRUE(s.player.spectator && s.player.creative && s.player.flying);
    EXPECT_FALSE(s.needs_snap);
    EXPECT_EQ(s.data.mode, "spectator");

    s.set_game_mode(0);
    EXPECT_FALSE(s.player.spectator || s.player.creative || s.player.flying);
    EXPECT_EQ(s.data.mode, "survival");
    EXPECT_EQ(s.chat.back().text, "Game mode set to Survival.");

    // Creative leaves flying as it was.
    s.set_game_mode(1);
    EXPECT_FALSE(s.player.flying);
}

TEST(GameMode, ClosesAnOpenScreenBeforeTheMessage) {
    Session s = session_of("creative");
    s.open_screen({ContainerScreen::CraftingTable});
    s.craft_grid[4] = Item{5, 3};
    s.cursor_stack = Item{26, 2};
    // The mode switch closes the crafting screen first, returning the grid's and cursor's items to
    // the inventory, and posts its message last.
    s.set_game_mode(0);
    EXPECT_FALSE(s.container.open());
    EXPECT_FALSE(s.craft_grid[4]);
    EXPECT_FALSE(s.cursor_stack);
    EXPECT_EQ(total_of(s, 5), 3u);
    EXPECT_EQ(total_of(s, 26), 2u);
    EXPECT_EQ(s.chat.back().text, "Game mode set to Survival.");
}

TEST(GameMode, DimensionRoundTripKeepsChanges) {
    WorldData d = WorldData::make_new("Trip", "survival", 0);  // seed 0 generates with the default seed
    Session s = Session::start(std::move(d), false, "");
    const ChunkPos c = chunk_of({floor_i32(s.player.pos.x), 0, floor_i32(s.player.pos.z)});
    s.world.generate_chunk(c.x, c.z);
    const BlockPos cell{c.x * 16 + 3, 100, c.z * 16 + 4};
    s.world.set(cell, Block::Bricks);
    // Snapshot of the edited chunk, compared after the round trip to show nothing was regenerated
    // over it.
    const SectionCells<Block> before = s.world.chunk(c.x, c.z)->blocks;
    s.world.mined = 7;
    s.world.placed = 9;
    s.chat.clear();

    // Changing to the current dimension does nothing: no message and no terrain reload.
    s.change_dimension(0);
    EXPECT_TRUE(s.chat.empty());
    EXPECT_FALSE(s.reload_terrain);

    s.portal_armed = true;
    s.change_dimension(1);
    EXPECT_EQ(s.dimension(), 1);
    EXPECT_EQ(s.data.dim, "underglow");
    EXPECT_TRUE(s.reload_terrain);
    // A real change disarms the portal so it cannot fire again at once.
    EXPECT_FALSE(s.portal_armed);
    s.change_dimension(0);
    s.change_dimension(1);
    s.change_dimension(0);
    // Trace: 0→1 posts an entry and the advancement, then 1→0, 0→1 and 1→0 post one entry each,
    // making 2+3=5 lines; the advancement is posted only once.
    ASSERT_EQ(s.chat.size(), 5u);  // four entries and one advancement
    EXPECT_EQ(s.chat[0].text, "Entered The Underglow.");
    EXPECT_EQ(s.chat[0].colour, colours::GOLD);
    EXPECT_EQ(s.chat[1].text, "Advancement unlocked: [Into the Glow]");
    EXPECT_EQ(s.chat[2].text, "Entered Overworld.");
    // The overworld is stored as an empty dimension string.
    EXPECT_EQ(s.data.dim, "");
    EXPECT_EQ(s.world.mined, 7u);
    EXPECT_EQ(s.world.placed, 9u);
    // Generating the chunk again after returning must keep the placed bricks and the whole
    // snapshot, along with the mined and placed counters.
    s.world.generate_chunk(c.x, c.z);
    EXPECT_EQ(s.world.get(cell), Block::Bricks);
    EXPECT_EQ(s.world.chunk(c.x, c.z)->blocks, before);
}

TEST(GameMode, OpeningAScreenStopsMiningAndEating) {
    Session s = session_of();
    s.mining = BlockPos{1, 2, 3};
    s.mine_progress = 0.5f;
    s.use_time = 1.0f;
    s.sounds.clear();
    // Opening a screen cancels mining and eating progress and plays one quiet click with no
    // position.
    s.open_screen({ContainerScreen::Inventory});
    EXPECT_TRUE(s.container.open());
    EXPECT_FALSE(s.mining);
    EXPECT_EQ(s.mine_progress, 0.0f);
    EXPECT_EQ(s.use_time, 0.0f);
    ASSERT_EQ(s.sounds.size(), 1u);
    EXPECT_EQ(s.sounds[0].sfx, Sfx::Click);
    EXPECT_EQ(s.sounds[0].volume, 0.4f);
    EXPECT_FALSE(s.sounds[0].pos);
}

TEST(Commands, DispatchAndPermission) {
    Session s = session_of();
    // A bare slash or whitespace-only line adds no chat; command names are case-sensitive, so
    // /Help is unknown, while extra words after /help are ignored.
    EXPECT_TRUE(run(s, "/").empty());
    EXPECT_TRUE(run(s, "/   \t").empty());
    EXPECT_EQ(one_line(s, "/Help", ERROR), "Unknown command: /Help. Type /help.");
    EXPECT_EQ(one_line(s, "/fly high", ERROR), "Unknown command: /fly. Type /help.");

    const auto help = run(s, "/help me");
    ASSERT_EQ(help.size(), 3u);
    EXPECT_EQ(help[0].text, "Commands: /time set <day|noon|night|midnight>, /gamemode <survival|creative|spectator>,");
    EXPECT_EQ(help[2].text, "Hold F3 and press F4 to switch game modes.");
    EXPECT_EQ(help[1].colour, INFO);
    EXPECT_EQ(one_line(s, "/seed", INFO), "Seed: 4242");

    // Unicode white space separates words too.
    EXPECT_EQ(one_line(s, "/gm\xE3\x80\x80" "c", colours::GAME_MODE), "Game mode set to Creative.");

    // In a locked world /seed and /help still work, but every other line, unknown ones included,
    // gets the not-allowed message. Permission is therefore checked before the name is looked up.
    Session locked = session_of("survival", false);
    EXPECT_EQ(one_line(locked, "/seed", INFO), "Seed: 4242");
    EXPECT_EQ(run(locked, "/help").size(), 3u);
    for (const char* line : {"/give torch", "/nonsense", "/gm c", "/kill"})
        EXPECT_EQ(one_line(locked, line, ERROR), "Commands are not allowed in this world.") << line;
    EXPECT_FALSE(locked.player.creative);
    EXPECT_EQ(locked.player.health, 20.0f);

    // Without a hosted server the two server requests only explain themselves, in any world.
    EXPECT_EQ(one_line(locked, "/gamerule", ERROR), "/gamerule works on hosted servers: /gamerule pvp on|off");
    EXPECT_EQ(one_line(locked, "/whitelist add bob", ERROR), "/whitelist only works on hosted servers.");

    // /clearchat works even in a locked world and empties chat; later messages append normally.
    run(locked, "/clearchat");
    EXPECT_TRUE(locked.chat.empty());
    locked.message("next", INFO);
    EXPECT_EQ(locked.chat.size(), 1u);
}

TEST(Commands, Time) {
    // after empty means the line must produce the usage error and leave the time unchanged.
    struct Case {
        const char* line;
        double before;
        std::optional<double> after;  // none: the usage line
    };
    // The second word is not checked ("/time x sunset" works, and "/time noon" works without it),
    // sunset is accepted though absent from the usage, and value words are case-sensitive. Results
    // depend on the starting time: noon from 1500 lands at 2700, midnight from 1199 at 2100.
    const Case cases[] = {
        {"/time set noon", 1500, 2700},      {"/time noon", 1500, 2700},       {"/time set day", 0, 1236},
        {"/time x sunset", 600, 1200 * 1.52}, {"/time set midnight", 1199, 2100}, {"/time set Noon", 1500, std::nullopt},
        {"/time", 1500, std::nullopt},       {"/time set", 1500, std::nullopt},
    };
    for (const Case& c : cases) {
        Session s = session_of();
        s.game_time = c.before;
        if (c.after) {
            EXPECT_EQ(one_line(s, c.line, INFO), "Time changed.") << c.line;
            // EXPECT_NEAR because 1200 * 1.52 is not exact in a double.
            EXPECT_NEAR(s.game_time, *c.after, 1e-9) << c.line;
        } else {
            EXPECT_EQ(one_line(s, c.line, ERROR), "Usage: /time set <day|noon|night|midnight>") << c.line;
            EXPECT_EQ(s.game_time, c.before) << c.line;
        }
    }
}

TEST(Commands, GameModeWords) {
    // Words are case-insensitive and prefixes such as s or SP work; the numbers 0, 1 and 3 are
    // accepted but 2 is not. -1 marks a usage error that leaves the mode creative.
    const std::pair<const char*, int> cases[] = {
        {"/gamemode creative", 1}, {"/gm C", 1},   {"/gm 1", 1},      {"/gm SP", 2},     {"/gm 3", 2},
        {"/gamemode s", 0},        {"/gm 0", 0},   {"/gm 2", -1},     {"/gm", -1},       {"/gm hardcore", -1},
    };
    for (const auto& [line, mode] : cases) {
        Session s = session_of("creative");
        if (mode < 0) {
            EXPECT_EQ(one_line(s, line, ERROR), "Usage: /gamemode <survival|creative|spectator>") << line;
            EXPECT_EQ(s.data.mode, "creative");
        } else {
            run(s, line);
            EXPECT_EQ(s.player.creative, mode != 0) << line;
            EXPECT_EQ(s.player.spectator, mode == 2) << line;
        }
    }
}

TEST(Commands, Give) {
    struct Case {
        const char* line;
        ItemKind kind;  // 0: unknown item
        std::uint32_t count;
        const char* text;
    };
    // A count of 0 or a negative count becomes 1, a leading + is read, and 5000 is cut to 2304.
    // Numeric id 26 is accepted while 30 is not, and "plank" finds Oak Planks.
    const Case cases[] = {
        {"/give oak_planks 64", 8, 64, "Gave 64 x Oak Planks."},
        {"/give plank", 8, 1, "Gave 1 x Oak Planks."},
        {"/give 26 3", 26, 3, "Gave 3 x Torch."},
        {"/give TORCH 0", 26, 1, "Gave 1 x Torch."},
        {"/give torch +7", 26, 7, "Gave 7 x Torch."},
        {"/give torch -7", 26, 1, "Gave 1 x Torch."},
        {"/give stone 5000", 3, 2304, "Gave 2304 x Stone."},
        {"/give lava", 0, 0, "Unknown item. Try /give torch 16"},
        {"/give 30", 0, 0, "Unknown item. Try /give torch 16"},
        {"/give", 0, 0, "Unknown item. Try /give torch 16"},
    };
    for (const Case& c : cases) {
        Session s = session_of();
        const auto lines = run(s, c.line);
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_EQ(lines[0].text, c.text) << c.line;
        if (c.kind == 0) {
            EXPECT_EQ(lines[0].colour, ERROR);
            // An unknown item leaves every inventory slot empty.
            EXPECT_TRUE(std::none_of(s.inventory.slots.begin(), s.inventory.slots.end(), [](const Slot& x) { return x.has_value(); }));
        } else {
            EXPECT_EQ(total_of(s, c.kind), c.count) << c.line;
        }
    }

    // 2304 is 36 stacks: the inventory is full and nothing is thrown.
    Session s = session_of();
    run(s, "/give stone 5000");
    // Slot 35 is the last of 36 full stacks of 64.
    EXPECT_EQ(s.inventory.slots[35]->count, 64u);
    EXPECT_TRUE(s.drops.empty());
    // More than fits is thrown in front of the player, and the line still shows what was asked.
    EXPECT_EQ(one_line(s, "/give torch 65", INFO), "Gave 65 x Torch.");
    ASSERT_EQ(s.drops.size(), 2u);
    // The 65 surplus torches fall as two drops whose counts together make 65.
    EXPECT_EQ(s.drops[0].item.count + s.drops[1].item.count, 65u);
}

// Far teleports end at the edge the body keeps to, and the world's periodic scans end even far
// beyond it, where a cell coordinate saturates.
TEST(Commands, FarTeleportStaysInTheWorld) {
    // The last case keeps x at -99999.5 but moves z from 100000 to E, so E lies between 99999.5
    // and 100000; the message shows the typed values rounded and written out in full.
    constexpr float E = player::EDGE;
    const struct {
        const char* line;
        Vec3 pos;
        const char* text;
    } cases[] = {
        {"/tp 29999000 64 0", Vec3{E, 64, 0}, "Teleported to 29999000 64 0."},
        {"/tp 3000000000 64 0", Vec3{E, 64, 0}, "Teleported to 3000000000 64 0."},
        {"/tp -4e7 64 4e7", Vec3{-E, 64, E}, "Teleported to -40000000 64 40000000."},
        {"/tp -99999.5 64 100000", Vec3{-99999.5f, 64, E}, "Teleported to -100000 64 100000."},
    };
    for (const auto& c : cases) {
        Session s = session_of();
        EXPECT_EQ(one_line(s, c.line, INFO), c.text);
        EXPECT_EQ(s.player.pos, c.pos) << c.line;
        s.loading = false;
        // Twelve 0.05-second ticks run the world's periodic scans near the edge; the test only
        // needs them to finish.
        for (int i = 0; i < 12; ++i) s.tick_world(0.05f);
    }
    Session s = session_of();
    s.loading = false;
    // At 3e9 the cell coordinate saturates, which the scans must still get through.
    s.player.pos = {3e9f, 64, 3e9f};
    for (int i = 0; i < 12; ++i) s.tick_world(0.05f);

    // A saved place beyond the edge starts at the edge and is settled on the ground there; the record's
    // spawn point stays as saved while the body's spawn keeps to the edge.
    WorldData d = WorldData::make_new("Far", "survival", 4242);
    d.player = {29'999'000.0f, 70.0f, -29'999'000.0f, 0.0f, 0.0f, false};
    d.spawn = Vec3{3e7f, 70.0f, 0.5f};
    const Session far = Session::start(std::move(d), false, "");
    EXPECT_EQ(far.player.pos, (Vec3{E, 70, -E}));
    EXPECT_TRUE(far.needs_snap);
    // The body's spawn is clamped on x to E, while the saved record at 501 keeps the value as
    // given.
    EXPECT_EQ(far.spawn_point, (Vec3{E, 70, 0.5f}));
    EXPECT_EQ(far.data.spawn, (Vec3{3e7f, 70.0f, 0.5f}));
}

TEST(Commands, TeleportAndSpawn) {
    struct Case {
        const char* line;
        std::optional<Vec3> pos;
        const char* text;
    };
    // Height is clamped (500 to 148, -0.4 to 1) and non-numeric words are skipped. The message
    // rounds the typed numbers and shows the asked height. Wrong word counts, nan, inf and 1e50,
    // which is too large for a float, all give the usage line.
    const Case cases[] = {
        {"/tp 10 500 -3", Vec3{10, 148, -3}, "Teleported to 10 500 -3."},
        {"/tp 10 abc 64 -3", Vec3{10, 64, -3}, "Teleported to 10 64 -3."},
        {"/tp +2.5 -0.4 7.49", Vec3{2.5f, 1, 7.49f}, "Teleported to 3 0 7."},
        {"/tp 1 2", std::nullopt, "Usage: /tp <x> <y> <z>"},
        {"/tp 1 2 3 4", std::nullopt, "Usage: /tp <x> <y> <z>"},
        {"/tp nan 2 3", std::nullopt, "Usage: /tp <x> <y> <z>"},
        {"/tp inf 2 3", std::nullopt, "Usage: /tp <x> <y> <z>"},
        {"/tp 1e50 2 3", std::nullopt, "Usage: /tp <x> <y> <z>"},
        {"/tp", std::nullopt, "Usage: /tp <x> <y> <z>"},
    };
    for (const Case& c : cases) {
        Session s = session_of();
        const Vec3 start = s.player.pos;
        s.player.vel = {1, 1, 1};
        s.player.fall_distance = 5;
        EXPECT_EQ(one_line(s, c.line, c.pos ? INFO : ERROR), c.text) << c.line;
        if (c.pos) {
            EXPECT_EQ(s.player.pos, *c.pos) << c.line;
            EXPECT_EQ(s.player.vel, Vec3{});
            EXPECT_EQ(s.player.fall_distance, 0.0f);
            // A successful /tp starts loading with a positive timestamp but leaves needs_snap off,
            // whereas /spawn sets both.
            EXPECT_TRUE(s.loading);
            EXPECT_GT(s.loading_since, 0.0);
            EXPECT_FALSE(s.needs_snap);
        } else {
            EXPECT_EQ(s.player.pos, start) << c.line;
            EXPECT_FALSE(s.loading);
        }
    }

    Session s = session_of();
    s.player.pos = {100.5f, 70, -20.25f};
    EXPECT_EQ(one_line(s, "/setspawn", INFO), "Spawn point set.");
    // /setspawn stores the player's position in the session and in the saved record.
    EXPECT_EQ(s.spawn_point, s.player.pos);
    ASSERT_TRUE(s.data.spawn);
    EXPECT_EQ(*s.data.spawn, s.player.pos);
    s.player.pos = {0, 90, 0};
    s.player.vel = {3, 0, 0};
    EXPECT_EQ(one_line(s, "/spawn", INFO), "Teleported to spawn.");
    EXPECT_EQ(s.player.pos, (Vec3{100.5f, 70, -20.25f}));
    EXPECT_EQ(s.player.vel, Vec3{});
    EXPECT_TRUE(s.loading && s.needs_snap);
}

TEST(Commands, Experience) {
    // Refused forms include zero, negatives, trailing junk, a bare L and 4294967296, one past the
    // largest 32-bit unsigned value; each leaves xp at 0.
    for (const char* bad : {"/xp", "/xp 0", "/xp 0L", "/xp -5", "/xp L", "/xp 5x", "/xp 4294967296"}) {
        Session s = session_of();
        EXPECT_EQ(one_line(s, bad, ERROR), "Usage: /xp <points> or /xp <levels>L") << bad;
        EXPECT_EQ(s.player.xp, 0u);
    }
    struct Case {
        const char* line;
        std::uint32_t start;
        std::uint64_t points;
        const char* last;
    };
    // Lowercase l also means levels, and 2000L from zero adds only points_for_level(1000), so
    // levels are capped at 1000 there.
    const Case cases[] = {
        {"/xp 30", 0, 30, "Gave 30 XP. You are level 2."},
        {"/xp 5l", 0, xp::points_for_level(5), "Gave 70 XP. You are level 5."},
        {"/xp 5L", 0, xp::points_for_level(5), "Gave 70 XP. You are level 5."},
        // Levels are counted from the current level, whatever its progress.
        {"/xp 1L", 12, xp::points_for_level(2) - xp::points_for_level(1), "Gave 11 XP. You are level 2."},
        {"/xp 2000L", 0, xp::points_for_level(1000), nullptr},
    };
    for (const Case& c : cases) {
        Session s = session_of();
        s.player.xp = c.start;
        const auto lines = run(s, c.line);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().colour, INFO);
        EXPECT_EQ(s.player.xp, c.start + c.points) << c.line;
        if (c.last) {
            EXPECT_EQ(lines.back().text, c.last) << c.line;
        }
    }
}

TEST(Commands, Enchant) {
    Session s = session_of();
    std::string keys;
    // The usage lists every enchant key for ids 1 to COUNT in order, joined by ", ".
    for (int id = 1; id <= enchant::COUNT; ++id) keys += std::string(id > 1 ? ", " : "") + std::string(enchant::key(static_cast<Enchant>(id)));
    const std::string usage = "Usage: /enchant <name> [level]. Names: " + keys;
    EXPECT_EQ(one_line(s, "/enchant", ERROR), usage);
    // A name without a level still needs the item; an unknown name gives the usage line, while a
    // known one with an empty hand gives the hold message.
    EXPECT_EQ(one_line(s, "/enchant sharpness", ERROR), usage);
    EXPECT_EQ(one_line(s, "/enchant keen_edge", ERROR), "Hold the item you want to enchant.");

    s.inventory.slots[s.inventory.selected] = Item{items::WOODEN_SWORD, 1};
    // A level of 0 is refused with the same line as an enchantment the item cannot take.
    EXPECT_EQ(one_line(s, "/enchant keen_edge 0", ERROR), "Keen Edge: can't go on that (or clashes with an enchantment it has).");
    EXPECT_EQ(one_line(s, "/enchant guard", ERROR), "Guard: can't go on that (or clashes with an enchantment it has).");
    EXPECT_EQ(one_line(s, "/enchant keen_edge 3", INFO), "Enchanted Wooden Sword with Keen Edge III.");
    // Above the maximum the stack holds the maximum; an unreadable level is 1.
    EXPECT_EQ(one_line(s, "/enchant keen_edge 200", INFO), "Enchanted Wooden Sword with Keen Edge V.");
    EXPECT_EQ(one_line(s, "/enchant sturdy x", INFO), "Enchanted Wooden Sword with Sturdy I.");
    // The held sword now has Keen Edge at the maximum, 5.
    EXPECT_EQ(enchant::level(s.inventory.held()->enchants, Enchant::KeenEdge), 5);

    // The kind's name, never the custom name.
    s.inventory.held()->label = items::new_label("Pointy");
    EXPECT_EQ(one_line(s, "/enchant sturdy 2", INFO), "Enchanted Wooden Sword with Sturdy II.");
}

TEST(Commands, ClearAndKill) {
    Session s = session_of();
    // Nine stacks of 64 make the 576 reported; armour is kept and the crafting grid is emptied
    // without being counted.
    for (std::size_t i = 0; i < 9; ++i) s.inventory.slots[i] = Item{1, 64};
    s.inventory.armor[0] = Item{items::IRON_HELM, 1};
    s.craft_grid[0] = Item{5, 10};  // emptied, not counted
    EXPECT_EQ(one_line(s, "/clear", INFO), "Cleared 576 item(s) from your inventory.");
    EXPECT_TRUE(s.inventory.armor[0]);
    EXPECT_FALSE(s.craft_grid[0]);
    EXPECT_FALSE(s.inventory.slots[0]);

    s.inventory.offhand = Item{26, 3};
    s.cursor_stack = Item{26, 4};
    // Offhand 3 plus cursor 4 make the 7 reported.
    EXPECT_EQ(one_line(s, "/clear", INFO), "Cleared 7 item(s) from your inventory.");
    EXPECT_FALSE(s.inventory.offhand || s.cursor_stack);

    // The void cause reaches a creative player too; the death itself follows in the next update.
    Session c = session_of("creative");
    // /kill adds no chat line; it only sets health to 0 with the Void cause.
    EXPECT_TRUE(run(c, "/kill").empty());
    EXPECT_EQ(c.player.health, 0.0f);
    EXPECT_EQ(c.player.last_cause, DamageCause::Void);
}

TEST(EffectCommand, Forms) {
    const std::string usage1 = "Usage: /effect give <effect> [seconds|infinite] [amplifier]";
    const std::string usage2 = "       /effect clear [effect]   \xC2\xB7   /effect list";
    struct Case {
        const char* line;
        const char* text;  // nullptr: the two usage lines
        bool error;
    };
    // "give" and a leading @p are optional. Lowercase inf or infinite means forever, "Infinite" is
    // refused, and "infinity" reads as a number capped at 1000000 seconds. Seconds are shown
    // rounded (0.4 as 0, 2.5 as 3), but 0 and negatives are refused. The amplifier is shown as
    // level amplifier+1, in numerals up to X and digits beyond; 300 and -1 are refused. Instant
    // effects report once and have no duration.
    const Case cases[] = {
        {"/effect", nullptr, true},
        {"/effect @p @s", nullptr, true},
        {"/effect give", nullptr, true},
        {"/effect give speed", "Gave Speed I for 30 seconds.", false},
        {"/effect @p speed", "Gave Speed I for 30 seconds.", false},
        {"/effect speed infinite", "Gave Speed I forever.", false},
        {"/effect speed inf 1", "Gave Speed II forever.", false},
        {"/effect speed Infinite", nullptr, true},
        {"/effect speed infinity", "Gave Speed I for 1000000 seconds.", false},
        {"/effect speed 0.4", "Gave Speed I for 0 seconds.", false},
        {"/effect speed 2.5", "Gave Speed I for 3 seconds.", false},
        {"/effect speed 0", nullptr, true},
        {"/effect speed -3", nullptr, true},
        {"/effect speed abc", nullptr, true},
        {"/effect speed 10 300", nullptr, true},
        {"/effect speed 10 -1", nullptr, true},
        {"/effect speed 10 255", "Gave Speed 255 for 10 seconds.", false},
        {"/effect speed 10 9", "Gave Speed X for 10 seconds.", false},
        {"/effect speed 10 +10", "Gave Speed 11 for 10 seconds.", false},
        {"/effect instant_health 20", "Applied Instant Health I.", false},
        {"/effect give flight", "Unknown effect: flight. Try /effect list", true},
        {"/effect clear flight", "Unknown effect: flight", true},
        {"/effect clear haste", "You don't have Haste.", true},
        {"/effect clear", "Removed 0 effect(s).", false},
    };
    for (const Case& c : cases) {
        Session s = session_of();
        const auto lines = run(s, c.line);
        if (!c.text) {
            ASSERT_EQ(lines.size(), 2u) << c.line;
            EXPECT_EQ(lines[0].text, usage1);
            EXPECT_EQ(lines[1].text, usage2);
            EXPECT_EQ(lines[1].colour, ERROR);
            EXPECT_TRUE(s.player.effects.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_EQ(lines[0].text, c.text) << c.line;
        EXPECT_EQ(lines[0].colour, c.error ? ERROR : INFO) << c.line;
    }

    Session s = session_of();
    run(s, "/effect give speed 10 255");
    ASSERT_EQ(s.player.effects.size(), 1u);
    // A typed amplifier of 255 is stored as 254, shown as level 255.
    EXPECT_EQ(s.player.effects[0].amplifier, 254);
    run(s, "/effect haste infinite");
    // Forever is stored as an infinite remaining time.
    EXPECT_TRUE(std::isinf(s.player.effects[1].remaining));
    run(s, "/effect slowness 1e9");
    // 1e9 seconds is capped at 1000000.
    EXPECT_EQ(s.player.effects[2].remaining, 1'000'000.0f);
    // Extra words after the effect name are ignored, and the remaining effects keep their order.
    EXPECT_EQ(one_line(s, "/effect clear haste extra", INFO), "Removed Haste.");
    ASSERT_EQ(s.player.effects.size(), 2u);
    EXPECT_EQ(s.player.effects[0].kind, EffectKind::Speed);
    EXPECT_EQ(s.player.effects[1].kind, EffectKind::Slowness);
    EXPECT_EQ(one_line(s, "/effect clear", INFO), "Removed 2 effect(s).");
    EXPECT_TRUE(s.player.effects.empty());
    // /effect list gives every key in the fixed order shown.
    EXPECT_EQ(one_line(s, "/effect list", INFO),
              "Effects: speed, slowness, haste, mining_fatigue, strength, weakness, instant_health, instant_damage, "
              "jump_boost, regeneration, resistance, fire_resistance, water_breathing, night_vision, invisibility, "
              "poison, hunger, saturation, levitation, slow_falling");
}

}  // namespace
}  // namespace qm
