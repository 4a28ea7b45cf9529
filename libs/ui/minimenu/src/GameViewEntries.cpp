// The menu lines of what lies under the mouse in the game view: the tile, players, NPCs, scenery and
// ground items.
#include "ui/minimenu/GameViewWorld.h"
#include "ui/minimenu/MiniMenu.h"

#include "ui/InterfaceManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kor::ui {

namespace {

// Turns a mouse position in the game view into menu lines. AddGameViewEntries unprojects the mouse
// into a ray, lets FindGroundHit march along it to the ground for the tile line, then walks the
// entities the world collects at that spot and hands them to the builder for their kind, which
// passes its lines to AddEntry. The targeting state of the InterfaceManager decides between target
// lines and ordinary options. The tile line has to come first, because the player builder later
// writes a name into an existing walk line. The tick counter, stored as menuStamp, keeps an NPC or
// player from being listed twice.
enum : std::size_t { kSelfText = 7, kAttackText = 8, kExamineText = 9, kLevelText = 6, kSkillText = 10 };

using Point = std::array<float, 3>;

bool Finite(const Point& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Truncation toward zero, clamped to the 32-bit range (the callers check for non-finite values).
std::int32_t Trunc(float value)
{
    // 2147483520 is the largest float below 2^31; converting 2147483648.0f itself would be
    // undefined. A NaN passes through std::clamp unchanged, which is why finiteness has to be
    // settled before the call.
    return static_cast<std::int32_t>(std::clamp(value, -2147483648.0f, 2147483520.0f));
}

// x goes into the upper 16 bits and z is OR-ed in unmasked, so the two stay separate while z is
// within 0 to 65535. Tile (3200, 3201) gives 3200 * 65536 + 3201 = 209718401. The shift is done
// unsigned so that a large or negative x does not overflow a signed value.
std::int32_t PackTile(std::int32_t x, std::int32_t z)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(x) << 16) | static_cast<std::uint32_t>(z));
}

// inverse x (x, y, z, 1 or -1 in z), divided by its fourth component; false when that is 0 or the
// result is not finite.
bool Unproject(const math::Matrix4& inverse, float x, float y, float z, Point& out)
{
    const float in[4] = {x, y, z, 1.0f};
    float result[4] = {};
    // The matrix is indexed column first, so this is matrix times column vector; swapping the
    // indices would multiply by the transpose.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            result[row] += inverse.m[column][row] * in[column];
    if (result[3] == 0.0f)
        return false;
    out = {result[0] / result[3], result[1] / result[3], result[2] / result[3]};
    // A tiny but non-zero fourth component can still push the quotients to infinity, so the result
    // is checked again. The output point has been written by then even when the answer is false.
    return Finite(out);
}

// One block of the ground search's samples, a field per array: the query (level, position), the
// sample's height, its tile and whether it is used (bit 0) or lies past the end of the search (bit 1).
constexpr std::int32_t kGroundBlock = 64;
struct GroundBlock {
    std::array<std::int32_t, kGroundBlock> levels;
    std::array<std::int32_t, kGroundBlock> xs;
    std::array<std::int32_t, kGroundBlock> zs;
    std::array<float, kGroundBlock> ys;
    std::array<std::int32_t, kGroundBlock> tileXs;
    std::array<std::int32_t, kGroundBlock> tileZs;
    std::array<std::uint8_t, kGroundBlock> usable;
};
// The two bits can be set together: the fast path of FindGroundHit stores 3 for a sample with
// valid coordinates past the end. Tests for a usable sample therefore compare for equality with
// kSampleUsed, and tests for the end mask the bit.
enum : std::uint8_t { kSampleSkipped = 0, kSampleUsed = 1, kSamplePastEnd = 2 };

// The first of the block's first count samples that lies under the ground (count when none does);
// every sample is used. Kept apart and out of line so that the loop around the world's query holds
// nothing but the block and the compare.
[[gnu::noinline]] std::int32_t FirstUnderGround(GameViewWorld& world, const GroundBlock& block, std::int32_t count)
{
    // The comparison is strict, so a sample exactly at ground height still counts as above. The
    // world is not asked about samples behind the first hit.
    for (std::int32_t i = 0; i < count; ++i)
        if (static_cast<float>(world.GetGroundHeight(block.levels[i], block.xs[i], block.zs[i])) > block.ys[i])
            return i;
    return count;
}

// The same over a block with skipped samples, which are not asked.
[[gnu::noinline]] std::int32_t FirstUsedUnderGround(GameViewWorld& world, const GroundBlock& block, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i)
        if (block.usable[i] == kSampleUsed &&
            static_cast<float>(world.GetGroundHeight(block.levels[i], block.xs[i], block.zs[i])) > block.ys[i])
            return i;
    return count;
}

// The bridge flags of the last tile asked (level 1), kept across the blocks of one search.
struct BridgeFlags {
    std::int32_t tileX = 0;
    std::int32_t tileZ = 0;
    std::int32_t flags = -1;
    // Kept apart from flags because -1 can also be a remembered answer of the world; without it
    // such a tile would be asked again for each run of samples.
    bool known = false;
};

