/*
 * Covers the session's start-up, chat, random state, advancements, player input, mining, placing,
 * eating, portals, screens, time of day and death through its public calls. started opens a
 * fixed-seed world and generates the chunks around spawn. Arena builds a known patch of stone and
 * air around the player and adds helpers to hold an item and to count mining frames. Tests either
 * drive whole frames through update_player and tick_world with a 0.05 s step, or call single
 * operations such as break_block, mining_time or close_screen, then check world, inventory, chat,
 * sound and advancement state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "enchant.hpp"
#include "links.hpp"
#include "session.hpp"

namespace qm {
namespace {

// One frame lasts 0.05 s, so 20 frames make a second in every frame count below.
constexpr float DT = 0.05f;

// A survival session on the seed-12345 world with the chunks around the spawn generated.
Session started(std::string_view mode = "survival", bool fresh = true) {
    // Seed 12345 keeps the terrain and the derived seeds the same from run to run.
    Session s = Session::start(WorldData::make_new("Test World", mode, 12345), fresh, "  Ann  ");
    for (const ChunkPos c : s.world.wanted_chunks(s.player.pos, 1)) s.world.generate_chunk(c.x, c.z);
    return s;
}

// Clears a 7 x 4 x 7 box of air above a stone floor around the player's column, facing -z with a level
// view, so a test controls every block it targets.
struct Arena {
    // This default is never used, because the constructor initialises s itself.
    Session s = started();
    BlockPos feet;

    // Lays a stone floor at y 69 and four cells of air above it, for dx -3..3 and dz -6..3 around
    // the player's column.
    explicit Arena(std::string_view mode = "survival") : s(started(mode)) {
        const Vec3 p = s.player.pos;
        feet = {floor_i32(p.x), 70, floor_i32(p.z)};
        for (int dx = -3; dx <= 3; ++dx)
            for (int dz = -6; dz <= 3; ++dz) {
                s.world.set({feet.x + dx, feet.y - 1, feet.z + dz}, Block::Stone);
                for (int dy = 0; dy < 4; ++dy) s.world.set({feet.x + dx, feet.y + dy, feet.z + dz}, Block::Air);
            }
        // Centres the player in the cleared column, standing on the floor at y 70.
        s.player.pos = {static_cast<float>(feet.x) + 0.5f, static_cast<float>(feet.y), static_cast<float>(feet.z) + 0.5f};
        s.player.yaw = 0;
        s.player.pitch = 0;
        // Clearing needs_snap and loading stops the next frame from moving the player off the
        // prepared spot.
        s.needs_snap = false;
        s.loading = false;
    }

    // The cell at eye height, `n` blocks ahead.
    BlockPos ahead(int n) const { return {feet.x, feet.y + 1, feet.z - n}; }

    // Replaces the selected hotbar slot outright with a fresh stack.
    void hold(ItemKind kind, std::uint32_t count = 1) { s.inventory.slots[s.inventory.selected] = Item{kind, count}; }

    // Frames of held attack until the targeted block breaks (or the limit is reached).
    int mine_frames(BlockPos cell, int limit) {
        Settings settings;
        PlayerInput in;
        in.attack_held = true;
        for (int i = 1; i <= limit; ++i) {
            s.update_player(DT, in, settings);
            if (s.world.get(cell) == Block::Air) return i;
        }
        return -1;
    }
};

TEST(Session, StartOfAFreshWorld) {
    Session s = started();
    EXPECT_TRUE(s.data.spawn.has_value());
    EXPECT_EQ(s.player.pos, s.spawn_point);
    EXPECT_TRUE(s.needs_snap);
    EXPECT_TRUE(s.loading);
    EXPECT_FALSE(s.player.creative);
    EXPECT_NE(s.rng, 0u);
    // The enchant seed is the world seed times a fixed constant with the low bit set, so it can
    // never be zero.
    EXPECT_EQ(s.enchant_seed, (12345ULL * 0x2545F4914F6CDD1DULL) | 1);
    EXPECT_EQ(s.advancements, std::vector<std::string>{"root"});
    EXPECT_TRUE(s.toasts.empty());
    ASSERT_EQ(s.chat.size(), 1u);
    EXPECT_EQ(s.chat[0].text, "Welcome to Test World, Ann! Press T to chat, /help for commands.");
    EXPECT_EQ(s.chat[0].colour, colours::WELCOME);
    EXPECT_FALSE(s.inventory.slots[0].has_value());

    // The starter hotbar is for creative and spectator worlds only; a reopened world gets no greeting.
    Session c = Session::start(WorldData::make_new("C", "creative", 7), true, "");
    // A creative start fills the hotbar; slot 8 holds a full stack of 64.
    ASSERT_TRUE(c.inventory.slots[8]);
    EXPECT_EQ(c.inventory.slots[8]->kind, 40);
    EXPECT_EQ(c.inventory.slots[8]->count, 64u);
    EXPECT_EQ(c.chat.back().text, "Welcome to C, Player! Press T to chat, /help for commands.");
    // Reopening the same record with fresh false gives neither a greeting nor starter items.
    Session again = Session::start(c.data, false, "Ann");
    EXPECT_TRUE(again.chat.empty());
    EXPECT_FALSE(again.inventory.slots[0].has_value());
}

TEST(Session, StartRepairsTheSavedRecord) {
    // The record is damaged on purpose: a mode name, commands flag, version, height, health, food
    // and advancement list that start-up must correct.
    WorldData d = WorldData::make_new("Old", "hardcore", 0);
    d.mode = "hardcore";
    d.allow_commands = true;
    d.version = "R 1.0";
    d.player = {10.5f, 70.0f, -3.5f, 1.0f, 0.2f, true};
    d.hp = 0;
    d.food = 25;
    d.advancements = {"timber", "no_such_row", "timber"};
    Session s = Session::start(d, false, "x");
    // The hardcore mode name becomes survival with the hardcore flag set, and commands are turned
    // off.
    EXPECT_EQ(s.data.mode, "survival");
    EXPECT_TRUE(s.data.hardcore);
    EXPECT_FALSE(s.data.allow_commands);
    // The saved height of 70 is replaced by 128 and a snap is queued, so the player is lowered
    // onto the new terrain.
    EXPECT_EQ(s.player.pos, (Vec3{10.5f, 128.0f, -3.5f}));
    EXPECT_TRUE(s.needs_snap);
    EXPECT_FALSE(s.player.flying);
    EXPECT_EQ(s.player.health, 20.0f);
    EXPECT_EQ(s.player.food, 20.0f);
    // With seed 0 the enchant seed is 0 times the constant with the low bit set, giving 1, and the
    // world uses the default seed.
    EXPECT_EQ(s.enchant_seed, 1u);
    EXPECT_EQ(s.world.gen.seed, session::DEFAULT_SEED);
    // The unknown id is dropped, root is appended, and the repeated entry is kept as given.
    EXPECT_EQ(s.advancements, (std::vector<std::string>{"timber", "timber", "root"}));
    ASSERT_EQ(s.chat.size(), 1u);
    EXPECT_EQ(s.chat[0].text, "This world was made with Quillmere 2. Its terrain has been regenerated.");
}

TEST(Session, ChatKeepsTheNewestHundredLines) {
    Session s = started();
    s.chat.clear();
    for (int i = 0; i < 150; ++i) s.message("line " + std::to_string(i), colours::NOTICE);
    ASSERT_EQ(s.chat.size(), 100u);
    EXPECT_EQ(s.chat.front().text, "line 50");
    EXPECT_EQ(s.chat.back().text, "line 149");
}

TEST(Session, RandomStateIsNeverZero) {
    EXPECT_NE(session::seed_rng(0, 0), 0u);
    for (std::uint64_t ms : {0ULL, 1ULL, 1718000000000ULL})
        for (std::uint64_t seed : {0ULL, 12345ULL, ~0ULL}) EXPECT_EQ(session::seed_rng(ms, seed) & 1, 1u);
    Session s = started();
    // The generator is stepped 100000 times and must never return zero.
    for (int i = 0; i < 100000; ++i) ASSERT_NE(s.rng_next(), 0u);
    const float f = s.rng_f32();
    EXPECT_GE(f, 0.0f);
    EXPECT_LT(f, 1.0f);
}

TEST(Session, UnlockRecordsOnceWithToastSoundAndLine) {
    Session s = started();
    s.chat.clear();
    // The second unlock of the same id and the unknown id add nothing: one record, one chat line,
    // one toast and one chime.
    s.unlock("timber");
    s.unlock("timber");
    s.unlock("not_an_id");
    EXPECT_EQ(s.advancements, (std::vector<std::string>{"root", "timber"}));
    ASSERT_EQ(s.chat.size(), 1u);
    EXPECT_EQ(s.chat[0].text, "Advancement unlocked: [Timber!]");
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].first, 1u);
    ASSERT_EQ(s.sounds.size(), 1u);
    EXPECT_EQ(s.sounds[0].sfx, Sfx::Chime);
}

TEST(Session, FirstFrameSnapsThePlayerOntoFreeGround) {
    Session s = started();
    Settings settings;
    // A fresh session has needs_snap set, so the first frame places the player where a 0.6 by 1.8
    // body does not collide.
    s.update_player(DT, PlayerInput{}, settings);
    EXPECT_FALSE(s.needs_snap);
    const Vec3 p = s.player.pos;
    EXPECT_FALSE(s.world.collides({p.x - 0.3f, p.y, p.z - 0.3f}, {p.x + 0.3f, p.y + 1.8f, p.z + 0.3f}));
    EXPECT_GE(p.y, s.spawn_point.y);
}

TEST(Session, WalkingWithPlayerInput) {
    Arena a;
    Session& s = a.s;
    Settings settings;
    // Ten idle frames let the player settle onto the floor before the test takes the starting
    // position.
    for (int i = 0; i < 10; ++i) s.update_player(DT, PlayerInput{}, settings);
    ASSERT_TRUE(s.player.on_ground);
    const Vec3 before = s.player.pos;
    // 100 px to the right turns by 0.21 rad with sensitivity 1 and no smoothing.
    settings.movement_smoothing = 0;
    PlayerInput look;
    look.look = {100, 0};
    s.update_player(DT, look, settings);
    // 100 px giving 0.21 rad means 0.0021 rad per pixel at sensitivity 1; with smoothing 0 the
    // whole turn lands in one frame.
    EXPECT_NEAR(s.player.yaw, 0.21f, 1e-5f);
    s.player.yaw = 0;
    PlayerInput walk;
    walk.forward = true;
    // Twenty forward frames at yaw 0 should carry the player more than a block along -z while x
    // stays put.
    for (int i = 0; i < 20; ++i) s.update_player(DT, walk, settings);
    EXPECT_LT(s.player.pos.z, before.z - 1.0f);  // yaw 0 faces -z
    EXPECT_NEAR(s.player.pos.x, before.x, 0.01f);
    // last_step holds the input of the last frame, so the test can see which keys took effect.
    ASSERT_TRUE(s.last_step.has_value());
    EXPECT_TRUE(s.last_step->second.forward);
    EXPECT_TRUE(std::any_of(s.sounds.begin(), s.sounds.end(), [](const SoundEvent& e) {
        return e.sfx == Sfx::Step && e.material == SoundMaterial::Stone;
    }));

    // The chat line blocks movement and holds the keys released.
    s.chat_open = true;
    // These frames let momentum run out, so the next 20 frames measure only what the held keys
    // would add.
    for (int i = 0; i < 20; ++i) s.update_player(DT, walk, settings);
    const Vec3 stopped = s.player.pos;
    for (int i = 0; i < 20; ++i) s.update_player(DT, walk, settings);
    EXPECT_NEAR(s.player.pos.z, stopped.z, 0.01f);
    EXPECT_FALSE(s.last_step->second.forward);
}

TEST(Session, HotbarSelectionAndScroll) {
    Arena a;
    Settings settings;
    PlayerInput in;
    // Scrolling -1 from slot 0 wraps round to the last slot, 8.
    in.scroll = -1;
    a.s.update_player(DT, in, settings);
    EXPECT_EQ(a.s.inventory.selected, 8);
    in.scroll = 0;
    in.select = 3;
    a.s.update_player(DT, in, settings);
    EXPECT_EQ(a.s.inventory.selected, 3);
}

TEST(Session, MiningStoneByHandAndWithAPickaxe) {
    struct Case {
        ItemKind held;
        int min_frames, max_frames;
        bool drops;
    };
    // Stone: 1.5 x 5 = 7.5 s by hand without a drop; 1.5 x 1.5 / 2 = 1.125 s with a wooden pickaxe.
    for (const Case c : {Case{0, 149, 151, false}, Case{items::WOODEN_PICKAXE, 22, 24, true}}) {
        Arena a;
        const BlockPos cell = a.ahead(2);
        a.s.world.set(cell, Block::Stone);
        if (c.held) a.hold(c.held);
        const int frames = a.mine_frames(cell, 400);
        EXPECT_GE(frames, c.min_frames) << c.held;
        EXPECT_LE(frames, c.max_frames) << c.held;
        EXPECT_EQ(a.s.world.mined, 1u);
        // Only the pickaxe case yields cobblestone, with a 0.4 s pickup delay, and the tool takes
        // 1 damage.
        ASSERT_EQ(a.s.drops.size(), c.drops ? 1u : 0u) << c.held;
        if (c.drops) {
            EXPECT_EQ(a.s.drops[0].item, (Item{items::of_block(Block::Cobblestone), 1}));
            EXPECT_FLOAT_EQ(a.s.drops[0].pickup_delay, 0.4f);
            ASSERT_TRUE(a.s.inventory.held());
            EXPECT_EQ(a.s.inventory.held()->damage, 1);
        }
        // A finished break clears the mining state and plays exactly one positioned stone break
        // sound.
        EXPECT_FALSE(a.s.mining.has_value());
        const auto breaks = std::count_if(a.s.sounds.begin(), a.s.sounds.end(), [](const SoundEvent& e) {
            return e.sfx == Sfx::Break && e.material == SoundMaterial::Stone && e.pos.has_value();
        });
        EXPECT_EQ(breaks, 1);
        EXPECT_GE(a.s.particles.size(), 18u);
    }
}

TEST(Session, MiningTimesFollowToolTierEnchantmentsAndWater) {
    Arena a;
    struct Case {
        Block block;
        Item held;
        bool in_water;
        float seconds;
    };
    // Swiftwork level 2 speeds up the diamond axe; the log times below compare with and without
    // water.
    Item swift_axe{items::DIAMOND_AXE, 1};
    enchant::apply(swift_axe, Enchant::Swiftwork, 2);
    const std::vector<Case> cases{
        {Block::IronOre, Item{items::STONE_PICKAXE, 1}, false, 1.125f},
        {Block::IronOre, Item{items::WOODEN_PICKAXE, 1}, false, 7.5f},
        {Block::OakLog, swift_axe, false, 2 * 1.5f / 8 / 1.7f},
        {Block::OakLog, swift_axe, true, 3 * 2 * 1.5f / 8 / 1.7f},
        {Block::Torch, Item{items::DIAMOND_SWORD, 1}, false, 0.05f},
        {Block::Dirt, Item{items::IRON_SWORD, 1}, false, 0.75f},  // swords never speed a block up
    };
    for (const Case& c : cases) {
        a.s.inventory.held() = c.held;
        a.s.player.head_in_water = c.in_water;
        const auto t = a.s.mining_time(c.block);
        ASSERT_TRUE(t.has_value());
        EXPECT_NEAR(*t, c.seconds, 1e-4f) << blocks::name(c.block);
    }
    // Bedrock cannot be mined in survival, takes 0 s in creative, and water has no mining time
    // even in creative.
    EXPECT_FALSE(a.s.mining_time(Block::Bedrock).has_value());
    a.s.player.creative = true;
    EXPECT_EQ(a.s.mining_time(Block::Bedrock), 0.0f);
    EXPECT_FALSE(a.s.mining_time(Block::Water).has_value());
}

TEST(Session, BreakingSpillsAChestAndTakesTheTorchOnIt) {
    Arena a;
    const BlockPos chest = a.ahead(2);
    a.s.world.set(chest, Block::Chest);
    // Three diamonds are put in slot 4 of the chest so the break can be seen spilling them.
    a.s.world.ensure_chest(chest).chest()->slots[4] = Item{items::DIAMOND, 3};
    const BlockPos torch{chest.x, chest.y + 1, chest.z};
    a.s.world.set(torch, Block::Torch);
    // The torch stands on the chest, so losing its support makes it break too.
    a.s.break_block(chest, true);
    EXPECT_EQ(a.s.world.get(chest), Block::Air);
    EXPECT_EQ(a.s.world.get(torch), Block::Air);
    EXPECT_FALSE(a.s.world.containers.contains(chest));
    // The spilled diamonds first, then the chest, then the torch broken with it.
    ASSERT_EQ(a.s.drops.size(), 3u);
    EXPECT_EQ(a.s.drops[0].item, (Item{items::DIAMOND, 3}));
    EXPECT_EQ(a.s.drops[1].item.kind, items::of_block(Block::Chest));
    EXPECT_EQ(a.s.drops[2].item.kind, items::of_block(Block::Torch));
    EXPECT_EQ(a.s.world.mined, 1u);  // knock-on breaks do not count
}

TEST(Session, PlacingAgainstAFaceWithOrientation) {
    Arena a;
    const BlockPos wall = a.ahead(3);
    a.s.world.set(wall, Block::Stone);
    Settings settings;
    PlayerInput use;
    use.use_held = use.use_pressed = true;

    // The ray enters the wall through its +z face: the furnace goes in front of it, its front toward us.
    a.hold(items::of_block(Block::Furnace), 2);
    // The furnace goes in the open cell in front of the wall with meta 5, a furnace container is
    // created, one item is used and a 0.22 s cooldown is set.
    a.s.update_player(DT, use, settings);
    const BlockPos cell{wall.x, wall.y, wall.z + 1};
    ASSERT_EQ(a.s.world.get(cell), Block::Furnace);
    EXPECT_EQ(a.s.world.meta_at(cell), 5);
    ASSERT_TRUE(a.s.world.containers.contains(cell));
    EXPECT_NE(a.s.world.containers.at(cell).furnace(), nullptr);
    EXPECT_EQ(a.s.world.placed, 1u);
    ASSERT_TRUE(a.s.inventory.held());
    EXPECT_EQ(a.s.inventory.held()->count, 1u);
    EXPECT_FLOAT_EQ(a.s.use_cooldown, 0.22f);
    ASSERT_FALSE(a.s.sounds.empty());
    EXPECT_EQ(a.s.sounds.back().sfx, Sfx::Dig);

    // Using the furnace now opens it instead; sneaking places against it.
    a.s.use_cooldown = 0;
    a.s.update_player(DT, use, settings);
    EXPECT_EQ(a.s.container.kind, ContainerScreen::Furnace);
    EXPECT_EQ(a.s.world.placed, 1u);
    a.s.container = {};

    // A torch on the side of the furnace leans on it (support at -z).
    a.hold(items::of_block(Block::Torch));
    a.s.use_cooldown = 0;
    PlayerInput sneak_use = use;
    sneak_use.sneak = true;
    a.s.update_player(DT, sneak_use, settings);
    const BlockPos torch{cell.x, cell.y, cell.z + 1};
    ASSERT_EQ(a.s.world.get(torch), Block::Torch);
    // Meta 3 marks a torch leaning on the block at -z, and placing the last torch leaves the slot
    // empty.
    EXPECT_EQ(a.s.world.meta_at(torch), 3);
    EXPECT_FALSE(a.s.inventory.held().has_value());
    EXPECT_NE(std::find(a.s.advancements.begin(), a.s.advancements.end(), "torchbearer"), a.s.advancements.end());
}

TEST(Session, PlacingRefusesBodiesAndBadSupport) {
    Arena a;
    // Looking down at the floor under the feet: the cell above it is where the player stands.
    a.s.player.pitch = -1.5f;
    a.hold(items::of_block(Block::Stone), 5);
    Settings settings;
    PlayerInput use;
    use.use_held = use.use_pressed = true;
    a.s.update_player(DT, use, settings);
    EXPECT_EQ(a.s.world.placed, 0u);
    // A refused placement sets a shorter 0.1 s cooldown rather than the 0.22 s of a successful
    // one.
    EXPECT_FLOAT_EQ(a.s.use_cooldown, 0.1f);
    // A flower needs soil: the stone floor refuses it.
    a.s.use_cooldown = 0;
    // Pitch -0.6 targets the stone floor ahead, which a flower may not be placed on.
    a.s.player.pitch = -0.6f;
    a.hold(items::of_block(Block::RedTulip));
    a.s.update_player(DT, use, settings);
    EXPECT_EQ(a.s.world.placed, 0u);
}

TEST(Session, PlacingRefusesCellsACreatureOverlaps) {
    // The block goes against the wall's +z face; a pig's box is moved along z relative to that cell.
    struct Case {
        const char* what;
        Block block;
        float gap;  // from the cell's +z face to the pig box's -z face; negative overlaps
        bool placed;
    };
    const Case cases[] = {
        {"pig in the cell", Block::Stone, -0.9f, false},
        {"pig reaching 0.05 into the cell", Block::Stone, -0.05f, false},
        {"pig touching the face", Block::Stone, 0.0f, true},
        {"pig clear of the cell", Block::Stone, 0.3f, true},
        {"torch beside a pig", Block::Torch, -0.9f, true},
    };
    for (const Case& c : cases) {
        Arena a;
        const BlockPos wall = a.ahead(3);
        a.s.world.set(wall, Block::Stone);
        const BlockPos cell{wall.x, wall.y, wall.z + 1};
        Mob pig = Mob::make(MobKind::Pig, {}, 0);
        // Half the pig's box width turns the gap into a centre position.
        const float half = (pig.aabb().second.x - pig.aabb().first.x) / 2;
        // The pig's -z face sits at cell.z + 1 + gap, so a gap of 0 just touches the cell's face
        // and any negative gap overlaps the cell.
        pig.pos = {float(cell.x) + 0.5f, float(cell.y), float(cell.z) + 1 + c.gap + half};
        a.s.mobs.push_back(pig);
        a.hold(items::of_block(c.block), 2);
        Settings settings;
        PlayerInput use;
        use.use_held = use.use_pressed = true;
        a.s.update_player(DT, use, settings);
        EXPECT_EQ(a.s.world.get(cell) == c.block, c.placed) << c.what;
        // Refusal leaves both stacked items in hand; a placement leaves one.
        EXPECT_EQ(a.s.inventory.held()->count, c.placed ? 1u : 2u) << c.what;
    }
}

TEST(Session, EatingSteakTakesItsTimeAndCapsSaturation) {
    Arena a;
    a.hold(items::STEAK, 2);
    a.s.player.food = 15;
    a.s.player.saturation = 3;
    Settings settings;
    PlayerInput eat;
    eat.use_held = true;
    int frames = 0;
    // Use is pressed only on the first frame and held after it; eating ends when food changes or
    // after 100 frames.
    while (a.s.player.food == 15 && frames < 100) {
        eat.use_pressed = frames == 0;
        a.s.update_player(DT, eat, settings);
        ++frames;
    }
    // 32 frames of 0.05 s make the expected 1.6 s eating time.
    EXPECT_NEAR(frames, 32, 1);  // 1.6 s
    EXPECT_EQ(a.s.player.food, 20.0f);
    // Food rises from 15 to 20, saturation from 3 to 7.8, and nine chew sounds play.
    EXPECT_FLOAT_EQ(a.s.player.saturation, 7.8f);
    EXPECT_EQ(a.s.inventory.held()->count, 1u);
    const auto chews = std::count_if(a.s.sounds.begin(), a.s.sounds.end(), [](const SoundEvent& e) { return e.sfx == Sfx::Eat; });
    EXPECT_EQ(chews, 9);
}

TEST(Session, PortalsStayIdleWhileAServerOwnsTheWorld) {
    for (const bool direct : {true, false}) {
        Arena a("creative");
        a.s.player.flying = false;
        // Each case marks the world as owned by a server, either through a direct link or a hosted
        // one.
        if (direct) a.s.net.emplace(testing::idle_net_link());
        else a.s.hosted.emplace();
        Settings settings;
        a.s.update_player(DT, PlayerInput{}, settings);
        // An idle frame outside a portal arms portals, so only the server ownership can keep the
        // player here.
        ASSERT_TRUE(a.s.portal_armed);
        for (const Block portal : {Block::GlowPortal, Block::SkyGate}) {
            a.s.world.set(a.feet, portal);
            // 100 frames are 5 s, longer than any portal delay below, yet the dimension stays 0.
            for (int i = 0; i < 100; ++i) a.s.update_player(DT, PlayerInput{}, settings);
            EXPECT_EQ(a.s.dimension(), 0) << blocks::name(portal) << (direct ? " direct" : " hosted");
        }
    }
}

TEST(Session, PortalsFireAfterTheirTimeAndOnlyWhenArmed) {
    struct Case {
        Block portal;
        std::string_view mode;
        int min_frames, max_frames;
        std::uint8_t dimension;
        std::string_view line;
    };
    // The Glow Portal takes about 2 s in survival and about 0.6 s in creative; the Sky Gate takes
    // about 1 s.
    for (const Case& c : {Case{Block::GlowPortal, "survival", 40, 41, 1, "Entered The Underglow."},
                          Case{Block::GlowPortal, "creative", 12, 13, 1, "Entered The Underglow."},
                          Case{Block::SkyGate, "survival", 20, 21, 2, "Entered The Skyreach."}}) {
        Arena a(c.mode);
        a.s.player.flying = false;
        Settings settings;
        // Standing in a portal when the world starts does nothing until the player has been outside.
        a.s.world.set(a.feet, c.portal);
        for (int i = 0; i < 50; ++i) a.s.update_player(DT, PlayerInput{}, settings);
        EXPECT_EQ(a.s.dimension(), 0);
        a.s.world.set(a.feet, Block::Air);
        // One frame outside the portal is enough to arm it.
        a.s.update_player(DT, PlayerInput{}, settings);
        ASSERT_TRUE(a.s.portal_armed);
        a.s.world.set(a.feet, c.portal);
        const Vec3 from = a.s.player.pos;
        int frames = 0;
        while (a.s.dimension() == 0 && frames < 100) {
            a.s.update_player(DT, PlayerInput{}, settings);
            ++frames;
        }
        EXPECT_GE(frames, c.min_frames) << blocks::name(c.portal) << " " << c.mode;
        EXPECT_LE(frames, c.max_frames) << blocks::name(c.portal) << " " << c.mode;
        ASSERT_EQ(a.s.dimension(), c.dimension);
        EXPECT_EQ(a.s.data.dim, c.dimension == 1 ? "underglow" : "skyreach");
        // The entry line, then the dimension's advancement.
        ASSERT_GE(a.s.chat.size(), 2u);
        // The entry line is second from last because the dimension's advancement line follows it.
        EXPECT_EQ(a.s.chat[a.s.chat.size() - 2].text, c.line);
        EXPECT_TRUE(a.s.reload_terrain);
        EXPECT_TRUE(a.s.needs_snap);
        EXPECT_FALSE(a.s.portal_armed);
        if (c.portal == Block::SkyGate) {
            EXPECT_EQ(a.s.player.pos, (Vec3{0.5f, 70.0f, 6.5f}));
        } else {
            // The player stands in a Glow Portal cell near an eighth of the old position.
            const Vec3 p = a.s.player.pos;
            EXPECT_EQ(a.s.world.get(floor_i32(p.x), floor_i32(p.y), floor_i32(p.z)), Block::GlowPortal);
            // The target is near an eighth of the old x and z, give or take 17 blocks, the room
            // the test allows for finding a portal cell.
            EXPECT_NEAR(p.x, from.x / 8, 17.0f);
            EXPECT_NEAR(p.z, from.z / 8, 17.0f);
            // Standing on in the new portal does not send the player back.
            for (int i = 0; i < 60; ++i) a.s.update_player(DT, PlayerInput{}, settings);
            EXPECT_EQ(a.s.dimension(), 1);
        }
    }
}

TEST(Session, ClosingAScreenGivesItemsBackOrThrowsThem) {
    Arena a;
    // Every slot is filled with full stone stacks except slot 35, the only room left.
    for (Slot& slot : a.s.inventory.slots) slot = Item{items::of_block(Block::Stone), 64};
    a.s.inventory.slots[35].reset();
    a.s.container = {ContainerScreen::CraftingTable, 0, 0, 0};
    a.s.craft_grid[0] = Item{items::STICK, 3};
    a.s.craft_grid[4] = Item{items::APPLE, 2};
    a.s.cursor_stack = Item{items::COAL, 5};
    a.s.close_screen();
    EXPECT_FALSE(a.s.container.open());
    // The sticks go into the one free slot; the apples find no room and are dropped, followed by
    // the cursor's coal.
    EXPECT_EQ(a.s.inventory.slots[35], (Item{items::STICK, 3}));
    EXPECT_FALSE(a.s.cursor_stack.has_value());
    EXPECT_TRUE(std::none_of(a.s.craft_grid.begin(), a.s.craft_grid.end(), [](const Slot& s) { return s.has_value(); }));
    ASSERT_EQ(a.s.drops.size(), 2u);
    EXPECT_EQ(a.s.drops[0].item, (Item{items::APPLE, 2}));
    EXPECT_EQ(a.s.drops[1].item, (Item{items::COAL, 5}));
    // The coal from the cursor stack gets a 1.5 s pickup delay.
    EXPECT_FLOAT_EQ(a.s.drops[1].pickup_delay, 1.5f);
}

TEST(Session, AdvancementScan) {
    Session s = started("creative");
    s.inventory.slots[5] = Item{items::DIAMOND, 1};
    // Height 10 earns the deep advancement even in creative.
    s.player.pos.y = 10;
    s.player.flying = false;
    s.tick_world(DT);
    const auto has = [&](std::string_view id) {
        return std::find(s.advancements.begin(), s.advancements.end(), id) != s.advancements.end();
    };
    EXPECT_FALSE(has("glittering"));  // held items count in survival only
    EXPECT_TRUE(has("deep"));
    s.player.creative = false;
    s.inventory.offhand = Item{items::of_block(Block::CraftingTable), 1};
    s.tick_world(DT);
    // One 0.05 s tick is not enough; after ten more (0.55 s in all) the scan has run.
    EXPECT_FALSE(has("workbench"));  // the scan waits 0.5 s
    for (int i = 0; i < 10; ++i) s.tick_world(DT);
    EXPECT_TRUE(has("workbench"));
    EXPECT_TRUE(has("glittering"));
}

TEST(Session, TimePassesAndDaylightFollows) {
    // At time 0 daylight follows the smoothstep of 0.18/0.46 scaled from 0.22 to 1; the day peaks
    // at 300, bottoms at 900 and repeats every 1200.
    EXPECT_NEAR(session::daylight(0), 0.22f + 0.78f * (3 - 2 * 0.18f / 0.46f) * std::pow(0.18f / 0.46f, 2.0f), 1e-4f);
    EXPECT_NEAR(session::daylight(300), 1.0f, 1e-5f);
    EXPECT_NEAR(session::daylight(900), 0.22f, 1e-5f);
    EXPECT_FLOAT_EQ(session::daylight(1200), session::daylight(0));
    // A negative time wraps round: -300 is a quarter day back, giving 0.75.
    EXPECT_NEAR(session::day_fraction(-300), 0.75f, 1e-6f);

    Session s = started();
    const double t0 = s.game_time;
    const float light0 = session::daylight(s.game_time);
    s.swing = 0.01f;
    // 2000 ticks of 0.05 s move game time and playtime on by 100 s and let the swing of 0.01 decay
    // to 0.
    for (int i = 0; i < 2000; ++i) s.tick_world(DT);  // 100 s
    EXPECT_NEAR(s.game_time, t0 + 100.0, 1e-4);
    EXPECT_NEAR(s.playtime, 100.0, 1e-4);
    EXPECT_GT(session::daylight(s.game_time), light0 + 0.05f);
    EXPECT_NEAR(s.day_fraction, session::day_fraction(s.game_time), 1e-6f);
    EXPECT_EQ(s.swing, 0.0f);
    EXPECT_NE(s.rng, 0u);
}

TEST(Session, SurvivingTheNightAndDyingInIt) {
    for (const bool dies : {false, true}) {
        Session s = started();
        // The 400 ticks that follow carry the clock 20 s past dusk, to 610.
        s.game_time = 590;  // just before dusk
        s.day_fraction = session::day_fraction(s.game_time);
        for (int i = 0; i < 400; ++i) s.tick_world(DT);
        if (dies) s.died_tonight = true;
        // Jumping to 1199 makes the next tick cross 1200, the start of the next day.
        s.game_time = 1199;
        s.tick_world(DT);
        // Forty more ticks (2 s) give the night_owl award time to appear; died_tonight blocks it.
        for (int i = 0; i < 40; ++i) s.tick_world(DT);
        const bool owl = std::find(s.advancements.begin(), s.advancements.end(), "night_owl") != s.advancements.end();
        EXPECT_EQ(owl, !dies);
    }
}

TEST(Session, DeathDropsEverythingInSurvival) {
    Arena a;
    a.hold(items::of_block(Block::Dirt), 10);
    a.s.inventory.armor[0] = Item{items::IRON_HELM, 1};
    a.s.player.xp = 30;  // level 2
    a.s.player.health = 0;
    // The cause selects the chat line shown on death.
    a.s.player.last_cause = DamageCause::Lava;
    Settings settings;
    a.s.update_player(DT, PlayerInput{}, settings);
    EXPECT_TRUE(a.s.dead);
    EXPECT_EQ(a.s.deaths, 1u);
    EXPECT_EQ(a.s.chat.back().text, "You tried to swim in lava.");
    // The dirt stack and the helmet are both dropped, leaving the hand empty and xp at 0.
    EXPECT_EQ(a.s.drops.size(), 2u);
    EXPECT_FALSE(a.s.inventory.held().has_value());
    EXPECT_EQ(a.s.player.xp, 0u);
    std::uint32_t orb_total = 0;
    for (const XpOrb& o : a.s.orbs) orb_total += o.value;
    // Of the 30 xp, orbs worth 12 in total are dropped.
    EXPECT_EQ(orb_total, 12u);
}

}  // namespace
}  // namespace qm
