/*
 * Offers each listed model to a sink in list order and returns how many of them the sink reported
 * as drawn.
 */
#include "ui/components/models/ModelDrawList.h"

namespace kor::ui {

std::uint32_t ModelDrawList::Draw(ModelDrawSink& sink, const render::DrawState& state,
                                  const graphics::ModelScenePainter::View& view) const
{
    std::uint32_t drawn = 0;
    for (const graphics::ModelScenePainter::Item& item : m_models)
        if (sink.DrawListedModel(state, view, item))
            ++drawn;
    return drawn;
}

}  // namespace kor::ui
