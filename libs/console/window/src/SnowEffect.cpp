/*
 * Animates falling snow that piles up along the bottom of a console canvas. Flakes live in a fixed
 * pool: the first m_count entries of m_active index the live ones and the rest index free ones, so
 * taking and releasing never moves a flake in memory. Each frame moves the flakes, turns landed
 * ones into column heights in m_drifts, spawns new ones and draws both. Now and then a flurry
 * sweeps across from the left with faster, sideways-drifting flakes.
 */
#include "console/window/SnowEffect.h"

#include <algorithm>
#include <cmath>

namespace kor::ui {

SnowEffect::SnowEffect(ConsoleCanvas& canvas, std::uint64_t nowMs) : m_canvas(canvas)
{
    for (std::int32_t i = 0; i < kCapacity; ++i)
        m_active[static_cast<std::size_t>(i)] = i;
    m_nextFlurry = nowMs + RandomBelow(10000);
}

std::uint32_t SnowEffect::RandomBelow(std::uint32_t n)
{
    const std::uint64_t drawn = m_random.Next() >> 15;
    // Scales the draw to the range by multiplying and shifting: a draw of 16384 with n = 120 gives
    // 60. The result stays below n while drawn is below 32768, and n = 0 gives 0.
    return static_cast<std::uint32_t>((drawn * n) >> 15);
}

void SnowEffect::InitFlake(SnowFlake& flake, float x, float y, float driftSpeed)
{
    flake.x = x;
    flake.baseX = x;
    flake.y = y;
    flake.driftSpeed = driftSpeed;
    flake.phase = 90.0f * RandomFraction();
    flake.fallSpeed = 50.0f + 10.0f * RandomFraction();
    flake.alpha = static_cast<std::uint8_t>(RandomBelow(120));
}

// Returns nullptr when the pool is full. The flake still holds its previous values, so the caller
// has to run InitFlake on it.
SnowFlake* SnowEffect::TakeFlake()
{
    if (m_count >= kCapacity)
        return nullptr;
    const std::int32_t index = m_active[static_cast<std::size_t>(m_count)];
    m_slotOf[static_cast<std::size_t>(index)] = m_count;
    ++m_count;
    return &m_flakes[static_cast<std::size_t>(index)];
}

void SnowEffect::Release(std::int32_t slot)
{
    // Swaps the entry with the last live one, so the freed index is kept for reuse. With three
    // live entries 5, 2, 7, releasing slot 0 leaves 7, 2 live and 5 free. The slot must be below
    // m_count.
    const std::int32_t index = m_active[static_cast<std::size_t>(slot)];
    const std::int32_t last = m_active[static_cast<std::size_t>(m_count - 1)];
    m_active[static_cast<std::size_t>(slot)] = last;
    m_slotOf[static_cast<std::size_t>(last)] = slot;
    m_active[static_cast<std::size_t>(m_count - 1)] = index;
    m_slotOf[static_cast<std::size_t>(index)] = m_count - 1;
    --m_count;
}

// Columns that remain keep their snow, new ones start empty, and a negative width becomes 0
// instead of a huge unsigned size.
void SnowEffect::ResizeDrifts(std::int32_t width) { m_drifts.resize(static_cast<std::size_t>(std::max(0, width)), 0); }

void SnowEffect::Frame(std::uint64_t nowMs, std::int32_t width, std::int32_t floorY)
{
    ResizeDrifts(width);
    Update(nowMs, width, floorY);
    // Spawning after the update means new flakes are first drawn at their starting position,
    // before any movement.
    Spawn(nowMs, width);
    DrawFlakes(0, 0);
    DrawDrifts(0, width, floorY);
}

void SnowEffect::Update(std::uint64_t nowMs, std::int32_t width, std::int32_t floorY)
{
    // The time is recorded even with no flakes, so the first one after a quiet spell does not fall
    // through the whole gap at once.
    if (m_lastUpdate == 0 || m_count == 0) {
        m_lastUpdate = nowMs;
        return;
    }
    // A caller that did not resize first still never reads past the columns that exist.
    const std::int32_t columns = std::min(width, static_cast<std::int32_t>(m_drifts.size()));
    // Taking the minimum makes a clock that runs backwards give 0 instead of a wrapped unsigned
    // difference.
    const float dt = static_cast<float>(nowMs - std::min(nowMs, m_lastUpdate)) / 1000.0f;
    std::int32_t slot = 0;
    while (slot < m_count) {
        SnowFlake& flake = m_flakes[static_cast<std::size_t>(m_active[static_cast<std::size_t>(slot)])];
        flake.y += dt * flake.fallSpeed;
        if (flake.driftSpeed > 0)
            flake.baseX += dt * flake.driftSpeed;
        // Sways up to 20 pixels either side of baseX, driven by height rather than time, so one
        // full swing takes about 126 pixels of fall.
        flake.x = std::sin((flake.y + flake.phase) / 20.0f) * 20.0f + flake.baseX;
        const auto column = static_cast<std::int32_t>(flake.x);
        const auto row = static_cast<std::int32_t>(flake.y);
        bool landed = false;
        if (column >= 0 && column < columns) {
            // Lands once the flake reaches the top of the pile: with floorY 600 and height 5, at
            // row 595. Outside the columns it falls past the floor and vanishes without adding
            // snow.
            if (m_drifts[static_cast<std::size_t>(column)] >= floorY - row) {
                Release(slot);
                Settle(column);
                landed = true;
            }
        } else if (row > floorY) {
            Release(slot);
            landed = true;
        }
        // After a release this slot holds another flake that has not been moved yet, so the index
        // stays put.
        if (!landed)
            ++slot;
    }
    m_lastUpdate = nowMs;
}

// Adds one unit of snow and rolls it downhill while a neighbour is at least two lower, trying left
// first. Heights 0, 1, 0 with a hit in the middle become 1, 1, 0. The unit ends lower with each
// step, so the loop finishes.
void SnowEffect::Settle(std::int32_t column)
{
    const auto last = static_cast<std::int32_t>(m_drifts.size()) - 1;
    if (column < 0 || column > last)
        return;
    std::int32_t i = column;
    for (;;) {
        const auto here = static_cast<std::size_t>(i);
        ++m_drifts[here];
        if (i > 0 && m_drifts[here - 1] + 1 < m_drifts[here]) {
            --m_drifts[here];
            --i;
            continue;
        }
        if (i == last)
            return;
        if (m_drifts[here + 1] + 1 < m_drifts[here]) {
            --m_drifts[here];
            ++i;
            continue;
        }
        return;
    }
}

void SnowEffect::Spawn(std::uint64_t nowMs, std::int32_t width)
{
    const float dt = static_cast<float>(nowMs - std::min(nowMs, m_lastSpawn)) / 1000.0f;
    const float increment = m_lastSpawn != 0 ? dt * 100.0f : 1.0f;
    // Carries fractions between frames: 16 ms adds 1.6, which spawns one flake and keeps 0.6. If
    // the pool is full, the credit stays for later frames.
    m_spawnCredit += increment;
    const auto unsignedWidth = static_cast<std::uint32_t>(std::max(0, width));
    if (nowMs > m_nextFlurry) {
        m_nextFlurry = nowMs + static_cast<std::uint64_t>(15000.0f + 30000.0f * RandomFraction());
        m_flurryActive = true;
        m_flurryX = -(width / 2);
    } else if (m_flurryActive) {
        // Moves at least one pixel per call, since a 1 ms frame would truncate 0.12 to 0 and stall
        // the flurry.
        m_flurryX += std::max(1, static_cast<std::int32_t>(dt * 120.0f));
        if (m_flurryX > width) {
            m_flurryActive = false;
            m_flurryX = -1;
        } else {
            // Flurry flakes do not use up spawn credit, but they take from the same pool before
            // the ordinary ones do.
            const auto n = static_cast<std::int32_t>(increment * 2.5f * RandomFraction());
            for (std::int32_t k = 0; k < n; ++k) {
                SnowFlake* flake = TakeFlake();
                if (!flake)
                    break;
                const float drift = 200.0f + 100.0f * RandomFraction();
                const auto x = static_cast<float>(m_flurryX + static_cast<std::int32_t>(RandomBelow(unsignedWidth / 10)));
                InitFlake(*flake, x, 0, drift);
                flake->fallSpeed *= 1.5f;
            }
        }
    }
    while (m_spawnCredit >= 1.0f) {
        SnowFlake* flake = TakeFlake();
        if (!flake)
            break;
        InitFlake(*flake, static_cast<float>(RandomBelow(unsignedWidth > 0 ? unsignedWidth - 1 : 0)), 0, 0);
        m_spawnCredit -= 1.0f;
    }
    m_lastSpawn = nowMs;
}

void SnowEffect::DrawFlakes(std::int32_t x0, std::int32_t y0)
{
    for (std::int32_t i = 0; i < m_count; ++i) {
        const SnowFlake& flake = m_flakes[static_cast<std::size_t>(m_active[static_cast<std::size_t>(i)])];
        const std::int32_t x = x0 + static_cast<std::int32_t>(flake.x + 0.5f);
        const std::int32_t y = y0 + static_cast<std::int32_t>(flake.y + 0.5f);
        // The alpha sits in the low byte of the colour, below white.
        m_canvas.FillQuad(x, y, x + 2, y + 2, 0xFFFFFF00u | flake.alpha);
    }
}

void SnowEffect::DrawDrifts(std::int32_t first, std::int32_t width, std::int32_t floorY)
{
    // Stops at the columns that exist, even if width is larger.
    const std::int32_t end = std::min(first + width, static_cast<std::int32_t>(m_drifts.size()));
    for (std::int32_t i = std::max(0, first); i < end; ++i) {
        const std::int32_t h = m_drifts[static_cast<std::size_t>(i)];
        if (h > 0)
            m_canvas.FillQuad(i, floorY - h, i + 1, floorY, 0xFFFFFF28u);
    }
}

}  // namespace kor::ui
