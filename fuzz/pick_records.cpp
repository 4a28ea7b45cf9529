// Builds pick-hit records and console variable texts from arbitrary input: points and shapes of any
// float bits (NaN and infinities included) and opaque console values of any type-name length and
// count. Checks what must hold for any input: every point is kept in order, the box spans exactly
// the points' non-NaN coordinates, a copied shape is independent of its source, and an opaque
// value's text never describes more than its 256-byte record.
#include "FuzzCheck.h"
#include "console/ConsoleValue.h"
#include "core/crypto/Base64.h"
#include "sk2client/services/PickHit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kor::fuzz::Check;

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t shapeCount = data[0] % 8;
    std::vector<kor::math::Vector3> points((size - 2) / 12);
    if (!points.empty())
        std::memcpy(points.data(), data + 2, points.size() * 12);

    const std::size_t split = std::min(shapeCount, points.size());
    const kor::PickHitShape shape =
        kor::PickHitShape::Build(data[1], std::span(points.data(), split));
    const kor::PickHit hit(0x1234, data[1] - 1, std::span(points).subspan(split), data[0] & 0x80 ? &shape : nullptr);
    Check(hit.points.Size() == points.size() - split);
    for (std::size_t i = 0; i < hit.points.Size(); ++i)
        for (int a = 0; a < 3; ++a)
            Check(SameBits(hit.points[i][a], points[split + i][a]));
    for (int a = 0; a < 3; ++a) {
        float lo = 3.4028235e38f, hi = -3.4028235e38f;
        for (std::size_t i = split; i < points.size(); ++i) {
            if (points[i][a] < lo)
                lo = points[i][a];
            if (points[i][a] > hi)
                hi = points[i][a];
        }
        Check(hit.pointBounds.min[a] == lo && hit.pointBounds.max[a] == hi);
    }
    if (data[0] & 0x80) {
        Check(hit.shape.kind == shape.kind && hit.shape.points.Size() == split);
        Check(hit.shape.points.Data() != shape.points.Data() || split == 0);
    } else {
        Check(hit.shape.kind == 0 && hit.shape.points.IsEmpty());
    }

    // An opaque console value: the type name is the input after the first two bytes, up to 300.
    kor::ConsoleVarOpaque opaque;
    opaque.typeName.assign(reinterpret_cast<const char*>(data + 2), std::min<std::size_t>(size - 2, 300));
    opaque.count = data[1];
    std::memcpy(opaque.data.data(), data, std::min(size, opaque.data.size()));
    std::string text = "x";
    kor::EncodeConsoleVarValue(kor::ConsoleVarValue(opaque), text);
    std::vector<std::uint8_t> bytes;
    Check(kor::util::Base64Decode(std::string_view(text).substr(1), bytes));
    const std::size_t name = opaque.typeName.size();
    if (name > 254) {
        Check(text == "x");
    } else {
        Check(bytes.size() == name + 2 + std::min<std::size_t>({std::size_t{opaque.count}, 31, 254 - name}));
        Check(bytes.size() <= 256 && bytes[name] == 0 && bytes[name + 1] == opaque.count);
    }
    return 0;
}
