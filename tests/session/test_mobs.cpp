#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "enchant.hpp"
#include "links.hpp"
#include "session.hpp"

namespace qm {
namespace {

constexpr float DT = 0.05f;
constexpr double NOON = 300.0;
constexpr double MIDNIGHT = 900.0;

// A session on the seed-12345 world, with a flat stone floor (top at y 69) and open air above it
// around the player, who stands at its centre. Natural spawning is held back unless a test wants it.
struct Field {
    Session s;
    BlockPos feet;

    explicit Field(std::string_view mode = "survival", int chunk_radius = 1, int flat = 12)
        : s(Session::start(WorldData::make_new("Mobs", mode, 12345), true, "")) {
        for (const ChunkPos c : s.world.wanted_chunks(s.player.pos, chunk_radius)) s.world.generate_chunk(c.x, c.z);
        feet = {floor_i32(s.player.pos.x), 70, floor_i32(s.player.pos.z)};
        for (int dx = -flat; dx <= flat; ++dx)
            for (int dz = -flat; dz <= flat; ++dz) {
                s.world.set({feet.x + dx, 69, feet.z + dz}, Block::Stone);
                for (int y = 70; y < 76; ++y) s.world.set({feet.x + dx, y, feet.z + dz}, Block::Air);
            }
        s.player.pos = at(0, 0);
        s.player.yaw = 0;
        s.player.pitch = 0;
        s.player.on_ground = true;
        s.needs_snap = false;
        s.loading = false;
        s.spawn_timer = 1e9f;
        s.game_time = NOON;
        s.world.spawners.clear();  // no stray cage near the field
        s.rng = 0x9E3779B97F4A7C15ULL;  // the same draws on every run
    }

    Vec3 at(float dx, float dz) const {
        return {static_cast<float>(feet.x) + 0.5f + dx, static_cast<float>(feet.y), static_cast<float>(feet.z) + 0.5f + dz};
    }

    Mob& add(MobKind kind, float dx, float dz) {
        Mob& m = s.add_mob(Mob::make(kind, at(dx, dz), 0.0f));
        m.on_ground = true;
        return m;
    }

    void hold(ItemKind kind, std::uint64_t enchants = 0) {
        s.inventory.slots[s.inventory.selected] = Item{kind, 1, 0, enchants};
    }

