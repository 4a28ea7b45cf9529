#pragma once

#include "graphics/view/ModelPicker.h"

#include <cstddef>
#include <vector>

namespace kor::graphics {

class Model;

// The picker's view of one level of a model: a mesh per primitive with quantised positions (its
// draw ranges as groups in key order, its pose's bones when it is animated; a running pose
// computation of an animated primitive is waited for). Refers to the model's arrays: rebuild after
// the model changes. Main thread.
struct ModelPickMeshes {
    // False when the model has no such level or no primitive of it has quantised positions.
    bool Build(const Model& model, std::size_t level);
    // Whether a mesh has a draw range of key (a binary search in each mesh's groups).
    bool HasGroup(std::int32_t key) const;

    std::vector<PickMesh> meshes;
    std::vector<PickGroup> groups;
};

}  // namespace kor::graphics
