#pragma once

#include "graphics/models/ModelScenePainter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kor::ui {

// Draws one model of a draw list with the scene view's draw arguments (the program: the model
// painter). A model that is not ready draws nothing and answers false.
class ModelDrawSink {
public:
    virtual ~ModelDrawSink() = default;
    virtual bool DrawListedModel(const render::DrawState& state,
                                 const graphics::ModelScenePainter::View& view,
                                 const graphics::ModelScenePainter::Item& item) = 0;
};

// The runtime models one interface model draw shows, with their world transforms, in the order they
// were added; the models are not owned. Main thread.
class ModelDrawList {
public:
    virtual ~ModelDrawList() = default;

    // Each listed model, in list order, to sink with the same arguments. Answers how many drew.
    virtual std::uint32_t Draw(ModelDrawSink& sink, const render::DrawState& state,
                               const graphics::ModelScenePainter::View& view) const;

    void Add(graphics::Model* model, const math::Matrix4& world) { m_models.push_back({model, world}); }
    void Clear() { m_models.clear(); }
    bool IsEmpty() const { return m_models.empty(); }
    std::size_t GetSize() const { return m_models.size(); }

private:
    std::vector<graphics::ModelScenePainter::Item> m_models;
};

}  // namespace kor::ui
