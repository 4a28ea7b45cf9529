#pragma once

#include "sk2client/client/Client.h"
#include "sk2client/services/ScriptGameServices.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/testing/ShellFakes.h"

#include <gtest/gtest.h>

#include <memory>

namespace kor::testing {

// The game services beneath the script services: every part they do not make is an empty one.
class EmptyGameServices final : public GameServices {
public:
    SubsystemHandle Create(ClientPart) override { return std::make_unique<GameSubsystem>(); }
};

// The program's script services over a fake host and a client of fakes, with the change rings
// (the shared change log) made as the client makes them.
class ScriptServicesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        services = MakeScriptGameServices(fallback);
        host.AdoptPart(ClientPart::ChangeRings, services->CreateOwned(ClientPart::ChangeRings, PartOwner{client, host}));
    }
    // The history part asks the host for the definitions as it goes: it goes first.
    void TearDown() override
    {
        host.parts.erase(ClientPart::ChatHistory);
        host.ClearParts();
    }

    ServiceEventLog log;
    FakeShellHost host{log};
    FakeClientServices fakes;
    Client client{fakes.Services()};
    EmptyGameServices fallback;
    std::unique_ptr<GameServices> services;
};

}  // namespace kor::testing
