// Reads arbitrary input as an area-environment record and as an environment-override message body,
// and checks what must hold for any input: a short record leaves the reader failed and the record at
// its defaults, a whole one leaves the cursor exactly behind its 227 bytes; an override body either
// decodes with the cursor inside the input or is dropped; applying a decoded override to a record
// and comparing and hashing the result never faults.
#include "FuzzCheck.h"
#include "game/forgeline5/world/EnvironmentOverride.h"
#include "game/forgeline5/world/EnvironmentSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using kor::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using kor::game::EnvironmentSettings;
    kor::io::ByteReader area(data, size);
    EnvironmentSettings record(area);
    if (size < EnvironmentSettings::kRecordSize) {
        Check(area.HasFailed());
        Check(record.Equals(EnvironmentSettings()));
    } else {
        Check(!area.HasFailed() && area.Position() == EnvironmentSettings::kRecordSize);
    }

    kor::io::ByteReader body(data, size);
    if (std::optional<kor::game::EnvironmentOverride> override = kor::game::DecodeEnvironmentOverride(body)) {
        Check(body.Position() <= size);
        EnvironmentSettings copy = record;
        copy.ApplyOverrides(*override);
        (void)copy.Equals(record);
        (void)copy.Hash();
    }
    return 0;
}