// Raises the level of each used sample of the block's first count on a bridge tile (flag bit 2), asking
// each run of samples on one tile once; a block with
// every sample used can take a faster path when they all lie on one tile.
[[gnu::noinline]] void RaiseOnBridges(GameViewWorld& world, GroundBlock& block, std::int32_t count, bool everyUsed,
                                      BridgeFlags& cache)
{
    // An empty block has no last sample, and the index count - 1 below would be -1.
    if (count == 0)
        return;
    // Along the ray the tile coordinates never turn back, so equal ends mean one tile throughout.
    if (everyUsed && block.tileXs[0] == block.tileXs[count - 1] && block.tileZs[0] == block.tileZs[count - 1]) {
        if (!cache.known || block.tileXs[0] != cache.tileX || block.tileZs[0] != cache.tileZ) {
            cache.flags = world.GetTileFlags(1, block.tileXs[0], block.tileZs[0]);
            cache.tileX = block.tileXs[0];
            cache.tileZ = block.tileZs[0];
            cache.known = true;
        }
        // -1 has all its bits set and would pass the bridge test, so it is ruled out first and
        // means no raise.
        if (cache.flags != -1 && (cache.flags & 2))
            for (std::int32_t i = 0; i < count; ++i)
                ++block.levels[i];
        return;
    }
    for (std::int32_t i = 0; i < count;) {
        if (block.usable[i] != kSampleUsed) {
            ++i;
            continue;
        }
        if (!cache.known || block.tileXs[i] != cache.tileX || block.tileZs[i] != cache.tileZ) {
            cache.flags = world.GetTileFlags(1, block.tileXs[i], block.tileZs[i]);
            cache.tileX = block.tileXs[i];
            cache.tileZ = block.tileZs[i];
            cache.known = true;
        }
        const std::int32_t raise = cache.flags != -1 && (cache.flags & 2) ? 1 : 0;
        // The body runs before the test, so the scan moves on by at least one sample. A skipped
        // sample that shares the tile may be raised along with the run; this has no effect, since
        // skipped samples are not queried.
        do {
            block.levels[i] += raise;
            ++i;
        } while (i < count && block.tileXs[i] == cache.tileX && block.tileZs[i] == cache.tileZ);
    }
}

// The result is cut at 63 characters. Callers format just the short tags and level suffixes with
// it and append names, whose length is open, by string concatenation.
std::string Format(const char* format, auto... values)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

}  // namespace

std::int32_t FindParamInt(const std::vector<MenuParam>* table, std::int32_t id, std::int32_t fallback)
{
    if (!table)
        return fallback;
    // The binary search needs the table sorted by ascending id. A missing id and an entry holding
    // text both give the fallback.
    auto found = std::lower_bound(table->begin(), table->end(), id,
                                  [](const MenuParam& param, std::int32_t key) { return param.id < key; });
    if (found == table->end() || found->id != id || found->isText)
        return fallback;
    return found->value;
}

// diff is the local player's level minus the other's, so negative values mean a stronger opponent
// and lean to red. Level 50 against 60 gives -10, below -9, hence 0xff0000; 50 against 53 gives
// -3, which is not below -3 and falls to the 0xffb000 band.
const char* MiniMenu::LevelColour(std::int32_t diff)
{
    if (diff < -9)
        return "<col=0xff0000>";
    if (diff < -6)
        return "<col=0xff3000>";
    if (diff < -3)
        return "<col=0xff7000>";
    if (diff < 0)
        return "<col=0xffb000>";
    if (diff == 0)
        return "<col=0xffff00>";
    if (diff <= 3)
        return "<col=0xc0ff00>";
    if (diff <= 6)
        return "<col=0x80ff00>";
    if (diff <= 9)
        return "<col=0x40ff00>";
    return "<col=0x00ff00>";
}

bool MiniMenu::ParamRuleAllows(const std::vector<MenuParam>* table, bool isPlayer)
{
    const std::int32_t param = m_host.GetInterfaces().m_targetParam;
    if (param == -1)
        return true;
    const std::optional<std::int32_t> fallback = m_host.GetParamDefault(param);
    if (!fallback)
        return true;
    if (isPlayer)
        return false;
    // An absent parameter reads as the default, so the target qualifies just when its table holds
    // a different value. With a default of 0, a stored 1 is allowed, while a stored 0 or no entry
    // is refused. Players have no parameter table and were refused above.
    return FindParamInt(table, param, *fallback) != *fallback;
}

