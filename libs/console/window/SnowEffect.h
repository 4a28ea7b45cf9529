#pragma once

#include "console/window/ConsoleCanvas.h"
#include "core/math/Lcg30.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::ui {

// One falling flake.
struct SnowFlake {
    float x = 0;
    float y = 0;
    float baseX = 0;          // centre of the sway
    float fallSpeed = 0;      // pixels a second downwards
    float phase = 0;          // 0..90, added to y in the sway
    float driftSpeed = 0;     // pixels a second to the right (flurries only)
    std::uint8_t alpha = 0;   // 0..119
};

// Snow over the open console's output area that piles up in drifts on the separator line. Made by
// the console window while its snow is on, destroyed when the console closes. The generator is the
// effect's own (the program's seed), so its sequence depends on nothing else and no other thread
// shares it. Main thread; times are the frame clock in milliseconds.
class SnowEffect {
public:
    static constexpr std::int32_t kCapacity = 1000;

    SnowEffect(ConsoleCanvas& canvas, std::uint64_t nowMs);

    // One frame: drifts follow width, flakes move and land, new ones fall, everything is drawn.
    void Frame(std::uint64_t nowMs, std::int32_t width, std::int32_t floorY);

    void ResizeDrifts(std::int32_t width);
    void Update(std::uint64_t nowMs, std::int32_t width, std::int32_t floorY);
    void Spawn(std::uint64_t nowMs, std::int32_t width);
    // Adds one pixel of snow to a column; it slides to a neighbour more than a pixel lower.
    void Settle(std::int32_t column);
    void DrawFlakes(std::int32_t x0, std::int32_t y0);
    void DrawDrifts(std::int32_t first, std::int32_t width, std::int32_t floorY);

    std::int32_t GetCount() const { return m_count; }
    const std::vector<std::uint16_t>& GetDrifts() const { return m_drifts; }
    std::vector<std::uint16_t>& Drifts() { return m_drifts; }
    // The i-th live flake (0 <= i < GetCount()).
    SnowFlake& LiveFlake(std::int32_t i) { return m_flakes[static_cast<std::size_t>(m_active[static_cast<std::size_t>(i)])]; }
    // Takes a flake from the pool; null when it is full.
    SnowFlake* TakeFlake();
    bool IsFlurryActive() const { return m_flurryActive; }
    std::int32_t GetFlurryX() const { return m_flurryX; }
    std::uint64_t GetNextFlurry() const { return m_nextFlurry; }
    float GetSpawnCredit() const { return m_spawnCredit; }

private:
    std::uint32_t RandomBelow(std::uint32_t n);
    float RandomFraction() { return m_random.NextFraction(); }
    void InitFlake(SnowFlake& flake, float x, float y, float driftSpeed);
    void Release(std::int32_t slot);

    ConsoleCanvas& m_canvas;
    math::Lcg30 m_random;
    std::array<SnowFlake, kCapacity> m_flakes{};
    std::array<std::int32_t, kCapacity> m_active{};
    std::array<std::int32_t, kCapacity> m_slotOf{};
    std::int32_t m_count = 0;
    std::vector<std::uint16_t> m_drifts;
    std::uint64_t m_lastUpdate = 0;
    std::uint64_t m_nextFlurry = 0;
    float m_spawnCredit = 0;
    bool m_flurryActive = false;
    std::int32_t m_flurryX = -1;
    std::uint64_t m_lastSpawn = 0;
};

}  // namespace kor::ui
