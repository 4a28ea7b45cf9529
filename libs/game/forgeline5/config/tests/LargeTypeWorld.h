/*
 * Packs raw records into one in-memory archive and puts a real definition list on top of it, so
 * tests can fetch decoded definitions. The constructor fills group 0, gives the archive to the
 * fake client, creates the list and, unless told otherwise, steps it until it is Ready. The list
 * is declared last, so it is destroyed before the client and the records whose addresses it was
 * given.
 */
#pragma once

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/ClientRecords.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::config {
class DefinitionManager;
}

namespace kor::config::testing {

// A large list of List over one group of records (file id = definition id) in its own archive,
// group-file policy, loaded; the records' language and game, and the list's manager, as given.
template <class List>
struct LargeTypeWorld {
    LargeTypeWorld(std::uint8_t archiveId, std::int32_t configType, std::int32_t idBits,
                   std::vector<std::vector<std::uint8_t>> records, bool fullContent = true, std::int32_t language = 0,
                   std::int32_t gameId = 0, bool load = true, DefinitionManager* manager = nullptr)
        : type{configType, idBits, 0}
    {
        languageRecord.index = language;
        gameRecord.id = gameId;
        content::testing::ArchiveBuilder builder(archiveId);
        content::testing::GroupSpec group;
        group.id = 0;
        // No file ids are set, so the position of a record is its definition id.
        group.files = std::move(records);
        builder.AddGroup(group);
        const auto archive = builder.Build();
        content.AddArchive(archive);
        descriptor.id = archive.id;
        typename List::Setup setup;
        setup.policy = 2;
        setup.fullContent = fullContent;
        setup.manager = manager;
        list = std::make_unique<List>(&gameRecord, &languageRecord, content, descriptor, type, setup);
        if (load)
            Load();
    }

    bool Load()
    {
        // The limit of 100 steps turns a list that stays Pending into a false answer instead of an
        // endless loop.
        for (int step = 0; step < 100; ++step)
            if (list->LoadStep().IsReady())
                return true;
        return false;
    }

    FakeKx5Client content;
    ArchiveDescriptor descriptor;
    TypeDescriptor type;
    LanguageRecord languageRecord;
    GameRecord gameRecord;
    std::unique_ptr<List> list;
};

}  // namespace kor::config::testing
