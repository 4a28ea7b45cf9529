/*
 * Keeps the post-process list free of duplicates and in running order at each insertion, so
 * readers can walk it front to back without sorting.
 */
#include "graphics/view/PostProcess.h"

#include <algorithm>

namespace kor::graphics {

void PostProcessController::AddEffect(const kor::shared_ptr<PostProcessEffect>& effect)
{
    if (!effect)
        return;
    for (const kor::shared_ptr<PostProcessEffect>& held : m_effects) {
        if (held.Get() == effect.Get())
            return;
    }
    m_effects.push_back(effect);
    // Adding keys 10, 30, 10 gives 30, the first 10, the second 10; a plain sort could swap the
    // two tens.
    std::stable_sort(m_effects.begin(), m_effects.end(),
                     [](const kor::shared_ptr<PostProcessEffect>& a, const kor::shared_ptr<PostProcessEffect>& b) {
                         return a->GetOrderKey() > b->GetOrderKey();
                     });
}

std::string PostProcessController::DescribeOrder() const
{
    std::string text;
    for (const kor::shared_ptr<PostProcessEffect>& effect : m_effects) {
        if (!text.empty())
            text += ", ";
        text += effect->GetName();
    }
    return text;
}

}  // namespace kor::graphics
