#include "ui/CutsceneSpriteImage.h"

#include "graphics/ui/sprites/Sprite.h"
#include "graphics/ui/sprites/SpriteKey.h"
#include "ui/components/Visuals.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor::ui {
namespace {

// Hands out fresh records (none for key 0x55 | the cutscene bit); a record is ready once the test
// says so, on a 512 x 256 texture.
class RecordSpriteRequester final : public SpriteRequester {
public:
    kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t key, std::int32_t flags) override
    {
        asks.push_back({key, flags});
        if (key == (0x55 | graphics::kCutsceneSpriteBit))
            return {};
        last = kor::MakeShared<graphics::Sprite>();
        last->m_key = key;
        return last;
    }
    bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>& sprite) const override
    {
        return sprite && sprite->m_slot != -1;
    }
    bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>& sprite, SpriteTexture& texture,
                        float (&rect)[4]) const override
    {
        if (!IsSpriteReady(sprite))
            return false;
        texture = {this, 512, 256};
        rect[0] = 0.5f;
        rect[1] = 0.25f;
        rect[2] = 0.125f;
        rect[3] = 0.0625f;
        return true;
    }

    struct Ask {
        std::uint64_t key;
        std::int32_t flags;
    };
    std::vector<Ask> asks;
    kor::shared_ptr<graphics::Sprite> last;
};

// An image is the sprite of its id under the cutscene bit, asked for without waiting and marked to
// leave the cache with its last holder; placed and textured as the requester says. Ids the key
// cannot hold and ids without a record give no image.
TEST(CutsceneSpriteImageTest, ImagesAreCutsceneSpritesThatLeaveWithTheirLastHolder)
{
    const auto requester = std::make_shared<RecordSpriteRequester>();
    RecordSpriteRequester& sprites = *requester;
    const std::shared_ptr<Cutscene2DImage> image = RequestCutsceneImage(requester, 0xFFFF);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(sprites.asks.size(), 1u);
    EXPECT_EQ(sprites.asks[0].key, 0xFFFF | graphics::kCutsceneSpriteBit);
    EXPECT_EQ(sprites.asks[0].flags, 1);
    EXPECT_TRUE(sprites.last->m_noLinger);
    SpriteTexture texture;
    float uv[4] = {};
    EXPECT_FALSE(image->IsPlaced());
    EXPECT_FALSE(image->GetTexture(texture, uv));
    sprites.last->m_slot = 0;
    EXPECT_TRUE(image->IsPlaced());
    ASSERT_TRUE(image->GetTexture(texture, uv));
    EXPECT_EQ(texture.width, 512);
    EXPECT_EQ(texture.height, 256);
    EXPECT_FLOAT_EQ(uv[0], 0.5f);
    EXPECT_FLOAT_EQ(uv[3], 0.0625f);

    for (const std::int32_t id : {-1, 0x10000, 0x7FFFFFFF}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(RequestCutsceneImage(requester, id), nullptr);
    }
    EXPECT_EQ(sprites.asks.size(), 1u);
    EXPECT_EQ(RequestCutsceneImage(requester, 0x55), nullptr);
    EXPECT_EQ(sprites.asks.size(), 2u);
    EXPECT_EQ(RequestCutsceneImage(nullptr, 1), nullptr);
}

}  // namespace
}  // namespace kor::ui
