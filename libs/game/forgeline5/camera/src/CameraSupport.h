#pragma once

#include <cstdint>

#include "core/io/ByteReader.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector.h"

// Conversions and readers shared by the camera's sources.
namespace kor::game::camera_detail {

inline math::Vector3 ToFloat(const math::Vector3d& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

inline math::Vector3d ToDouble(const math::Vector3& v) { return {v.x, v.y, v.z}; }

inline math::Quaterniond ToDouble(const math::Quaternion& q) { return {q.x, q.y, q.z, q.w}; }

// Look-at modes whose controllers move along paths by themselves.
inline bool IsPathLookAtMode(std::int32_t mode) { return mode == 2 || mode == 4 || mode == 5 || mode == 6; }

// Three big-endian floats as a point.
inline math::Vector3d ReadFloatTriple(io::ByteReader& reader)
{
    const double x = reader.ReadFloat();
    const double y = reader.ReadFloat();
    const double z = reader.ReadFloat();
    return {x, y, z};
}

}  // namespace kor::game::camera_detail
