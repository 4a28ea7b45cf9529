#pragma once

#include "core/SharedPtr.h"
#include "ui/components/Component.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/InterfaceHost.h"
#include "ui/components/InterfaceList.h"
#include "ui/components/Interface.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kor::ui::testing {

// A component class with a known payload, for factory and decoder tests:
//   uint16 tag, uint8 n, then n bytes
// It reports the type code and content kind it was made with and counts the calls the decoder makes.
class ToyComponent : public Component {
public:
    ToyComponent(std::uint8_t typeCode, std::int32_t contentKind) : m_typeCode(typeCode), m_contentKind(contentKind) {}

    std::uint8_t GetType() const override { return m_typeCode; }
    std::int32_t GetContentType() const override { return m_contentKind; }
    void Draw(DrawContext*, std::int32_t, std::int32_t, float) override {}
    void Decode(io::ByteReader& reader, int version) override;
    void MarkLayoutDirty() override { ++m_layoutDirtyCalls; }
    void ApplyStyle(const Stylesheet& stylesheet) override { m_appliedSheets.push_back(&stylesheet); }

    std::uint8_t m_typeCode;
    std::int32_t m_contentKind;
    int m_decodedVersion = -100;
    std::uint16_t m_tag = 0;
    std::vector<std::uint8_t> m_payload;
    int m_layoutDirtyCalls = 0;
    std::vector<const Stylesheet*> m_appliedSheets;
};

// The payload bytes a ToyComponent reads.
std::vector<std::uint8_t> ToyPayload(std::uint16_t tag, const std::vector<std::uint8_t>& bytes = {});

// Registers a toy class for every type byte (except 0, the real layer) and every content kind of the
// class tables while it lives, and puts the previous creators back afterwards. Main thread.
class ToyClassScope {
public:
    ToyClassScope();
    ~ToyClassScope();
    ToyClassScope(const ToyClassScope&) = delete;
    ToyClassScope& operator=(const ToyClassScope&) = delete;

private:
    std::map<std::uint8_t, ComponentCreator> m_types;
    std::map<std::int32_t, ComponentCreator> m_kinds;
};

// Records what a layer asks of the interface manager.
class FakeInterfaceHost final : public InterfaceHost {
public:
    struct DrawCall {
        std::vector<Component*> list;  // the entries' components, in order
        std::int32_t x = 0;
        std::int32_t y = 0;
        Clip clip;
    };

    void DrawMountedInterface(std::int32_t packedId, std::int32_t x, std::int32_t y, const Clip&, float) override
    {
        m_mounted.push_back({packedId, x, y});
    }
    void DrawComponents(const std::vector<ChildEntry>& list, std::int32_t x, std::int32_t y, const Clip& clip,
                        float) override;
    void LayoutContainerContent(LayerBase& container, bool allowSizeHook) override
    {
        m_layouts.push_back({&container, allowSizeHook});
    }

    struct Mounted {
        std::int32_t packedId;
        std::int32_t x;
        std::int32_t y;
    };
    std::vector<DrawCall> m_draws;
    std::vector<Mounted> m_mounted;
    std::vector<std::pair<LayerBase*, bool>> m_layouts;
};

// Loaded interfaces by id; dynamic children are found by sub-index in a container's dynamic list.
class FakeInterfaceList final : public InterfaceList {
public:
    kor::shared_ptr<Interface> GetInterface(std::int32_t interfaceId) override;
    kor::shared_ptr<Component> GetComponent(std::int32_t packedId, std::uint16_t subIndex) override;

    std::map<std::int32_t, kor::shared_ptr<Interface>> m_interfaces;
};

}  // namespace kor::ui::testing
