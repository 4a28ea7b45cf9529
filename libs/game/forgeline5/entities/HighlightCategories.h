#pragma once

#include <array>
#include <cstdint>

namespace kor::game {

// The eight highlight categories entities are outlined by: a live table the scripts change and
// the entities read, and the defaults a category is reset to. Main thread.
class HighlightCategories {
public:
    static constexpr std::int32_t kCount = 8;
    static constexpr std::uint8_t kMaxMode = 3;

    struct Category {
        std::uint8_t mode = 0;
        std::uint8_t scale = 0;
        float red = 0.0f;
        float green = 0.0f;
        float blue = 0.0f;
        bool operator==(const Category&) const = default;
    };
    // A colour as the scripts exchange it: each channel 0 to 255.
    struct Colour {
        std::int32_t red = 0;
        std::int32_t green = 0;
        std::int32_t blue = 0;
        bool operator==(const Colour&) const = default;
    };

    // The live table starts with the defaults.
    HighlightCategories();

    static const std::array<Category, kCount>& Defaults();
    // The process-wide table.
    static HighlightCategories& Live();

    static bool IsCategory(std::int32_t category) { return category >= 0 && category < kCount; }

    // Out-of-range categories read as category 0's empty record; the setters refuse out-of-range
    // categories, modes above 3, scales and channels outside 0 to 255, and answer whether they stored.
    const Category& Get(std::int32_t category) const;
    Colour GetColour(std::int32_t category) const;
    static Colour ToColour(const Category& record);
    bool SetMode(std::int32_t category, std::int32_t mode);
    bool SetScale(std::int32_t category, std::int32_t scale);
    bool SetColour(std::int32_t category, const Colour& colour);
    // Copies the category's default over its live record.
    bool Reset(std::int32_t category);
    // Stores each channel / 255 as it comes (scripts may go past 255); false for a bad category.
    bool SetColourUnclamped(std::int32_t category, const Colour& colour);

    // What scripts set beside the categories: the local player's silhouette mode (0 to 2), the
    // rule leaving higher-level characters out of the attackable category, and the renderer's
    // highlight flag. The outline and silhouette alphas are the highlight settings' (EntityHighlight.h).
    static constexpr std::uint8_t kMaxSilhouetteMode = 2;
    std::uint8_t silhouetteMode = 1;
    bool attackableLevelRule = true;
    bool rendererFlag = false;

private:
    std::array<Category, kCount> m_categories;
};

}  // namespace kor::game
