/*
 * Holds a table of highlight categories, each with a mode, a scale and a colour stored as floats,
 * where 1.0 stands for channel value 255. A table starts as a copy of the shared defaults, and
 * Reset copies one category back from them. The setters check their arguments before writing, so a
 * false return means nothing changed, while the getters answer a bad index with a default record.
 * Live gives one table shared by all its callers.
 */
#include "game/forgeline5/entities/HighlightCategories.h"

namespace kor::game {
namespace {

bool IsChannel(std::int32_t value)
{
    return value >= 0 && value <= 255;
}

std::int32_t ToChannel(float value)
{
    return static_cast<std::int32_t>(value * 255.0f);
}

}  // namespace

HighlightCategories::HighlightCategories() : m_categories(Defaults()) {}

const std::array<HighlightCategories::Category, HighlightCategories::kCount>& HighlightCategories::Defaults()
{
    static const std::array<Category, kCount> defaults{{
        {3, 0, 0.08f, 0.17f, 0.22f},
        {0, 4, 0.0f, 0.7f, 0.35f},
        {0, 4, 0.45f, 0.45f, 0.6f},
        {0, 4, 0.94f, 0.78f, 0.0f},
        {0, 4, 0.77f, 0.05f, 0.086f},
        {0, 4, 0.075f, 0.91f, 0.86f},
        {0, 6, 0.88f, 0.65f, 0.35f},
        {2, 4, 0.94f, 0.78f, 0.0f},
    }};
    return defaults;
}

// Checks only the category. A channel of 510 is stored as 2.0, and negative values pass too, where
// SetColour would refuse both.
bool HighlightCategories::SetColourUnclamped(std::int32_t category, const Colour& colour)
{
    if (!IsCategory(category))
        return false;
    Category& record = m_categories[static_cast<std::size_t>(category)];
    record.red = static_cast<float>(colour.red) / 255.0f;
    record.green = static_cast<float>(colour.green) / 255.0f;
    record.blue = static_cast<float>(colour.blue) / 255.0f;
    return true;
}

HighlightCategories& HighlightCategories::Live()
{
    static HighlightCategories live;
    return live;
}

// The fallback is a static record, so the returned reference stays valid for a bad index as well.
const HighlightCategories::Category& HighlightCategories::Get(std::int32_t category) const
{
    static const Category none{};
    return IsCategory(category) ? m_categories[static_cast<std::size_t>(category)] : none;
}

HighlightCategories::Colour HighlightCategories::ToColour(const Category& record)
{
    return {ToChannel(record.red), ToChannel(record.green), ToChannel(record.blue)};
}

HighlightCategories::Colour HighlightCategories::GetColour(std::int32_t category) const
{
    return ToColour(Get(category));
}

bool HighlightCategories::SetMode(std::int32_t category, std::int32_t mode)
{
    if (!IsCategory(category) || mode < 0 || mode > kMaxMode)
        return false;
    m_categories[static_cast<std::size_t>(category)].mode = static_cast<std::uint8_t>(mode);
    return true;
}

bool HighlightCategories::SetScale(std::int32_t category, std::int32_t scale)
{
    // The range check keeps the cast to eight bits exact; 256 would otherwise wrap to 0.
    if (!IsCategory(category) || !IsChannel(scale))
        return false;
    m_categories[static_cast<std::size_t>(category)].scale = static_cast<std::uint8_t>(scale);
    return true;
}

bool HighlightCategories::SetColour(std::int32_t category, const Colour& colour)
{
    // One bad channel rejects the whole colour, so a colour is never half written.
    if (!IsCategory(category) || !IsChannel(colour.red) || !IsChannel(colour.green) || !IsChannel(colour.blue))
        return false;
    Category& record = m_categories[static_cast<std::size_t>(category)];
    record.red = static_cast<float>(colour.red) / 255.0f;
    record.green = static_cast<float>(colour.green) / 255.0f;
    record.blue = static_cast<float>(colour.blue) / 255.0f;
    return true;
}

bool HighlightCategories::Reset(std::int32_t category)
{
    if (!IsCategory(category))
        return false;
    m_categories[static_cast<std::size_t>(category)] = Defaults()[static_cast<std::size_t>(category)];
    return true;
}

}  // namespace kor::game