void MiniMenu::AddGameViewEntries(std::int32_t mouseX, std::int32_t mouseY, std::int32_t viewWidth,
                                  std::int32_t viewHeight)
{
    // A fresh build replaces the lines remembered from the last one: the ticks that follow insert
    // this build's lines again, and a pointer move before the frame's last tick would otherwise
    // bring back the earlier build's beside them (a second "Walk here" among them).
    if (!m_open || m_scripted) {
        m_rememberedEntries.clear();
        m_rememberedPrimaryOnly.clear();
    }
    // These checks come after the clearing above, so the remembered lines are dropped even when no
    // view exists. The size test also protects the divisions by width and height below.
    if (!m_world || viewWidth <= 0 || viewHeight <= 0)
        return;
    const MenuSceneView* view = m_world->GetSceneView();
    if (!view)
        return;
    // Inverted in place on a copy, which leaves the view's own matrix intact for the collecting
    // step. A determinant of 0 means there is no inverse and so no ray.
    math::Matrix4 inverse = view->viewProjection;
    float determinant = 0.0f;
    math::Matrix4Inverse(inverse, &determinant);
    if (determinant == 0.0f)
        return;
    // Pixels become clip coordinates from -1 to 1, with y flipped because mouse y grows downward.
    // In a view 800 wide, mouseX 600 gives 1200 / 800 - 1 = 0.5; mouseY 0 gives y = 1 and mouseY
    // equal to the height gives -1.
    const float x = 2.0f * static_cast<float>(mouseX) / static_cast<float>(viewWidth) - 1.0f;
    const float y = (2.0f * static_cast<float>(viewHeight) - 2.0f * static_cast<float>(mouseY)) /
                        static_cast<float>(viewHeight) - 1.0f;
    Point nearPoint;
    Point farPoint;
    if (!Unproject(inverse, x, y, -1.0f, nearPoint) || !Unproject(inverse, x, y, 1.0f, farPoint))
        return;
    InterfaceManager& manager = m_host.GetInterfaces();
    const kor::shared_ptr<GameViewEntity> local = m_world->GetLocalPlayer();
    bool tileFound = false;
    Point hit{};
    // While targeting without bit 0x40 the ground is not searched at all. tileFound then stays
    // false, which also turns off the distance filter on the entities further down.
    if (!manager.m_targeting || (manager.m_targetMask & 0x40)) {
        const float t = FindGroundHit(*view, nearPoint, farPoint, 4);
        // Both -1 (nothing found) and 0 are rejected. A ray whose first sample is already under
        // the ground comes back as 0.
        if (t > 0.0f) {
            for (int i = 0; i < 3; ++i)
                hit[i] = nearPoint[i] + t * (farPoint[i] - nearPoint[i]);
            const std::int32_t size = local ? local->size : 1;
            // Shifts the hit by half the extra width of the local player before dividing into
            // tiles. Size 1 gives 0, so x 1000 is tile 1; size 2 gives 256, so 1256 / 512 is tile
            // 2. The sums below are 64-bit because Trunc can return values near the 32-bit limits.
            const std::int32_t half = (size * 512 - 512) / 2;
            if (Finite(hit)) {
                const std::int32_t tileX = static_cast<std::int32_t>((static_cast<std::int64_t>(Trunc(hit[0])) + half) / 512);
                const std::int32_t tileZ = static_cast<std::int32_t>((static_cast<std::int64_t>(Trunc(hit[2])) + half) / 512);
                tileFound = tileX != -1 && tileZ != -1;
                if (tileFound) {
                    const std::int32_t group = PackTile(tileX, tileZ);
                    if (manager.m_targeting) {
                        // The component that started the targeting must still be found. If it is
                        // gone, targeting ends here and this build gets no tile line.
                        if (manager.GetInterfaceList().FindAny(manager.m_targetPackedId, manager.m_targetSubIndex))
                            AddEntry(manager.m_targetText, " -> ", manager.m_targetCursor, menu_actions::TargetTile, {},
                                     -1, 0, tileX, tileZ, group, false, true, {}, false, 3);
                        else
                            manager.EndTargeting();
                    } else if (m_faceHereMode) {
                        AddEntry(m_faceHereText, "", m_faceHereCursor, menu_actions::FaceHere, {}, -1, 0, tileX, tileZ,
                                 group, false, true, {}, false, 3);
                    } else {
                        AddWalkHereEntry(tileX, tileZ, 0);
                    }
                }
            }
        }
    }
    // A tile line is possible without a local player, entity lines are not: the level comparison
    // in the tile-sharing test below dereferences local.
    if (!local)
        return;
    std::vector<kor::shared_ptr<GameViewEntity>> collected;
    // One stamp serves the whole build. The NPC and player builders compare it with menuStamp, so
    // it must not be read again halfway through.
    const std::uint32_t stamp = m_host.GetTickCounter();
    m_world->CollectInRect(stamp, *view, mouseX, mouseY, viewWidth, viewHeight, collected);
    auto depth = [view](const GameViewEntity& e) {
        const float px = e.sortByBounds ? e.boundsCentre[0] : e.x;
        const float py = e.sortByBounds ? e.boundsCentre[1] : e.y;
        const float pz = e.sortByBounds ? e.boundsCentre[2] : e.z;
        return px * view->depthAxis.x + py * view->depthAxis.y + pz * view->depthAxis.z + view->depthOffset;
    };
    // Larger depth values come first, and the lines are added in that order. The stable sort keeps
    // entities of equal depth in the order they were collected.
    std::stable_sort(collected.begin(), collected.end(),
                     [&depth](const auto& a, const auto& b) { return depth(*a) > depth(*b); });
    auto squared = [](const Point& a, float x, float y, float z) {
        return (a[0] - x) * (a[0] - x) + (a[1] - y) * (a[1] - y) + (a[2] - z) * (a[2] - z);
    };
    // Without a tile, hit is still all zeros and this distance means nothing; the filter below
    // reads it just when tileFound is set. Squares are compared with squares, so no root is
    // needed.
    const float hitDistance = squared(nearPoint, hit[0], hit[1], hit[2]);
    for (const kor::shared_ptr<GameViewEntity>& entity : collected) {
        // Drops an entity that lies further from the near point than the ground hit, as the ground
        // covers it. One within 4096 units of the hit on all three axes, eight tiles of 512, is
        // kept, since it can stand right at the clicked spot.
        if (tileFound && squared(nearPoint, entity->x, entity->y, entity->z) > hitDistance &&
            !(std::fabs(entity->x - hit[0]) < 4096.0f && std::fabs(entity->y - hit[1]) < 4096.0f &&
              std::fabs(entity->z - hit[2]) < 4096.0f))
            continue;
        switch (entity->kind) {
        case 0:
        case 12:
            AddObjectEntries(entity);
            break;
        case 1:
        case 2: {
            // Everything standing on the clicked entity's tiles gets its lines too.
            const std::int32_t s = entity->size;
            if (std::isfinite(entity->x) && std::isfinite(entity->z)) {
                const std::int32_t ix = Trunc(entity->x);
                const std::int32_t iz = Trunc(entity->z);
                // An entity at rest has its centre in the middle of a tile for an odd size and on
                // a tile edge for an even one. Size 1 on tile 10 stands at 5376, which leaves 256;
                // size 2 leaves 0. One caught between tiles fails this test and gets just its own
                // lines.
                const std::int32_t want = (s & 1) ? 256 : 0;
                if (ix % 512 == want && iz % 512 == want) {
                    const std::int32_t origin = s * 256 - 256;
                    const std::int64_t minX = static_cast<std::int64_t>(ix) - origin;
                    const std::int64_t minZ = static_cast<std::int64_t>(iz) - origin;
                    auto inside = [&](const GameViewEntity& other) {
                        // The finiteness checks have to precede the Trunc calls below. The stamp
                        // check leaves out entities that an earlier one in the list has already
                        // brought in.
                        if (!other.shown || other.menuStamp == stamp || other.level != local->level ||
                            !std::isfinite(other.x) || !std::isfinite(other.z))
                            return false;
                        const std::int64_t dx = static_cast<std::int64_t>(Trunc(other.x)) - origin;
                        const std::int64_t dz = static_cast<std::int64_t>(Trunc(other.z)) - origin;
                        return dx >= minX && other.size <= s - (dx - minX) / 512 && dz >= minZ &&
                               other.size <= s - (dz - minZ) / 512;
                    };
                    for (std::size_t i = 0;; ++i) {
                        // The world signals the end of its NPC list with null, so the first null
                        // index stops the loop.
                        const kor::shared_ptr<GameViewEntity> npc = m_world->GetNpcAt(i);
                        if (!npc)
                            break;
                        // The clicked entity is left out here so that its own lines follow those
                        // of the entities sharing its tiles. Listing it in this loop would stamp
                        // it and make the later call do nothing.
                        if (!(entity->kind == 1 && npc == entity) && inside(*npc))
                            AddNpcEntries(npc, false, stamp);
                    }
                    m_world->ForEachPlayer([&](const kor::shared_ptr<GameViewEntity>& player) {
                        if (!(entity->kind == 2 && player == entity) && inside(*player))
                            AddEntityEntries(player, stamp);
                    });
                }
            }
            // If this entity already got its lines as the neighbour of an earlier one, its stamp
            // matches and the call returns at once.
            if (entity->kind == 1)
                AddNpcEntries(entity, false, stamp);
            else
                AddEntityEntries(entity, stamp);
            break;
        }
        case 3:
            AddGroundItemEntries(entity);
            break;
        default:
            break;
        }
    }
}