    void ticks(int n) {
        for (int i = 0; i < n; ++i) s.tick_world(DT);
    }
};

std::uint64_t enchants(std::initializer_list<enchant::EnchantLevel> list) { return enchant::pack(enchant::EnchantList(list)); }

std::uint32_t orb_total(const Session& s) {
    std::uint32_t sum = 0;
    for (const XpOrb& o : s.orbs) sum += o.value;
    return sum;
}

std::uint32_t dropped(const Session& s, ItemKind kind) {
    std::uint32_t n = 0;
    for (const DroppedItem& d : s.drops)
        if (d.item.kind == kind) n += d.item.count;
    return n;
}

TEST(Mobs, KindTablesAndNewCreatures) {
    struct Row {
        MobKind kind;
        float half_width, height, speed, health;
        std::uint32_t xp;
        Sfx voice;
        bool passive;
    };
    const Row rows[] = {
        {MobKind::Zombie, 0.3f, 1.9f, 2.4f, 20, 5, Sfx::ZombieVoice, false},
        {MobKind::Spider, 0.65f, 0.85f, 3.4f, 16, 5, Sfx::SpiderVoice, false},
        {MobKind::Pig, 0.45f, 0.9f, 1.6f, 10, 1, Sfx::PigVoice, true},
        {MobKind::Cow, 0.45f, 1.35f, 1.4f, 10, 1, Sfx::CowVoice, true},
        {MobKind::Gale, 0.4f, 1.2f, 4.0f, 20, 10, Sfx::Wind, false},
        {MobKind::EmberGuard, 0.35f, 2.0f, 2.2f, 30, 10, Sfx::ZombieVoice, false},
        {MobKind::Drifter, 0.3f, 2.6f, 3.0f, 26, 7, Sfx::Warp, false},
        {MobKind::Stormling, 0.45f, 0.6f, 5.0f, 12, 6, Sfx::Throw, false},
        {MobKind::TempestWarden, 0.8f, 3.4f, 2.8f, 240, 120, Sfx::Wind, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.kind));
        const MobStats& st = mobs::stats(r.kind);
        EXPECT_FLOAT_EQ(st.half_width, r.half_width);
        EXPECT_FLOAT_EQ(st.height, r.height);
        EXPECT_FLOAT_EQ(st.centre, r.height / 2);
        EXPECT_FLOAT_EQ(st.speed, r.speed);
        EXPECT_EQ(st.xp, r.xp);
        EXPECT_EQ(st.voice, r.voice);
        EXPECT_EQ(mobs::is_passive(r.kind), r.passive);
        const Mob m = Mob::make(r.kind, {1.5f, 70, -2.5f}, 0.3f);
        EXPECT_FLOAT_EQ(m.health, r.health);
        const auto [mn, mx] = m.aabb();
        EXPECT_NEAR(mx.x - mn.x, 2 * r.half_width, 1e-4f);
        EXPECT_NEAR(mx.y - mn.y, r.height, 1e-4f);
    }
    const Mob m = Mob::make(MobKind::Zombie, {}, 0);
    EXPECT_FLOAT_EQ(m.cooldown, 1.0f);
    EXPECT_FLOAT_EQ(m.teleport_timer, 1.5f);
    EXPECT_TRUE(m.alive);
    EXPECT_FALSE(m.on_ground);
    EXPECT_EQ(mobs::jump_speed(MobKind::EmberSpider), 9.5f);
    EXPECT_EQ(mobs::jump_speed(MobKind::Cow), 8.6f);
    EXPECT_EQ(mobs::cage_kind(3), MobKind::EmberGuard);
    EXPECT_FALSE(mobs::cage_kind(4).has_value());
    EXPECT_EQ(mobs::armor_points({3, 3, 3, 3}), 18);

