/*
 * Checks that render targets stored under a hashed name are found again by that name, that an
 * unknown name gives an empty pointer, and that a key cannot be filled twice.
 */
#include "graphics/view/ViewRenderTargets.h"

#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"

#include <gtest/gtest.h>

namespace kor::graphics {
namespace {

TEST(ViewRenderTargetsTest, NamesAreFoundByTheirHashAndAKeyTakesOneTarget)
{
    EXPECT_EQ(HashViewTargetName(""), 0x811C9DC5u);
    EXPECT_EQ(HashViewTargetName("a"), 0xE40C292Cu);  // the published FNV-1a value
    ViewRenderTargets view;
    std::vector<kor::shared_ptr<render::RenderTarget_OGL>> targets;
    const char* names[] = {"LUMINANCE_ADAPTED", "VIEWRT_LUMINANCE_AVERAGE", "LUMINANCE_ADAPTED_PREVIOUS", "X"};
    for (const char* name : names) {
        targets.push_back(kor::MakeShared<render::RenderTarget_OGL>());
        view.Insert(ViewRenderTargetKey(name), targets.back());
    }
    EXPECT_EQ(view.Size(), 4u);
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(view.Find(ViewRenderTargetKey(names[i])).Get(), targets[i].Get()) << names[i];
    EXPECT_FALSE(view.Find(ViewRenderTargetKey("Y")));
    // Inserting under a taken key stops the process through an assertion instead of replacing the
    // target, so callers must insert a name once.
    EXPECT_DEATH(view.Insert(ViewRenderTargetKey("X"), targets[0]), "!destination");
}

}  // namespace
}  // namespace kor::graphics
