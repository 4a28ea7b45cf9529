#include "sk2client/services/ArchiveDefinitionServices.h"

#include "core/testing/CapturedLog.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "sk2client/services/ClientServices.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(ArchiveDefinitionServicesTest, TheClientFilterRegistersFortyArchivesUntilThePartGoes)
{
    kor::ClientServices services = kor::DefaultClientServices();
    ASSERT_EQ(services.definitions, &kor::GetArchiveDefinitionServices());

    std::array<std::uint8_t, 67> flags;
    flags.fill(1);
    flags[64] = 0;
    auto& log = kor::core::testing::CapturedLog::Start();
    kor::SubsystemHandle part = services.definitions->RegisterArchives(flags);
    const auto lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("definitions: registered 40 archives"), std::string::npos);
    ASSERT_NE(kor::config::GetArchiveGlobal(2), nullptr);
    EXPECT_EQ(kor::config::GetArchiveGlobal(52)->priority, 3);  // no settings record
    EXPECT_EQ(kor::config::GetArchiveGlobal(55)->priority, 3);
    part.reset();
    EXPECT_EQ(kor::config::GetArchiveGlobal(2), nullptr);
}

}  // namespace
