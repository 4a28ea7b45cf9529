#pragma once

// The scene both interface drawing benchmarks draw: an interface manager with an open root layer and
// runs of filled rectangles and sprite graphics on two textures, boxes on a 40-pixel grid.

#include "graphics/ui/sprites/Sprite.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Graphic.h"
#include "ui/components/Shapes.h"
#include "ui/components/Visuals.h"
#include "ui/components/testing/ComponentRecordWriter.h"
#include "ui/testing/InterfaceFakes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::bench {

// Sprite id 0 is on the first texture, every other id on the second; all ready.
class BenchSprites final : public ui::SpriteRequester {
public:
    kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t, std::int32_t) override
    {
        return kor::MakeShared<graphics::Sprite>();
    }
    bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>& sprite) const override { return sprite != nullptr; }
    bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>& sprite, ui::SpriteTexture& texture,
                        float (&rect)[4]) const override
    {
        const bool first = sprite && sprite->m_key == 0;
        texture = {first ? textures[0] : textures[1], 64, 64};
        rect[0] = 0.0f;
        rect[1] = 0.0f;
        rect[2] = 0.25f;
        rect[3] = 0.25f;
        return true;
    }
    ui::SpriteLoad GetSpriteForDraw(const kor::shared_ptr<graphics::Sprite>& sprite,
                                    ui::SpriteImage& image) const override
    {
        if (!IsSpriteReady(sprite))
            return ui::SpriteLoad::Pending;
        GetSpriteImage(sprite, image.texture, image.rect);
        return ui::SpriteLoad::Ready;
    }
    const void* textures[2] = {};
};

// One component of the scene as a flat loop draws it: texture -1 for a fill, else 0 or 1.
struct BenchBox {
    std::int32_t x, y, w, h;
    std::uint32_t colour;  // the component's 0xRRGGBB
    std::int32_t texture;
};

// The manager over fakes, its root interface (id 5) an empty layer, open.
struct BenchInterface {
    ui::testing::FakeInterfaceClient client;
    ui::testing::RecordingHookRunner hooks;
    ui::testing::FakeRecordSource records;
    std::unique_ptr<ui::InterfaceManager> manager;

    // False when the root interface did not open.
    bool Open()
    {
        client.m_mainState = ui::kStateLoginScreen;
        ui::testing::ComponentRecord layer;
        layer.typeByte = 0;
        layer.classData = {0, 0, 0, 0, 0, 0, 0, 0};
        records.m_interfaces[5].push_back(ui::testing::WriteComponentRecord(layer));
        manager = std::make_unique<ui::InterfaceManager>(client, hooks, records, nullptr,
                                                         [] { return std::int64_t{0}; });
        manager->SetRootInterface(5);
        manager->Update(true);
        return manager->GetRootInterface() != nullptr;
    }
};

// count components in runs of run of one kind (fills, graphics on texture 0, fills, graphics on
// texture 1, and again), 36 x 16 each on a 40-pixel grid over width x height. The graphics hold their
// sprite records from sprites, keyed by texture. boxes gets each component as a flat loop draws it.
inline std::vector<ui::ChildEntry> MakeBenchComponents(std::int32_t count, std::int32_t run, std::int32_t width,
                                                       std::int32_t height, BenchSprites& sprites,
                                                       std::vector<BenchBox>* boxes = nullptr)
{
    ui::RegisterShapeClasses();
    std::vector<ui::ChildEntry> components;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t kind = i / run;
        const std::int32_t x = (i * 40) % width;
        const std::int32_t y = ((i * 40) / width * 20) % height;
        const std::uint32_t colour = 0x204060 + static_cast<std::uint32_t>(i);
        const std::int32_t texture = kind % 2 == 0 ? -1 : kind % 4 == 1 ? 0 : 1;
        kor::shared_ptr<ui::Component> component;
        if (texture < 0) {
            auto rectangle = kor::MakeShared<ui::Rectangle>();
            rectangle->m_filled = true;
            component = rectangle;
        } else {
            auto graphic = kor::MakeShared<ui::Graphic>();
            graphic->m_sprite.spriteId = texture;
            component = graphic;
        }
        component->m_colour = colour;
        component->m_alpha = 255;
        component->m_layoutX = x;
        component->m_layoutY = y;
        component->m_width = 36;
        component->m_height = 16;
        components.push_back({0, component});
        if (boxes)
            boxes->push_back({x, y, 36, 16, colour, texture});
    }
    // After all components, as a frame finds them: the sprite records made on the first resolve.
    for (ui::ChildEntry& entry : components) {
        if (auto* graphic = dynamic_cast<ui::Graphic*>(entry.component.Get())) {
            graphic->m_sprite.Resolve(sprites, false);
            graphic->m_sprite.sprite->m_key = static_cast<std::uint64_t>(graphic->m_sprite.spriteId);
        }
    }
    return components;
}

}  // namespace kor::bench
