/*
 * Turns hand-written specs into decoded bases, frames and clips by writing them to bytes and
 * running the real decoders over them, so tests use the same decoding path as content. A base
 * comes first, since frames and clips are decoded against it. The matrix helpers translate between
 * the engine's layout and GLM's and compare results element by element.
 */
#pragma once

#include "core/ObjectPool.h"
#include "core/io/ByteReader.h"
#include "graphics/animation/ContentSkeletalClip.h"
#include "graphics/animation/Frame.h"
#include "graphics/animation/FrameBase.h"
#include "graphics/animation/testing/AnimationRecordWriter.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kor::game::testing {

inline shared_ptr<FrameBase> DecodeBase(const BaseSpec& spec, std::int32_t id = 7)
{
    const Bytes bytes = WriteBase(spec);
    io::ByteReader reader(bytes);
    auto base = ObjectPool<FrameBase>::MakeShared();
    std::string error;
    // A failed decode reports its error but the object is returned all the same, so the caller
    // runs on after the failure.
    EXPECT_TRUE(base->Decode(id, reader, &error)) << error;
    return base;
}

inline shared_ptr<Frame> DecodeFrame(const shared_ptr<FrameBase>& base, const FrameSpec& spec)
{
    const Bytes bytes = WriteFrame(spec);
    io::ByteReader reader(bytes);
    auto frame = ObjectPool<Frame>::MakeShared();
    std::string error;
    EXPECT_TRUE(frame->Decode(base, reader, &error)) << error;
    return frame;
}

inline shared_ptr<ContentSkeletalClip> DecodeClip(const shared_ptr<FrameBase>& base, const ClipSpec& spec)
{
    auto clip = MakeShared<ContentSkeletalClip>(1, nullptr, nullptr, nullptr);
    std::string error;
    EXPECT_TRUE(clip->DecodeRecord(WriteClip(spec), base, &error)) << error;
    return clip;
}

// Row-major 16 floats as GLM's column-major matrix of the same row-vector map (p · M).
inline glm::mat4 ToGlm(const math::Matrix4& m)
{
    // GLM's first index picks a column, so the copy is a transpose and products change order: the
    // row-vector product A · B corresponds to ToGlm(B) * ToGlm(A).
    glm::mat4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            out[r][c] = m.m[r][c];
    }
    return out;
}

// The tolerance is absolute and applies per element; 0 asks for equal values.
inline void ExpectNear(const math::Matrix4& a, const math::Matrix4& b, float tolerance)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "element " << r << "," << c;
    }
}

inline math::Matrix4 FromGlm(const glm::mat4& g)
{
    math::Matrix4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = g[r][c];
    }
    return out;
}

inline math::Matrix4 FromRows(const Matrix16& rows)
{
    math::Matrix4 out;
    // Sixteen values row by row: index 6 lands in row 1, column 2.
    for (int i = 0; i < 16; ++i)
        out.m[i / 4][i % 4] = rows[static_cast<std::size_t>(i)];
    return out;
}

}  // namespace kor::game::testing
