#pragma once

#include "hal/render/shaders/ProgramAttribute.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The messages between a game process and its program builders. Each travels as one channel frame
// (u32 little-endian payload length, then the payload); these functions make and read payloads.
//
// Request payload, all integers little-endian:
//   vertex text, 0 | fragment text, 0 | compute text, 0 | u32 attribute count N (unaligned) |
//   N records: attribute name, 0, u8 vertex format.
// Reply payload: u32 GL binary format | u32 binary size S | S bytes. A failed build is the empty
// payload.
namespace kor::render {

struct ProgramBuildRequest {
    std::string vertex;
    std::string fragment;
    std::string compute;
    std::vector<ProgramAttribute> attributes;
};

struct ProgramBuildReply {
    std::uint32_t format = 0;
    std::vector<std::uint8_t> binary;
};

// The exact request payload size.
std::size_t ProgramBuildRequestSize(std::string_view vertex, std::string_view fragment, std::string_view compute,
                                    std::span<const ProgramAttribute> attributes);
// The request payload, sized exactly.
std::vector<std::uint8_t> EncodeProgramBuildRequest(std::string_view vertex, std::string_view fragment,
                                                    std::string_view compute,
                                                    std::span<const ProgramAttribute> attributes);
// Nothing, with the reason in *error, when the payload is not a whole request (a text without its
// terminator, a short count, a truncated record or bytes after the last record).
std::optional<ProgramBuildRequest> ParseProgramBuildRequest(std::span<const std::uint8_t> payload,
                                                            std::string* error = nullptr);

std::vector<std::uint8_t> EncodeProgramBuildReply(std::uint32_t format, std::span<const std::uint8_t> binary);
// Nothing for the empty (failed) reply, a size of 0 or a size that does not match the bytes that
// arrived.
std::optional<ProgramBuildReply> ParseProgramBuildReply(std::span<const std::uint8_t> payload);

}  // namespace kor::render
