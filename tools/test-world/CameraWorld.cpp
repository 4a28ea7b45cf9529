/*
 * Encodes the two messages of the scripted camera: one takes control from the client and moves eye
 * and look-at along a path each, the other gives control back and removes the effect the first one
 * added. Each path comes from four points, read as two pairs of start and end. Both paths share
 * speeds and wait, so eye and target stay in step.
 */
#include "test-world/CameraWorld.h"

#include "core/io/ByteWriter.h"
#include "game/forgeline5/camera/testing/CameraMessageBuilder.h"
#include "test-world/RegionWorld.h"

namespace kor::testworld {
namespace {

using game::testing::PathSpline;
using game::testing::SplineKey;

constexpr double kSquare = 32768.0;
constexpr float kPathSpeed = 0.02f;  // of a segment per tick: 50 ticks a spline

// A straight spline: each control a third of the way on.
std::vector<SplineKey> Line(const math::Vector3d& from, const math::Vector3d& to)
{
    // From 0 to 30 the step is 10, giving key 0 with control 10 and key 30 with control 40: the
    // last control lies past the end.
    const math::Vector3d third = (to - from) * (1.0 / 3.0);
    return {{from, from + third, 0.0f}, {to, to + third, 0.0f}};
}

std::vector<std::uint8_t> Path(const math::Vector3d (&points)[4])
{
    io::ByteWriter out = io::ByteWriter::Growable(256);
    game::testing::WritePath(out,
                             {PathSpline{Line(points[0], points[1]), 0.0f, kPathSpeed, kPathSpeed, 0.0f},
                              PathSpline{Line(points[2], points[3]), 2.0f, kPathSpeed, kPathSpeed, 0.0f}},
                             3);
    return game::testing::BytesOf(out);
}

}  // namespace

std::vector<std::uint8_t> MakeCameraSequenceBody()
{
    const double low = kRegionMin * kSquare;
    const double mid = (kRegionMin + 1.5) * kSquare;
    const math::Vector3d eye[4] = {{low + 4000, 4000, low + 4000},
                                   {mid, 4000, low + 4000},
                                   {mid, 4000, low + 8000},
                                   {mid + 16000, 6000, mid}};
    // Each target lies 8000 along x and 12000 along z from the eye point of the same index, at
    // height 0, so the view keeps its heading.
    const math::Vector3d look[4] = {{low + 12000, 0, low + 16000},
                                    {mid + 8000, 0, low + 16000},
                                    {mid + 8000, 0, low + 20000},
                                    {mid + 24000, 0, mid + 12000}};
    return game::testing::CameraStateBuilder()
        .ClientControl(false)
        .LookAtMode(6)
        .PositionMode(4)
        .AddOscillation(kCameraSequenceEffect, 0, 40.0f, 2.0f)
        .LookAtData(Path(look))
        .PositionData(Path(eye))
        .Build();
}

std::vector<std::uint8_t> MakeCameraHandBackBody()
{
    return game::testing::CameraStateBuilder().ClientControl(true).RemoveEffect(kCameraSequenceEffect).Build();
}

}  // namespace kor::testworld
