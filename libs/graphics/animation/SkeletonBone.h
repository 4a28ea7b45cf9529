#pragma once

#include "core/math/Matrix.h"

#include <cstddef>
#include <cstdint>

namespace kor::io {
class ByteReader;
}

namespace kor::game {

// One bone of one skeleton set of a frame base: its bind matrix relative to its parent and the
// values derived from it. Written while the base decodes, read-only once the base is published.
struct alignas(16) SkeletonBone {
    static constexpr std::size_t kRecordSize = 76;

    math::Matrix4 localMatrix;
    math::Matrix4 inverseLocalMatrix;
    // All zero until computed.
    math::Matrix4 worldBindMatrix;
    math::Matrix4 inverseWorldBindMatrix;
    float extra[3] = {};
    float restEuler[3] = {};  // pitch, yaw, roll
    float restTranslation[3] = {};
    float restScale[3] = {};
    SkeletonBone* parent = nullptr;
    std::int16_t parentIndex = -1;

    // Zero matrices and values, no parent.
    static void ResetArray(SkeletonBone* bones, std::size_t count);

    // Reads one 76-byte record (16 big-endian floats of the local matrix row by row, then three
    // floats kept in reverse order) and derives everything but the world bind matrices. A short
    // record leaves the reader failed.
    void Read(io::ByteReader& reader, std::int16_t parent);
    // World bind = local · parent's world bind (the axis flip for a root), and its inverse. The
    // parent must be computed already or computable: the decoder links parents of lower index.
    void ComputeWorldBind();
};

}  // namespace kor::game
