#pragma once

#include "graphics/view/ModelPicker.h"

#include <cstddef>
#include <vector>

namespace kor::graphics {

class Model;

// The picker's view of one level of a model: a mesh per primitive with quantised positions (its
// draw ranges as groups, its pose's bones when it is animated; a running pose computation of an
// animated primitive is waited for). Refers to the model's arrays: rebuild after the model
// changes. Main thread.
struct ModelPickMeshes {
    // False when the model has no such level or no primitive of it has quantised positions.
    bool Build(const Model& model, std::size_t level);

    std::vector<PickMesh> meshes;
    std::vector<PickGroup> groups;
};

}  // namespace kor::graphics
