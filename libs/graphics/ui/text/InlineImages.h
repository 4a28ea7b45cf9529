#pragma once

#include "core/SharedPtr.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kor::render {
class Texture_OGL;
}

// Where inline images of marked-up text come from. Text code only reads these; the application
// fills them at start-up and empties them at exit, all on the main thread, so nothing is locked.
namespace kor::graphics {

// A texture rectangle {u, v, du, dv} in an atlas page.
struct UvRect {
    float u = 0.0f;
    float v = 0.0f;
    float du = 0.0f;
    float dv = 0.0f;
};

// What text needs of an interface sprite: whether it sits on an atlas page yet, and the content
// size and texture rectangle of its slot there. The sprite cache's records implement it.
class TextSprite {
public:
    virtual ~TextSprite() = default;
    virtual bool HasPage() const = 0;
    virtual std::int32_t SlotContentWidth() const = 0;
    virtual std::int32_t SlotContentHeight() const = 0;
    virtual UvRect SlotUv() const = 0;
    // The slot's left margin, which drawn sprites keep to their left.
    virtual std::int32_t SlotLeftMargin() const = 0;
    // The texture of the page the sprite sits on; empty before it is placed or when the page has
    // no texture. Holding it keeps the texture alive while a text call draws with it.
    virtual kor::shared_ptr<render::Texture_OGL> PageTexture() const = 0;
};

using TextSpriteRef = kor::shared_ptr<const TextSprite>;

struct InlineImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    TextSpriteRef sprite;  // empty when the image is not available
};

// The process-wide table that "img=" tags index.
struct InlineImageTable {
    std::vector<InlineImage> entries;
};

struct ProvidedSprite {
    std::int32_t width = 0;
    std::int32_t height = 0;
    TextSpriteRef sprite;
};

// Resolves (sprite group id, frame) for "sprite=" tags; false while the group is not loaded or
// the frame lies outside it.
using SpriteProvider = std::function<bool(const std::int32_t& groupId, const std::int32_t& frame, ProvidedSprite& out)>;

// The current table (empty until replaced) and provider (absent until installed). Main thread.
const InlineImageTable& GetInlineImageTable();
void ReplaceInlineImageTable(InlineImageTable table);
const SpriteProvider& GetSpriteProvider();
void InstallSpriteProvider(SpriteProvider provider);

}  // namespace kor::graphics
