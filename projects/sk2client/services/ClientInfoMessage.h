#pragma once

#include "core/io/ByteWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kor {

class SystemInfo;

// The machine facts the client gathers for the information block: from the system information and
// from the current OpenGL context's renderer and version strings.
struct ClientInfoFacts {
    std::int32_t osFamily = 0;
    std::int32_t osFlag = 0;
    std::int32_t osVersion = 0;
    std::string glRenderer;
    std::string glVersion;
    std::string cpuVendor;
    std::string cpuBrand;
    std::int32_t processorCount = 1;
    std::int32_t logicalProcessorCount = 1;
    std::int32_t memoryMb = 0;
    std::int32_t cpuFeatures1 = 0;
    std::int32_t cpuFeatures2 = 0;
    std::int32_t cpuExtendedFeatures = 0;
    std::int32_t cpuSignature = 0;
    std::string platformName;
    std::int64_t driverTimestamp = 0;  // seconds since 1970; 0 when unknown
    std::string extraText;
};

// The facts of the system information record, with the renderer and version strings of the
// client's OpenGL context.
ClientInfoFacts GatherClientInfoFacts(const SystemInfo& system, std::string glRenderer, std::string glVersion);

// The hardware and software record sent inside the login block (version 9). Main thread.
struct ClientInfoMessage {
    std::int32_t osFamily = 0;
    std::int32_t osFlag = 0;
    std::int32_t osVersion = 0;
    std::string reserved1;
    std::string glRenderer;
    std::string reserved2;
    std::string glVersion;
    std::string cpuVendor;
    std::string cpuBrand;
    std::int32_t processorCount = 1;
    std::int32_t logicalProcessorCount = 1;
    std::int32_t memoryMb = 0;
    std::int32_t cpuFeatures1 = 0;
    std::int32_t cpuFeatures2 = 0;
    std::int32_t cpuExtendedFeatures = 0;
    std::int32_t cpuSignature = 0;
    std::string platformName;
    std::int32_t driverMonth = 0;  // 1 to 12
    std::int32_t driverYear = 0;
    std::string extraText;

    // Copies the facts; the driver month and year come from the driver time stamp in local time,
    // only when it is not 0.
    void Fill(const ClientInfoFacts& facts);

    // Bytes Write appends: 39 plus, per text, its Windows-1252 length + 2.
    std::size_t GetWrittenSize() const;

    // Appends the block, big-endian ("text" = 0, Windows-1252 bytes, 0):
    //   u8 9, u8 osFamily, u8 osFlag != 0, u16 osVersion, 5 x u8 0, u16 0, u8 1, u24 memoryMb, u16 0,
    //   text reserved1, glRenderer, reserved2, glVersion, u8 driverMonth, u16 driverYear,
    //   text cpuVendor, cpuBrand, u8 processorCount, u8 logicalProcessorCount,
    //   u32 cpuFeatures1, cpuFeatures2, cpuExtendedFeatures, cpuSignature, text platformName, extraText.
    // Returns writer (failed when a fixed writer lacks room).
    io::ByteWriter& Write(io::ByteWriter& writer) const;

    // Empties every text (at client shutdown).
    void Clear();
};

}  // namespace kor