// Samples the ray from a to b in steps of depth / 1000 until one lies under the ground, then
// searches the stretch from the last sample above to that one with the next smaller step, down to
// depth 1. Answers the hit as a fraction of the ray, or -1. As a side effect m_pickPosition takes
// the last point found above the ground, with the finest search writing last.
float MiniMenu::FindGroundHit(const MenuSceneView& view, const Point& a, const Point& b, std::int32_t depth)
{
    if (!m_world || depth <= 0 || !Finite(a) || !Finite(b))
        return -1.0f;
    const kor::shared_ptr<GameViewEntity> local = m_world->GetLocalPlayer();
    const std::int32_t localLevel = local ? local->level : 0;
    // A bridge raises the queried level by one, so level 3 is excluded to keep the result within 0
    // to 3.
    const bool bridges = localLevel < 3;
    const float step = static_cast<float>(depth) * 0.001f;
    // One step beyond 1, so that the far end itself is sampled despite rounding. A nested search
    // depends on this, because its far end is the sample known to be under the ground.
    const float end = 1.0f + step;
    const Point from = a;
    const Point delta{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    // Each point is computed from its index instead of by adding steps. Rounding errors do not
    // pile up, and a sample can be rebuilt later from the index alone.
    const auto sampleAt = [&](std::int32_t k) {
        const float t = static_cast<float>(k) * step;
        return Point{from[0] + t * delta[0], from[1] + t * delta[1], from[2] + t * delta[2]};
    };
    // The samples are worked out a block at a time, away from the ground queries: then the bridge levels
    // of the block, then its queries in a loop that carries nothing but the query and the compare.
    constexpr std::int32_t kBlock = kGroundBlock;
    // t of a block's samples never exceeds 1 + step + kBlock step, so each coordinate stays within
    // |from| + that t |delta|.
    const float lastT = end + static_cast<float>(kBlock) * step;
    // The limit of 2.0e9 leaves room below 2^31 for rounding, which makes the plain casts of the
    // fast path valid. If the difference of two finite ends overflowed to infinity, the comparison
    // fails and the slower path with its checks is taken.
    const auto bounded = [&](std::size_t axis) {
        return std::fabs(from[axis]) + lastT * std::fabs(delta[axis]) < 2.0e9f;
    };
    const bool inRange = bounded(0) && bounded(1) && bounded(2);
    // Left uninitialised because both paths below fill all 64 samples before anything is read.
    // That rewrite also resets the levels, so a bridge raise does not carry over into the next
    // block.
    GroundBlock block;
    // Neighbouring samples mostly share a tile: its bridge flags are asked once.
    BridgeFlags bridgeFlags;
    // Counts along the whole ray, not within the block, so it remains valid when the hit is the
    // first sample of a later block. -1 means no sample above the ground yet.
    std::int32_t lastAbove = -1;
    bool searching = true;
    for (std::int32_t first = 0; searching; first += kBlock) {
        // The samples before the end of the search, and whether one of them is skipped.
        std::int32_t count = 0;
        bool skipped = false;
        if (inRange) {
            // Every sample is finite and within the 32-bit range: no check but the sign is needed. The
            // whole block is worked out, also past the end, so that the loop has a fixed length; t grows
            // with the index, so the samples before the end are those below it.
            std::int32_t before = 0;
            std::int32_t skippedBefore = 0;
            for (std::int32_t i = 0; i < kBlock; ++i) {
                const float t = static_cast<float>(first + i) * step;
                const float x = from[0] + t * delta[0];
                const float z = from[2] + t * delta[2];
                // Arithmetic on 0 and 1 replaces branches, so each pass does the same work
                // whatever the sample. Negative x or z marks the sample as skipped.
                const std::int32_t used = (x >= 0.0f) & (z >= 0.0f);
                const std::int32_t past = t >= end;
                before += 1 - past;
                skippedBefore += (1 - used) & (1 - past);
                block.usable[i] = static_cast<std::uint8_t>(used | (past << 1));
                block.levels[i] = localLevel;
                block.xs[i] = static_cast<std::int32_t>(x);
                block.zs[i] = static_cast<std::int32_t>(z);
                block.tileXs[i] = static_cast<std::int32_t>(x / 512.0f);
                block.tileZs[i] = static_cast<std::int32_t>(z / 512.0f);
                block.ys[i] = from[1] + t * delta[1];
            }
            count = before;
            skipped = skippedBefore != 0;
        } else {
            for (std::int32_t i = 0; i < kBlock; ++i) {
                const float t = static_cast<float>(first + i) * step;
                const Point p = sampleAt(first + i);
                // NaN fails the sign comparisons, and Finite catches infinity and a bad height, so
                // Trunc below receives finite numbers.
                const bool ok = p[0] >= 0.0f && p[2] >= 0.0f && Finite(p);
                // A skipped sample converts zeros: no conversion sees a value that is not finite.
                const float x = ok ? p[0] : 0.0f;
                const float z = ok ? p[2] : 0.0f;
                block.usable[i] = !(t < end) ? kSamplePastEnd : ok ? kSampleUsed : kSampleSkipped;
                block.levels[i] = localLevel;
                block.xs[i] = Trunc(x);
                block.zs[i] = Trunc(z);
                block.tileXs[i] = Trunc(x / 512.0f);
                block.tileZs[i] = Trunc(z / 512.0f);
                block.ys[i] = p[1];
            }
            while (count < kBlock && !(block.usable[count] & kSamplePastEnd)) {
                skipped |= block.usable[count] != kSampleUsed;
                ++count;
            }
        }
        // A full block means the end has not been reached. At depth 4 about 251 samples lie below
        // 1.004, so three blocks are full and the partly filled fourth is the last.
        searching = count == kBlock;
        GameViewWorld& world = *m_world;
        if (bridges)
            RaiseOnBridges(world, block, count, !skipped, bridgeFlags);
        // Runs after the bridge step, because the queries use the raised levels. The variant
        // without the usable test is chosen when no sample before the end is skipped.
        const std::int32_t under =
            skipped ? FirstUsedUnderGround(world, block, count) : FirstUnderGround(world, block, count);
        // Every used sample before the first one under the ground is above it.
        for (std::int32_t i = under - 1; i >= 0; --i)
            if (block.usable[i] == kSampleUsed) {
                lastAbove = first + i;
                break;
            }
        if (under == count)
            continue;
        const std::int32_t k = first + under;
        const float t = static_cast<float>(k) * step;
        const Point p = sampleAt(k);
        // The last sample above the ground is one of this search; without one the hit itself stands in.
        const Point above = lastAbove >= 0 ? sampleAt(lastAbove) : p;
        // Written before the nested search, which overwrites it with a closer point when it finds
        // one.
        std::copy(above.begin(), above.end(), m_pickPosition);
        if (depth == 1)
            return t;
        // The nested answer is a fraction of one step, so it is scaled by the step and added to
        // the start of that step. At depth 4, a hit at sample 100 has t = 0.4 and t0 = 0.396; a
        // nested result of 0.5 gives 0.396 + 0.5 * 0.004 = 0.398.
        const float t0 = t > 0.0f ? t - step : 0.0f;
        const float sub = FindGroundHit(view, above, p, depth - 1);
        return sub * (0.001f * static_cast<float>(depth)) + t0;
    }
    // With no hit the position is still updated, to the last usable sample, although the answer is
    // -1. It stays unchanged when no sample was usable.
    if (lastAbove >= 0) {
        const Point above = sampleAt(lastAbove);
        std::copy(above.begin(), above.end(), m_pickPosition);
    }
    return -1.0f;
}

void MiniMenu::AddWalkHereEntry(std::int32_t tileX, std::int32_t tileZ, std::int32_t source)
{
    AddEntry(m_walkHereText, "", m_walkHereCursor, menu_actions::WalkHere, {}, -1, source, tileX, tileZ,
             PackTile(tileX, tileZ), false, true, {}, false, 3);
}

void MiniMenu::AddWikiEntry(std::string_view text, const kor::shared_ptr<MiniMenuTarget>& target, std::int32_t p2,
                            std::int32_t p3, std::int32_t p4, std::int32_t groupId, bool remember)
{
    const MiniMenuSettings& settings = m_host.GetSettings();
    // Both the sprite and the cursor must be set, otherwise the line is left out silently.
    if (settings.wikiSprite == -1 || settings.wikiCursor == -1)
        return;
    // The write needs m_wikiIcons to hold at least one element. The slot is refreshed on each
    // call, so a changed setting takes effect with the next line.
    m_wikiIcons[0] = settings.wikiSprite;
    const std::vector<std::int32_t> icons = m_wikiIcons;
    AddEntry("Wiki", text, settings.wikiCursor, menu_actions::WikiSearch, target, -1, p2, p3, p4, groupId, false,
             remember, icons, false, 3);
}

void MiniMenu::AddNpcOptionEntry(const kor::shared_ptr<GameViewEntity>& npc, std::int32_t index, std::int32_t cursor,
                                 std::string_view target, std::string_view option, bool lowered,
                                 std::span<const std::int32_t> icons, bool primaryOnly, std::int32_t priorityClass)
{
    // An index outside 0 to 5 falls back to the first action instead of reading past the tables.
    // The lowered table uses the same slots, so the choice changes the action's rank and not which
    // option it stands for.
    const std::size_t slot = index >= 0 && index < 6 ? static_cast<std::size_t>(index) : 0;
    const MiniMenuAction& action = lowered ? menu_actions::NpcOptionsLow[slot] : menu_actions::NpcOptions[slot];
    if (cursor == -1)
        cursor = m_host.GetInterfaces().m_secondaryCursor;
    AddEntry(option, target, cursor, action, npc, -1, npc->index, 0, 0, npc->index, false, true, icons, primaryOnly,
             priorityClass);
}

void MiniMenu::AddNpcEntries(const kor::shared_ptr<GameViewEntity>& npc, bool primaryOnly, std::uint32_t stamp)
{
    if (!npc || npc->menuStamp == stamp)
        return;
    // Stamped before the type is looked at, so an NPC without a visible type is also done with for
    // this tick.
    npc->menuStamp = stamp;
    const MenuNpcType* type = npc->npc;
    if (!type || !type->menuVisible)
        return;
    const kor::shared_ptr<GameViewEntity> local = m_world ? m_world->GetLocalPlayer() : nullptr;
    const std::int32_t localLevel = local ? local->combatLevel : 0;
    std::string name = npc->name;
    // A combat level of 0 shows neither colour nor suffix. Without a local player the comparison
    // uses level 0.
    if (npc->combatLevel != 0)
        name += LevelColour(localLevel - npc->combatLevel) +
                Format(" (%s%d)", m_texts[kLevelText], npc->combatLevel);
    const std::vector<std::int32_t> icons = CollectQuestIcons(type->quests);
    InterfaceManager& manager = m_host.GetInterfaces();
    if (manager.m_targeting) {
        // Each kind of target has its own mask bit: 1 ground items, 2 NPCs, 4 scenery, 8 other
        // players, 0x10 the local player and 0x40 tiles. For an NPC the method returns either way,
        // so targeting hides its ordinary options.
        if ((manager.m_targetMask & 2) && ParamRuleAllows(type->params, false))
            AddEntry(manager.m_targetText, manager.m_targetOptionText + " -> <col=ffff00>" + name,
                     manager.m_targetCursor, menu_actions::TargetNpc, npc, -1, npc->index, 0, 0, npc->index, false,
                     true, icons, primaryOnly, 0);
        return;
    }
    const std::string target = "<col=ffff00>" + name;
    const std::int32_t setting = local ? local->npcAttackSetting : 0;
    const std::string_view attack = m_texts[kAttackText];
    const std::string_view examine = m_texts[kExamineText];
    auto cursorOf = [type](std::int32_t i) { return type->hasCursors ? type->cursors[static_cast<std::size_t>(i)] : -1; };
    auto usable = [&](std::int32_t i) {
        // Bit i hides option i; a hiddenOptions value of 4 hides option 2 alone.
        return !type->options[static_cast<std::size_t>(i)].empty() && !(npc->hiddenOptions & (1 << i));
    };
    // Whether Attack and Examine are held back depends on the setting and the NPC type, not on the
    // option. Once set, it therefore applies to both of them, and neither can be added in this
    // loop and again in the last one.
    bool deferred = false;
    for (std::int32_t i = 5; i >= 0; --i) {
        if (!usable(i))
            continue;
        const std::string& text = type->options[static_cast<std::size_t>(i)];
        const bool isAttack = text == attack;
        if (!isAttack && text != examine) {
            AddNpcOptionEntry(npc, i, cursorOf(i), target, text, false, icons, primaryOnly, 2);
            continue;
        }
        if (deferred)
            continue;
        bool add = true;
        if (setting == 0 || setting == 1) {
            if (type->attackFlag == 1) {
                deferred = true;
                add = false;
            }
        } else if (setting == 2) {
            deferred = true;
            add = false;
        } else if (setting == 3) {
            // Setting 3 removes Attack altogether and leaves Examine in place. It does not defer,
            // so the last loop does not bring Attack back.
            add = !isAttack;
        }
        if (add)
            AddNpcOptionEntry(npc, i, cursorOf(i), target, text, false, icons, primaryOnly, isAttack ? 0 : 1);
    }
    if (m_wikiMask & 1)
        AddWikiEntry(npc->name, npc, npc->index, 0, 0, npc->index, true);
    if (!deferred)
        return;
    for (std::int32_t i = 0; i < 6; ++i) {
        if (!usable(i))
            continue;
        const std::string& text = type->options[static_cast<std::size_t>(i)];
        const bool isAttack = text == attack;
        if (!isAttack && text != examine)
            continue;
        // Setting 2 lowers in all cases and setting 1 just for a stronger NPC: at level 50, an NPC
        // of level 60 is lowered and one of level 50 is not. The result applies to Examine as well
        // as Attack.
        const bool lowered = setting == 2 ? true : (setting == 1 ? npc->combatLevel > localLevel : false);
        AddNpcOptionEntry(npc, i, cursorOf(i), target, text, lowered, icons, primaryOnly, isAttack ? 0 : 1);
    }
}

void MiniMenu::AddEntityEntries(const kor::shared_ptr<GameViewEntity>& player, std::uint32_t stamp)
{
    if (!player || player->menuStamp == stamp)
        return;
    player->menuStamp = stamp;
    // The stamp is already set here, so a player turned away because of 400 existing lines or an
    // empty name is not tried again in this tick.
    if (m_entries.size() >= 400 || player->name.empty())
        return;
    InterfaceManager& manager = m_host.GetInterfaces();
    const kor::shared_ptr<GameViewEntity> local = m_world ? m_world->GetLocalPlayer() : nullptr;
    if (local && player == local) {
        // The local player gets no options of their own, just a target line when the mask has bit
        // 0x10.
        if (manager.m_targeting && (manager.m_targetMask & 0x10))
            AddEntry(manager.m_targetText,
                     manager.m_targetOptionText + " -> <col=ffffff>" + std::string(m_texts[kSelfText]),
                     manager.m_targetCursor, menu_actions::TargetSelf, player, -1, 0, 0, 0, local->index, false, true,
                     {}, false, 3);
        return;
    }
    const std::int32_t localLevel = local ? local->combatLevel : 0;
    std::string name;
    for (const auto& [sprite, shown] : player->icons)
        if (shown)
            name += Format("<sprite=%d> ", sprite);
    name += player->name;
    // A skillTotal of 0 selects the combat level, -1 no suffix at all, and other values are shown
    // as the skill total.
    if (player->skillTotal == 0) {
        const std::int32_t localRange = local ? local->range : -1;
        // The level colour is left out when both ranges are known and differ by more than the
        // smaller one. Ranges 40 and 90 differ by 50, above 40, so there is no colour; 60 and 90
        // differ by 30 and the colour is shown.
        if (localRange == -1 || player->range == -1 ||
            std::abs(static_cast<std::int64_t>(localRange) - player->range) <= std::min(localRange, player->range))
            name += LevelColour(localLevel - player->combatLevel);
        // The extra field holds a total and the line shows the difference: level 100 with 105
        // reads as 100+5. The 64-bit subtraction cannot overflow.
        const std::int64_t extra = static_cast<std::int64_t>(player->combatLevelExtra) - player->combatLevel;
        if (extra > 0)
            name += Format(" (%s%d+%d)", m_texts[kLevelText], player->combatLevel, static_cast<int>(extra));
        else
            name += Format(" (%s%d)", m_texts[kLevelText], player->combatLevel);
    } else if (player->skillTotal != -1) {
        name += Format(" (%s%d)", m_texts[kSkillText], player->skillTotal);
    }
    std::string colour = "ffffff";
    const bool npcLook = player->npcLook && player->npcLook->menuName;
    if (npcLook) {
        // Replaces the whole text built so far, including the icon tags and the level suffix, so a
        // player with such a look reads like an NPC in the menu.
        name = player->npcLook->name;
        colour = "ffff00";
        if (player->npcLook->level != 0)
            name += LevelColour(localLevel - player->npcLook->level) +
                    Format(" (%s%d)", m_texts[kLevelText], player->npcLook->level);
    }
    // No return follows: the player's option lines are added after the target line.
    if (manager.m_targeting && (manager.m_targetMask & 8) && ParamRuleAllows(nullptr, true))
        AddEntry(manager.m_targetText, manager.m_targetOptionText + " -> <col=" + colour + ">" + name,
                 manager.m_targetCursor, menu_actions::TargetPlayer, player, -1, player->index, 0, 0, player->index,
                 false, true, {}, false, 3);
    const std::string target = "<col=" + colour + ">" + name;
    const std::int32_t setting = local ? local->playerAttackSetting : 0;
    for (std::int32_t slot = 8; slot >= 1; --slot) {
        const PlayerOptionSlot& option = m_playerOptions[static_cast<std::size_t>(slot - 1)];
        if (option.text.empty())
            continue;
        bool lowered = option.deprioritised;
        if (option.text == m_texts[kAttackText]) {
            if (setting == 3)
                continue;
            // For Attack the slot's own deprioritised flag is replaced, not combined. Setting 2
            // lowers in all cases, setting 1 for a higher level than the local player's.
            lowered = setting == 2 || (setting == 1 && player->combatLevel > localLevel);
            // When both players have a team, it overrides the setting: teammates are lowered,
            // opponents are not, even under setting 2. The lowerAttack flag counts just when at
            // least one of them has no team.
            if (local && local->team != 0 && player->team != 0)
                lowered = local->team == player->team;
            else if (player->lowerAttack)
                lowered = true;
        }
        // The action table keeps the lowered variants ten places after the normal ones: slot 3
        // uses index 2, or 12 when lowered.
        AddEntry(option.text, target, option.cursor,
                 *m_playerOptionActions[static_cast<std::size_t>(slot - 1 + (lowered ? 10 : 0))], player, -1,
                 player->index, 0, 0, player->index, false, true, {}, false, 3);
    }
    // Puts the player's name behind the first walk line. Later players overwrite it, so the last
    // one processed is the one shown. If no walk line was added, nothing happens.
    if (!npcLook) {
        for (MiniMenuEntryHandle& entry : m_entries)
            if (entry->m_action == &menu_actions::WalkHere) {
                entry->m_suffixText = "<col=ffffff>" + name;
                break;
            }
    }
}

void MiniMenu::AddObjectEntries(const kor::shared_ptr<GameViewEntity>& object)
{
    if (!object || (object->kind != 0 && object->kind != 12) || !object->loc)
        return;
    const MenuLocType& type = *object->loc;
    const std::int32_t group = PackTile(object->tileX, object->tileZ);
    const std::vector<std::int32_t> icons = CollectQuestIcons(type.quests);
    InterfaceManager& manager = m_host.GetInterfaces();
    if (manager.m_targeting) {
        if ((manager.m_targetMask & 4) && ParamRuleAllows(type.params, false))
            AddEntry(manager.m_targetText, manager.m_targetOptionText + " -> <col=00ffff>" + type.name,
                     manager.m_targetCursor, menu_actions::TargetObject, object, -1, type.id, object->tileX,
                     object->tileZ, group, false, true, icons, false, 3);
        return;
    }
    for (std::int32_t i = 5; i >= 0; --i) {
        const std::string& option = type.options[static_cast<std::size_t>(i)];
        if (option.empty())
            continue;
        // The cursor list may be shorter than the options; a missing cursor and a stored -1 both
        // lead to the secondary cursor.
        std::int32_t cursor = static_cast<std::size_t>(i) < type.cursors.size() ? type.cursors[static_cast<std::size_t>(i)] : -1;
        if (cursor == -1)
            cursor = manager.m_secondaryCursor;
        AddEntry(option, "<col=00ffff>" + type.name, cursor, *m_objectActions[static_cast<std::size_t>(i)], object, -1,
                 type.id, object->tileX, object->tileZ, group, false, true, icons, false, 3);
    }
    if (m_wikiMask & 2)
        AddWikiEntry(type.name, object, type.id, object->tileX, object->tileZ, group, true);
}

void MiniMenu::AddGroundItemEntries(const kor::shared_ptr<GameViewEntity>& pile)
{
    if (!pile || !m_world || !std::isfinite(pile->x) || !std::isfinite(pile->z))
        return;
    // Rounds down rather than toward zero, so a position of -100 belongs to tile -1 and not 0.
    const std::int32_t tileX = Trunc(std::floor(pile->x / 512.0f));
    const std::int32_t tileZ = Trunc(std::floor(pile->z / 512.0f));
    InterfaceManager& manager = m_host.GetInterfaces();
    const std::array<std::int32_t, 2> defaults = m_world->GetItemNameColours();
    // Walks from the last item to the first. The test happens before the decrement, so the
    // unsigned index does not wrap on an empty pile.
    for (std::size_t i = pile->items.size(); i-- > 0;) {
        const std::int32_t itemId = pile->items[i];
        const MenuItemType* type = m_world->FindItemType(itemId);
        // An item without a type ends the pile: the items after it in the list already have their
        // lines, those before it get none.
        if (!type)
            return;
        // The item's own colour wins; without one, flag16 picks between the world's two default
        // colours.
        const std::int32_t colour = type->nameColour != -1 ? type->nameColour : (type->flag16 ? defaults[0] : defaults[1]);
        const std::vector<std::int32_t> icons = CollectQuestIcons(type->quests);
        // The group is the position in the pile, not the tile, so two identical items on one tile
        // remain separate groups.
        const std::int32_t group = static_cast<std::int32_t>(i);
        if (manager.m_targeting && (manager.m_targetMask & 1) && ParamRuleAllows(type->params, false))
            AddEntry(manager.m_targetText,
                     manager.m_targetOptionText + Format(" -> <col=0x%x> ", static_cast<unsigned>(colour)) + type->name,
                     manager.m_targetCursor, menu_actions::TargetGroundItem, pile, -1, itemId, tileX, tileZ, group,
                     false, true, icons, false, 3);
        for (std::int32_t k = 5; k >= 0; --k) {
            const std::string& option = type->groundOptions[static_cast<std::size_t>(k)];
            if (option.empty())
                continue;
            std::int32_t cursor =
                static_cast<std::size_t>(k) < type->groundCursors.size() ? type->groundCursors[static_cast<std::size_t>(k)] : -1;
            if (cursor == -1)
                cursor = manager.m_secondaryCursor;
            AddEntry(option, Format("<col=0x%x>", static_cast<unsigned>(colour)) + type->name, cursor,
                     *m_groundItemActions[static_cast<std::size_t>(k)], pile, -1, itemId, tileX, tileZ, group, false,
                     true, icons, false, 3);
        }
        if (m_wikiMask & 4)
            AddWikiEntry(type->name, pile, itemId, tileX, tileZ, group, true);
    }
}

}  // namespace kor::ui
