/*
 * Fills a radio group or a slider from the entries of an enum source, then selects the entry whose
 * text equals the source's default. Both refuse an invalid source before changing anything.
 */
#include "ui/components/RadioGroup.h"
#include "ui/components/Slider.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kor::ui {

bool RadioGroup::SetOptionsFromSource(const EnumEntrySource& source)
{
    if (!source.IsValid())
        return false;
    ClearOptions();
    source.ForEach([this](std::int32_t key, std::string_view text) {
        // Entries past the limit are dropped, so a default among them is not found below.
        if (m_options.size() < kMaxOptions)
            AddOption(key, std::string(text));
    });
    const std::string_view wanted = source.GetDefaultText();
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        if (m_options[i].label == wanted) {
            SetOptionSelected(i, true, false, true);
            return true;
        }
    }
    // With no matching default, a group that demands a selection falls back to its first option.
    if (m_minSelected > 0 && !m_options.empty() && !m_options[0].button.checked)
        SetOptionSelected(0, true, false, true);
    return true;
}

bool Slider::SetupFromEnum(const EnumEntrySource& source)
{
    if (!source.IsValid() || !source.HasEntries())
        return false;
    std::vector<std::string> labels;
    labels.reserve(static_cast<std::size_t>(std::max(0, source.GetCount())));
    source.ForEach([&labels](std::int32_t, std::string_view text) { labels.emplace_back(text); });
    // The steps follow the texts the source gives, so every step has its label.
    const auto last = static_cast<std::int32_t>(labels.size()) - 1;
    // A slider needs two entries or more: three labels give steps 0 to 2, one label gives last 0
    // and is refused. m_labels is replaced only after Setup succeeds.
    if (last < 1 || !Setup(0, last, 0, 1, 1))
        return false;
    m_labels = std::move(labels);
    const std::string_view wanted = source.GetDefaultText();
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        if (m_labels[i] == wanted) {
            m_value = static_cast<std::int32_t>(i);
            break;
        }
    }
    return true;
}

}  // namespace kor::ui
