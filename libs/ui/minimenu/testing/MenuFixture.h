#pragma once

#include "ui/components/testing/ToyComponents.h"
#include "ui/minimenu/MiniMenu.h"
#include "ui/minimenu/testing/FakeMenuHost.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

namespace kor::ui::testing {

// A menu with its texts loaded over a fake client and a real interface manager. Font: ascent 12,
// descent 4 (rows 16 high, first row 18 below the menu's top), 6 units a byte.
class MenuFixture : public ManagerFixture {
protected:
    MenuFixture() : m_host(*m_manager), m_menu(std::make_unique<MiniMenu>(m_host)) { m_menu->LoadTexts(); }

    // An entry without target entity or icons, priority class worked out.
    void Add(std::string_view option, std::string_view target, const MiniMenuAction& action, std::int32_t param2 = 0,
             std::int32_t param3 = 0, std::int32_t param4 = 0, std::int32_t groupId = -1, std::int32_t cursor = -1)
    {
        m_menu->AddEntry(option, target, cursor, action, {}, -1, param2, param3, param4, groupId, false, false, {},
                         false, 3);
    }
    // The main list's option texts from the top row down.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (std::size_t i = m_menu->m_entries.size(); i-- > 0;)
            rows.push_back(m_menu->m_entries[i]->m_optionText);
        return rows;
    }
    // A free-standing component of interface 5, index, with its options.
    static kor::shared_ptr<Component> Box(std::uint16_t index, std::vector<std::string> options, std::string name = "Box")
    {
        auto box = kor::MakeShared<ToyComponent>(std::uint8_t{3}, 0);
        box->m_interfaceId = 5;
        box->m_componentIndex = index;
        box->m_data.m_options = std::move(options);
        box->m_data.SetOptionName(name);
        return box;
    }

    FakeMenuHost m_host;
    std::unique_ptr<MiniMenu> m_menu;
};

}  // namespace kor::ui::testing