    // Ids stay unique as the list changes.
    Field f;
    const std::uint32_t a = f.add(MobKind::Pig, 3, 0).id;
    const std::uint32_t b = f.add(MobKind::Pig, 4, 0).id;
    EXPECT_NE(a, b);
}

TEST(Mobs, ZombieWalksToThePlayerAndHits) {
    Field f;
    f.s.game_time = MIDNIGHT;
    f.add(MobKind::Zombie, 0, -8);
    float last = 8;
    int frames = 0;
    while (f.s.player.health == 20.0f && frames < 200) {
        f.s.tick_world(DT);
        ++frames;
        ASSERT_EQ(f.s.mobs.size(), 1u);
        const Mob& z = f.s.mobs[0];
        const float d = std::hypot(z.pos.x - f.s.player.pos.x, z.pos.z - f.s.player.pos.z);
        EXPECT_LE(d, last + 0.01f);
        last = d;
    }
    ASSERT_LT(f.s.player.health, 20.0f);
    EXPECT_FLOAT_EQ(f.s.player.health, 17.0f);  // 3 through no armour
    EXPECT_LT(last, 1.2f);
    // Thrown away from the zombie (which came from -z) and up off the ground.
    EXPECT_GT(f.s.player.vel.z, 5.0f);
    EXPECT_FLOAT_EQ(f.s.player.vel.y, 5.5f);
    EXPECT_TRUE(std::any_of(f.s.sounds.begin(), f.s.sounds.end(), [](const SoundEvent& e) { return e.sfx == Sfx::Hurt; }));
    EXPECT_FLOAT_EQ(f.s.mobs[0].cooldown, 1.0f);
    // Facing the player: yaw of (0, +z) is pi.
    EXPECT_NEAR(std::abs(f.s.mobs[0].yaw), std::numbers::pi_v<float>, 0.3f);
}

TEST(Mobs, WhoIsSeen) {
    // Speed toward the player after a second on the ground tells a chase from a stroll.
    auto chases = [](Field& f, MobKind kind, float dz) {
        f.add(kind, 0, dz);
        f.ticks(20);
        const Mob& m = f.s.mobs.back();
        const float toward = -(m.vel.z) * (dz > 0 ? 1.0f : -1.0f);
        return toward > 1.5f;
    };
    {
        Field f;
        EXPECT_TRUE(chases(f, MobKind::Zombie, 10));
    }
    {
        Field f("creative");
        EXPECT_FALSE(chases(f, MobKind::Zombie, 10));
    }
    // An invisible player is seen within 3 blocks only. A creature that does not see the player
    // makes a wander decision in its first tick; one that does never wanders.
    for (const float dz : {2.5f, 3.5f}) {
        Field f;
        f.s.player.add_effect(EffectKind::Invisibility, 0, 100);
        f.add(MobKind::Zombie, 0, dz);
        f.s.tick_world(DT);
        EXPECT_EQ(f.s.mobs[0].wander_timer == 0.0f, dz < 3.0f) << dz;
    }
    {
        Field f;  // noon under open sky
        EXPECT_FALSE(chases(f, MobKind::Spider, 10));
    }
    {
        Field f;
        f.s.game_time = MIDNIGHT;
        EXPECT_TRUE(chases(f, MobKind::Spider, 10));
    }
    {
        Field f;
        EXPECT_FALSE(chases(f, MobKind::Pig, 5));
    }
}

TEST(Mobs, MeleeDamage) {
    struct Case {
        const char* what;
        ItemKind held;
        std::uint64_t ench;
        std::uint8_t strength;  // amplifier + 1, 0 none
        bool falling;
        float fall_distance;
        MobKind kind;
        std::array<std::optional<std::uint8_t>, 4> armor;
        float expected;
    };
    const std::array<std::optional<std::uint8_t>, 4> none{};
    const std::array<std::optional<std::uint8_t>, 4> diamond{3, 3, 3, 3};
    const Case cases[] = {
        {"fist", 0, 0, 0, false, 0, MobKind::TempestWarden, none, 2},
        {"diamond sword", items::DIAMOND_SWORD, 0, 0, false, 0, MobKind::TempestWarden, none, 8},
        {"stone axe", items::STONE_AXE, 0, 0, false, 0, MobKind::TempestWarden, none, 5},
        {"iron shovel", items::IRON_SHOVEL, 0, 0, false, 0, MobKind::TempestWarden, none, 4.5f},
        {"Sunforge pickaxe", items::SUNFORGE_PICKAXE, 0, 0, false, 0, MobKind::TempestWarden, none, 7},
        {"strength II", items::DIAMOND_SWORD, 0, 2, false, 0, MobKind::TempestWarden, none, 14},
        {"keen edge III", items::DIAMOND_SWORD, enchants({{Enchant::KeenEdge, 3}}), 2, false, 0,
         MobKind::TempestWarden, none, 16},
        {"critical", items::DIAMOND_SWORD, enchants({{Enchant::KeenEdge, 3}}), 2, true, 0, MobKind::TempestWarden,
         none, 23},
        {"mace smash from 10", items::MACE, 0, 0, true, 10, MobKind::TempestWarden, none, 30},
        {"gravebane on a zombie", items::WOODEN_SWORD, enchants({{Enchant::Gravebane, 2}}), 0, false, 0,
         MobKind::Zombie, none, 10},
        {"gravebane on a spider", items::WOODEN_SWORD, enchants({{Enchant::Gravebane, 2}}), 0, false, 0,
         MobKind::Spider, none, 5},
        // Full diamond is 18 points: 72 % taken off; Pierce IV leaves round(7.2) = 7 points, 28 % off.
        {"full diamond armour", items::WOODEN_SWORD, 0, 0, false, 0, MobKind::Zombie, diamond, 5 * 0.28f},
        {"pierce IV", items::WOODEN_SWORD, enchants({{Enchant::Pierce, 4}}), 0, false, 0, MobKind::Zombie, diamond,
         5 * 0.72f},
        {"leather capped", items::WOODEN_SWORD, 0, 0, false, 0, MobKind::Zombie, {0, 0, 0, 0}, 5 * (1 - 0.28f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Field f;
        Mob& m = f.add(c.kind, 0, -2);
        m.armor = c.armor;
        const float before = m.health;
        if (c.held) f.hold(c.held, c.ench);
        if (c.strength) f.s.player.add_effect(EffectKind::Strength, c.strength - 1, 30);
        if (c.falling) {
            f.s.player.on_ground = false;
            f.s.player.vel.y = -5;
            f.s.player.fall_distance = c.fall_distance;
        }
        f.s.attack_mob(0);
        EXPECT_NEAR(before - f.s.mobs[0].health, c.expected, 1e-4f);
        EXPECT_FLOAT_EQ(f.s.mobs[0].hurt_flash, 0.5f);
        EXPECT_FLOAT_EQ(f.s.attack_cooldown, c.held == items::MACE ? 0.75f : 0.45f);
    }
}

TEST(Mobs, KnockbackHurtWindowAndSmash) {
    Field f;
    Mob& z = f.add(MobKind::Zombie, 0, -2);
    f.s.attack_mob(0);
    EXPECT_NEAR(f.s.mobs[0].vel.x, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(z.vel.y, 5.5f);
    EXPECT_FLOAT_EQ(z.vel.z, -7.0f);

    // A second hit inside the window changes nothing, not even the pause.
    f.s.attack_cooldown = 0;
    z.hurt_flash = 0.3f;
    const float health = z.health;
    f.s.attack_mob(0);
    EXPECT_EQ(z.health, health);
    EXPECT_EQ(f.s.attack_cooldown, 0.0f);

    Field g;
    g.hold(items::WOODEN_SWORD, enchants({{Enchant::HeavyBlow, 2}}));
    g.add(MobKind::TempestWarden, 2, 0);
    g.s.attack_mob(0);
    EXPECT_NEAR(g.s.mobs[0].vel.x, 7 * 2.2f * 0.12f, 1e-5f);
    EXPECT_NEAR(g.s.mobs[0].vel.y, 5.5f * 0.12f, 1e-5f);

    // A mace smash with Updraft III launches the player and pushes bystanders.
    Field h;
    h.hold(items::MACE, enchants({{Enchant::Updraft, 3}}));
    h.add(MobKind::TempestWarden, 0, -2);
    h.add(MobKind::Pig, 1.5f, -2);
    h.s.player.on_ground = false;
    h.s.player.vel.y = -12;
    h.s.player.fall_distance = 5;
    h.s.attack_mob(0);
    EXPECT_FLOAT_EQ(h.s.player.vel.y, 17.320509f);
    EXPECT_EQ(h.s.player.fall_distance, 0.0f);
    EXPECT_TRUE(h.s.player.no_fall_damage);
    EXPECT_NEAR(h.s.mobs[1].vel.x, 12 * 0.5f, 1e-4f);
    EXPECT_NEAR(h.s.mobs[1].vel.y, 6 * 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(h.s.shake, 0.45f);
    EXPECT_NE(std::find(h.s.advancements.begin(), h.s.advancements.end(), "heavy_hitter"), h.s.advancements.end());
    // Wear: the mace took one point.
    EXPECT_EQ(h.s.inventory.held()->damage, 1);
}

TEST(Mobs, KillsCountAndUnlock) {
    Field f;
    f.add(MobKind::Cow, 0, -2);
    f.s.mobs[0].health = 1;
    f.s.attack_mob(0);
    EXPECT_FALSE(f.s.mobs[0].alive);
    EXPECT_EQ(f.s.mobs_defeated, 1u);
    const auto& adv = f.s.advancements;
    EXPECT_NE(std::find(adv.begin(), adv.end(), "rancher"), adv.end());
    EXPECT_EQ(std::find(adv.begin(), adv.end(), "first_blood"), adv.end());
    EXPECT_TRUE(std::any_of(f.s.sounds.begin(), f.s.sounds.end(), [](const SoundEvent& e) { return e.sfx == Sfx::Death; }));

    f.s.mobs_defeated = 24;
    f.add(MobKind::Zombie, 1, -2);
    f.s.mobs[1].health = 1;
    f.s.attack_mob(1);
    EXPECT_NE(std::find(adv.begin(), adv.end(), "first_blood"), adv.end());
    EXPECT_NE(std::find(adv.begin(), adv.end(), "monster_hunter"), adv.end());
}

TEST(Mobs, CrosshairPicksTheNearerOfBlockAndCreature) {
    Field f;
    f.add(MobKind::Zombie, 0, -2.5f);
    Settings settings;
    PlayerInput in;
    in.attack_pressed = true;
    f.s.update_player(DT, in, settings);
    EXPECT_LT(f.s.mobs[0].health, 20.0f);

    // A wall between hides the creature: the hit goes nowhere.
    Field g;
    g.add(MobKind::Zombie, 0, -3.0f);
    for (int y = 70; y < 73; ++y) g.s.world.set({g.feet.x, y, g.feet.z - 2}, Block::Stone);
    g.s.update_player(DT, in, settings);
    EXPECT_FLOAT_EQ(g.s.mobs[0].health, 20.0f);

    // Beyond 3.6 blocks a creature is out of reach.
    Field h;
    h.add(MobKind::Zombie, 0, -4.2f);
    h.s.update_player(DT, in, settings);
    EXPECT_FLOAT_EQ(h.s.mobs[0].health, 20.0f);
}

TEST(Mobs, DeathGivesLootAndExperience) {
    // A pig killed with Plunder III drops 1 to 6 pork and 1 to 3 experience; all of both kinds of
    // outcome turn up over many pigs.
    Field f;
    f.hold(items::DIAMOND_SWORD, enchants({{Enchant::Plunder, 3}}));
    std::uint32_t least = 99, most = 0;
    for (int i = 0; i < 60; ++i) {
        f.s.drops.clear();
        f.s.orbs.clear();
        f.s.player.pos = f.at(0, 0);
        f.add(MobKind::Pig, 0, -2);
        f.s.mobs[0].health = 1;
        f.s.attack_mob(0);
        EXPECT_EQ(f.s.mobs[0].loot_bonus, 3);
        f.s.player.pos = f.at(0, 11);  // out of reach of what falls
        f.s.mobs[0].pos = f.at(0, -11);
        f.ticks(14);  // the 0.6 s fall, then removal
        ASSERT_TRUE(f.s.mobs.empty());
        const std::uint32_t pork = dropped(f.s, items::RAW_PORK);
        EXPECT_GE(pork, 1u);
        EXPECT_LE(pork, 6u);
        least = std::min(least, pork);
        most = std::max(most, pork);
        EXPECT_GE(orb_total(f.s), 1u);
        EXPECT_LE(orb_total(f.s), 3u);
    }
    EXPECT_EQ(least, 1u);
    EXPECT_GE(most, 5u);

    // A zombie gives 5 experience; its flesh and, now and then, its armour.
    Field g;
    g.s.player.pos = g.at(0, 11);
    g.add(MobKind::Zombie, 0, -11);
    g.s.mobs[0].alive = false;
    g.ticks(14);
    ASSERT_TRUE(g.s.mobs.empty());
    EXPECT_EQ(orb_total(g.s), 5u);
    EXPECT_LE(dropped(g.s, items::ROTTEN_FLESH), 2u);
    EXPECT_GE(g.s.particles.size(), 12u);

    std::uint32_t helms = 0;
    for (int i = 0; i < 200; ++i) {
        g.add(MobKind::Zombie, 0, -11).armor = {2, std::nullopt, std::nullopt, std::nullopt};
        g.s.mobs.back().alive = false;
        g.ticks(14);
    }
    for (const DroppedItem& d : g.s.drops) {
        if (d.item.kind != items::IRON_HELM) continue;
        helms += d.item.count;
        const float max = static_cast<float>(*items::max_durability(items::IRON_HELM));
        EXPECT_GE(d.item.damage, static_cast<std::uint16_t>(0.4f * max) - 1);
        EXPECT_LE(d.item.damage, static_cast<std::uint16_t>(0.9f * max) + 1);
    }
    EXPECT_GT(helms, 5u);
    EXPECT_LT(helms, 45u);
}

TEST(Mobs, LavaAndTheVoid) {
    Field f;
    f.add(MobKind::Zombie, 0.3f, -6.3f);
    f.s.world.set({f.feet.x, 70, f.feet.z - 6}, Block::Lava);
    f.s.tick_world(DT);
    EXPECT_FLOAT_EQ(f.s.mobs[0].health, 16.0f);
    EXPECT_GT(f.s.mobs[0].vel.y, 0.0f);

    // Standing exactly on a cell edge, the creature's column is still the cell its feet are in.
    Field e;
    e.add(MobKind::Cow, 0, -6).pos.x = static_cast<float>(e.feet.x);
    e.s.mobs[0].wander_timer = 100;  // stands still
    e.s.world.set({e.feet.x, 70, e.feet.z - 6}, Block::Lava);
    e.s.tick_world(DT);
    EXPECT_FLOAT_EQ(e.s.mobs[0].health, 6.0f);

    Field g;
    g.add(MobKind::Cow, 0, -5).pos.y = -25;
    g.s.tick_world(DT);
    EXPECT_FALSE(g.s.mobs[0].alive);
}

// Heights far outside the world reach a creature only through the API; its cell searches stay in range.
TEST(Mobs, HeightsBeyondThirtyTwoBitsStayInRange) {
    const World world = World::new_in(12345, 0);
    for (const float y : {-3e9f, -2147483648.0f, 2147483520.0f, 3e9f}) {
        Player player;
        player.respawn({0.5f, y, 10.5f});
        for (const MobKind kind : {MobKind::Zombie, MobKind::Drifter}) {
            Mob m = Mob::make(kind, {0.5f, y, 0.5f}, 0.0f);
            std::uint64_t rng = 7;
            MobDeeds deeds;
            m.update(DT, MobSight{world, player}, rng, deeds);
            EXPECT_TRUE(deeds.teleports.empty()) << y;  // no ground to land on up there
        }
    }
}

TEST(Mobs, Despawning) {
    Field f;
    f.s.game_time = NOON;
    f.add(MobKind::Pig, 0, -11).pos.z = f.s.player.pos.z + 100;  // beyond 96
    f.add(MobKind::Zombie, 0, -11).pos.z = f.s.player.pos.z + 50;
    f.s.mobs.back().age = 35.5f;  // whole part 35: a multiple of 7
    f.add(MobKind::Zombie, 0, -11).pos.z = f.s.player.pos.z + 50;
    f.s.mobs.back().age = 36.5f;
    f.add(MobKind::TempestWarden, 0, -11).pos.z = f.s.player.pos.z + 200;
    const std::uint32_t kept_id = f.s.mobs[2].id;
    f.s.tick_world(0.001f);
    ASSERT_EQ(f.s.mobs.size(), 2u);
    EXPECT_EQ(f.s.mobs[0].id, kept_id);
    EXPECT_EQ(f.s.mobs[1].kind, MobKind::TempestWarden);
}

// Every chunk lit as a flat value, so light tests can be steered.
void light_everything(World& w, std::uint8_t sky, std::uint8_t block) {
    for (auto& [pos, chunk] : w.chunks) {
        chunk.light.fill(static_cast<std::uint8_t>(sky << 4 | block));
        chunk.lit = true;
    }
}

int count_if_kind(const Session& s, bool hostile) {
    return static_cast<int>(std::count_if(s.mobs.begin(), s.mobs.end(),
                                          [&](const Mob& m) { return mobs::is_hostile(m.kind) == hostile; }));
}

TEST(Mobs, NaturalSpawningOverworld) {
    struct Case {
        const char* what;
        const char* mode;
        double time;
        std::uint8_t sky, block;  // light of every cell
        bool hostile, animals;
    };
    const Case cases[] = {
        {"dark night", "survival", MIDNIGHT, 0, 0, true, false},
        {"torch-lit night", "survival", MIDNIGHT, 0, 8, false, false},
        {"sunny day", "survival", NOON, 15, 0, false, true},
        {"creative night", "creative", MIDNIGHT, 0, 0, false, false},
        {"creative day", "creative", NOON, 15, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Field f(c.mode, 3, 1);
        light_everything(f.s.world, c.sky, c.block);
        f.s.game_time = c.time;
        f.s.spawn_timer = 0;
        // A pass a second for 150 seconds of the same time of day; each newcomer (age 0 after the tick
        // that made it) stands 20 to 44 blocks out.
        for (int pass = 0; pass < 150; ++pass) {
            f.s.tick_world(1.0f);
            f.s.game_time = c.time;
            for (const Mob& m : f.s.mobs) {
                if (m.age > 0) continue;
                const float d = std::hypot(m.pos.x - f.s.player.pos.x, m.pos.z - f.s.player.pos.z);
                EXPECT_GT(d, 18.5f);
                EXPECT_LT(d, 46.0f);
            }
        }
        const int hostile = count_if_kind(f.s, true), animals = count_if_kind(f.s, false);
        EXPECT_EQ(hostile > 0, c.hostile);
        EXPECT_EQ(animals > 0, c.animals);
        // The caps: a pass may add up to three before it counts again.
        EXPECT_LE(hostile, 12);
        EXPECT_LE(animals, 10);
        if (c.hostile) {
            EXPECT_GE(hostile, 10);
        }
    }
}

TEST(Mobs, NaturalSpawningElsewhere) {
    // The Underglow and the Skyreach spawn nothing for a creative player, and their own kinds otherwise.
    for (const std::uint8_t dim : {std::uint8_t{1}, std::uint8_t{2}}) {
        for (const char* mode : {"creative", "survival"}) {
            SCOPED_TRACE(std::to_string(dim) + mode);
            Session s = Session::start(WorldData::make_new("Far", mode, 777), true, "");
            s.change_dimension(dim);
            // Far from the Skyreach's centre, where its guardian would wake.
            s.player.pos = dim == 1 ? Vec3{0.5f, 40, 0.5f} : Vec3{200.5f, 72, 0.5f};
            for (const ChunkPos c : s.world.wanted_chunks(s.player.pos, 3)) s.world.generate_chunk(c.x, c.z);
            s.world.spawners.clear();
            s.loading = false;
            s.needs_snap = false;
            s.player.health = 20;
            s.spawn_timer = 0;
            s.rng = 0x9E3779B97F4A7C15ULL;
            for (int pass = 0; pass < 60; ++pass) s.tick_world(1.0f);
            if (std::string_view(mode) == "creative") {
                EXPECT_TRUE(s.mobs.empty());
                continue;
            }
            ASSERT_FALSE(s.mobs.empty());
            for (const Mob& m : s.mobs) {
                if (dim == 1) {
                    EXPECT_TRUE(m.kind == MobKind::EmberSpider || m.kind == MobKind::EmberGale);
                } else {
                    EXPECT_EQ(m.kind, MobKind::Stormling);
                }
            }
            if (dim == 2) {
                EXPECT_LE(s.mobs.size(), 5u);
            }
        }
    }
}

// A player put far above the Skyreach through the API: the stormlings' search stays in range and
// finds the open air it needs.
TEST(Mobs, StormlingsSpawnOverAPlayerBeyondThirtyTwoBits) {
    Session s = Session::start(WorldData::make_new("High", "survival", 777), true, "");
    s.change_dimension(2);
    s.player.pos = {200.5f, 72, 0.5f};
    for (const ChunkPos c : s.world.wanted_chunks(s.player.pos, 3)) s.world.generate_chunk(c.x, c.z);
    s.loading = false;
    s.needs_snap = false;
    s.player.creative = false;
    s.rng = 0x9E3779B97F4A7C15ULL;
    for (int pass = 0; pass < 40 && s.mobs.empty(); ++pass) {
        s.player.pos.y = 3e9f;
        s.player.vel = {};
        s.spawn_timer = 0;
        s.tick_world(1.0f);
    }
    ASSERT_FALSE(s.mobs.empty());
    EXPECT_EQ(s.mobs[0].kind, MobKind::Stormling);
}

TEST(Mobs, ADirectServerMakesItsOwnCreaturesWhileAHostedWorldSpawnsAsAlone) {
    enum class Link { None, Direct, Hosted };
    for (const Link link : {Link::None, Link::Direct, Link::Hosted}) {
        Field f("survival", 3);
        light_everything(f.s.world, 0, 0);
        f.s.game_time = MIDNIGHT;
        f.s.spawn_timer = 0;
        const BlockPos cage{f.feet.x + 4, 70, f.feet.z + 4};
        f.s.world.set(cage, Block::SpawnerCage);
        f.s.world.spawners[cage] = 0;
        if (link == Link::Direct) f.s.net.emplace(testing::idle_net_link());
        if (link == Link::Hosted) f.s.hosted.emplace();
        for (int pass = 0; pass < 30; ++pass) {
            f.s.tick_world(1.0f);
            f.s.game_time = MIDNIGHT;
        }
        SCOPED_TRACE(int(link));
        EXPECT_EQ(f.s.mobs.empty(), link == Link::Direct);
        EXPECT_EQ(f.s.spawner_timers.empty(), link == Link::Direct) << "the cage counts down only without a server";
    }
}

TEST(Mobs, SpawnerCage) {
    Field f;
    const BlockPos cage{f.feet.x + 4, 70, f.feet.z + 4};
    f.s.world.set(cage, Block::SpawnerCage);
    f.s.world.spawners[cage] = 0;
    f.s.game_time = NOON;
    // Nothing before its first 3 s are up.
    f.ticks(58);
    EXPECT_TRUE(f.s.mobs.empty());
    EXPECT_EQ(f.s.spawner_timers.size(), 1u);
    f.ticks(3);
    ASSERT_GE(f.s.mobs.size(), 1u);
    ASSERT_LE(f.s.mobs.size(), 2u);
    for (const Mob& m : f.s.mobs) {
        EXPECT_EQ(m.kind, MobKind::Zombie);
        EXPECT_FLOAT_EQ(m.health, 20.0f);
        EXPECT_LE(std::abs(m.pos.x - (cage.x + 0.5f)), 3.01f);
        EXPECT_LE(std::abs(m.pos.z - (cage.z + 0.5f)), 3.01f);
        // The field is the only floor in reach, but for the cage's own top.
        const bool on_cage = floor_i32(m.pos.x) == cage.x && floor_i32(m.pos.z) == cage.z;
        EXPECT_FLOAT_EQ(m.pos.y, on_cage ? 71.0f : 70.0f);
    }
    const float next = f.s.spawner_timers.at(cage);
    EXPECT_GE(next, 8.0f - DT);
    EXPECT_LE(next, 16.0f);

    // Four zombies standing by: the cage waits.
    Field g;
    g.s.world.set(cage, Block::SpawnerCage);
    g.s.world.spawners[cage] = 0;
    g.s.player.creative = true;  // the zombies stand still without a player to chase
    for (int i = 0; i < 4; ++i) g.add(MobKind::Zombie, 4.0f + 0.5f * i, 6);
    g.ticks(62);
    EXPECT_EQ(g.s.mobs.size(), 4u);

    // An EmberGuard cage dresses its guards in iron; walking away forgets the timer.
    Field h;
    h.s.world.set(cage, Block::SpawnerCage);
    h.s.world.spawners[cage] = 3;
    h.ticks(62);
    ASSERT_FALSE(h.s.mobs.empty());
    EXPECT_EQ(h.s.mobs[0].kind, MobKind::EmberGuard);
    EXPECT_EQ(h.s.mobs[0].armor, (std::array<std::optional<std::uint8_t>, 4>{2, 2, 2, 2}));
    h.s.player.pos.x += 30;
    h.ticks(1);
    EXPECT_TRUE(h.s.spawner_timers.empty());
}

}  // namespace
}  // namespace qm
