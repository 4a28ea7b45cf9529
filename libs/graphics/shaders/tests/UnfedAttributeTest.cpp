/*
 * Builds a layout of three attributes, the middle one unfed, and reads the resulting GL calls from
 * a recording driver. The layout decides offsets and strides, and the applier turns them into
 * enable, disable and pointer calls. Calls are compared as text, so the expected strings follow
 * the driver's wording.
 */
#include "graphics/shaders/ShaderVariableNames.h"
#include "hal/render/context/GLStateApplier.h"
#include "hal/render/testing/RecordingGLDrawDriver.h"
#include "hal/render/vertex/VertexLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// One name can be declared with two formats, so both are matched; a miss records a failure and
// returns entry 0.
const ShaderVariableName& Declaration(const char* name, std::uint8_t format)
{
    for (const ShaderVariableName& d : GetAttributeDeclarations()) {
        if (std::string(d.name) == name && d.type == format)
            return d;
    }
    ADD_FAILURE() << name;
    return GetAttributeDeclarations()[0];
}

// A usage-16 attribute takes its location and its room in the stream, but no buffer feeds it.
TEST(UnfedAttributeTest, KeepsItsLocationAndOffsetWithTheArrayDisabled)
{
    const VertexAttribute attributes[] = {MakeVertexAttribute(Declaration("aVertexPosition", 2), 0),
                                          MakeVertexAttribute(Declaration("aDummy0", 17), 0),
                                          MakeVertexAttribute(Declaration("aVertexColour", 12), 0)};
    ASSERT_EQ(attributes[1].usage, VertexAttribute::kUsageUnfed);
    const auto layout = kor::MakeShared<render::VertexLayout>(attributes, 3);
    ASSERT_TRUE(layout->IsValid());
    // 12 bytes of position and 2 of aDummy0 come before the colour, whose 4 bytes end the stride
    // at 18.
    EXPECT_EQ(layout->GetOffsets()[2], 14u);
    EXPECT_EQ(layout->GetStrides()[0], 18u);

    render::RecordingGLDrawDriver driver;
    render::GLStateApplier applier(&driver);
    const std::uint32_t buffers[8] = {7};
    applier.ApplyVertexAttributes(layout, buffers);
    const std::vector<std::string> calls = driver.TakeCalls();
    auto has = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
    EXPECT_TRUE(has("DisableVertexAttribArray 1"));
    EXPECT_FALSE(has("EnableVertexAttribArray 1"));
    EXPECT_TRUE(has("EnableVertexAttribArray 0"));
    EXPECT_TRUE(has("EnableVertexAttribArray 2"));
    // Location 2, four components of GL_UNSIGNED_BYTE (0x1401), normalised, stride 18, offset 14.
    EXPECT_TRUE(has("VertexAttribPointer 2 4 0x1401 1 18 14"));
    // Matches just the start of each call; the blank after the 1 keeps locations such as 10 out.
    for (const std::string& call : calls)
        EXPECT_NE(call.rfind("VertexAttribPointer 1 ", 0), 0u) << call;
}

}  // namespace
}  // namespace kor::graphics
