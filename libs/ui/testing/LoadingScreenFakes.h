/*
 * Stands in for the drawing device and keeps its state in public fields, so a test can set
 * readiness and frame size beforehand and read the calls back afterwards.
 */
#pragma once

// A loading-screen device that records what the screen asks of it instead of drawing.
#include "ui/LoadingScreen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace kor::ui {

// Textures are numbered from 1; each frame begun forgets the previous frame's quads.
class RecordingLoadingDevice final : public LoadingScreenDevice {
public:
    void SetSwapInterval(std::int32_t interval) override { swapIntervals.push_back(interval); }
    std::uint32_t CreateTexture(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> rgba) override
    {
        // Expects four bytes per pixel, so a 2 x 2 texture needs 16. The cast comes first so that
        // the product is computed as size_t.
        EXPECT_EQ(rgba.size(), static_cast<std::size_t>(width) * height * 4);
        created.emplace_back(width, height);
        live.push_back(nextId);
        return nextId++;
    }
    void ReleaseTexture(std::uint32_t texture) override
    {
        // Counts each call, even for an id that is not live, so a double release shows in released
        // but not in live.
        ++released;
        std::erase(live, texture);
    }
    bool BeginFrame(std::int32_t& width, std::int32_t& height) override
    {
        // A refused frame leaves the sizes, the previous quads and begun untouched.
        if (!ready)
            return false;
        width = frameWidth;
        height = frameHeight;
        quads.clear();
        ++begun;
        return true;
    }
    void DrawQuad(const LoadingQuad& quad) override { quads.push_back(quad); }
    void EndFrame() override { ++ended; }

    std::vector<std::int32_t> swapIntervals;
    std::vector<std::pair<std::int32_t, std::int32_t>> created;
    std::vector<std::uint32_t> live;
    int released = 0;
    std::uint32_t nextId = 1;
    bool ready = true;
    std::int32_t frameWidth = 1920;
    std::int32_t frameHeight = 1080;
    int begun = 0;
    int ended = 0;
    std::vector<LoadingQuad> quads;
};

}  // namespace kor::ui
