#pragma once

#include "ui/InterfaceManager.h"
#include "ui/components/HookProperties.h"
#include "ui/components/testing/InterfaceRecords.h"
#include "ui/components/testing/ToyComponents.h"
#include "ui/testing/InterfaceFakes.h"

#include <gtest/gtest.h>

#include <memory>

namespace kor::ui::testing {

// An interface manager over recording fakes with the toy classes registered; time stands still.
class ManagerFixture : public ::testing::Test {
protected:
    ManagerFixture()
    {
        m_client.m_mainState = kStateLoginScreen;
        m_manager = std::make_unique<InterfaceManager>(m_client, m_hooks, m_records, &m_resources,
                                                       [this] { return m_now; });
    }

    void AddInterface(std::int32_t id, const std::vector<ComponentRecord>& records)
    {
        auto& bytes = m_records.m_interfaces[id];
        for (const ComponentRecord& record : records)
            bytes.push_back(WriteComponentRecord(record));
    }
    // Opens interface id as the root through Update.
    void OpenRoot(std::int32_t id)
    {
        m_manager->SetRootInterface(id);
        m_manager->Update(true);
    }
    kor::shared_ptr<Component> Root(std::size_t index) const
    {
        return m_manager->GetRootInterface() ? m_manager->GetRootInterface()->GetComponent(index) : nullptr;
    }

public:
    // Gives component hook with script scriptId + hook.
    static void GiveHook(Component& component, std::uint8_t hook, std::int32_t scriptId = 100)
    {
        if (!component.m_hooks)
            component.m_hooks = std::make_unique<game::HookProperties>();
        ScriptHook script;
        script.scriptId = scriptId + hook;
        component.m_hooks->m_table.Set(hook, script);
    }

protected:
    ToyClassScope m_toys;
    ToyContainerScope m_containers;
    FakeInterfaceClient m_client;
    RecordingHookRunner m_hooks;
    FakeRecordSource m_records;
    RecordingResourceSink m_resources;
    std::int64_t m_now = 1000;
    std::unique_ptr<InterfaceManager> m_manager;
};

// A record with geometry: size modes and values, position modes and values.
inline ComponentRecord Placed(ComponentRecord record, std::uint8_t widthMode, std::uint16_t width,
                              std::uint8_t heightMode, std::uint16_t height, std::uint8_t xMode, std::int16_t x,
                              std::uint8_t yMode, std::int16_t y)
{
    record.widthMode = widthMode;
    record.widthValue = width;
    record.heightMode = heightMode;
    record.heightValue = height;
    record.xMode = xMode;
    record.x = x;
    record.yMode = yMode;
    record.y = y;
    return record;
}

// The toy class byte of a plain graphic (type code 3).
inline constexpr std::uint8_t kGraphicByte = 5;

// A box at (x, y) of width x height under parent: a plain layer for type byte 0, else a toy class.
inline ComponentRecord PlacedBox(std::uint8_t typeByte, std::int16_t x, std::int16_t y, std::uint16_t width,
                                 std::uint16_t height, std::uint16_t parent = 0)
{
    ComponentRecord record = typeByte == 0 ? LayerRecord(parent) : ToyRecord(typeByte, parent);
    return Placed(record, 0, width, 0, height, 0, x, 0, y);
}

}  // namespace kor::ui::testing
