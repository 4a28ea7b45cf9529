/*
 * Turns a program build request and its reply into flat byte buffers and back. A request is three
 * zero-terminated stage texts, a 32-bit attribute count, then each attribute's zero-terminated
 * name and format byte; a reply is a format, a size and the binary. Both parsers walk the bytes in
 * exactly the order the encoders write them, so a layout change has to be made on both sides.
 * Parsers check lengths before reading and return an empty optional on a mismatch; only the
 * request parser can also report a reason.
 */
#include "hal/render/shaders/ProgramBuilderProtocol.h"

#include <cstring>

namespace kor::render {
namespace {

// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void PutUInt32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The caller must have checked that four bytes remain. Each byte is widened to unsigned before
// shifting, so a top byte of 0x80 or more never shifts into an int's sign bit.
std::uint32_t GetUInt32(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// The zero-terminated text at position, advancing past its terminator.
bool TakeText(std::span<const std::uint8_t> payload, std::size_t& position, std::string& out)
{
    const auto* begin = payload.data() + position;
    // The search is bounded by the bytes left, so with position at the end it finds nothing and
    // the call fails with position and out unchanged.
    const void* zero = std::memchr(begin, 0, payload.size() - position);
    if (!zero)
        return false;
    const std::size_t length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - begin);
    out.assign(reinterpret_cast<const char*>(begin), length);
    position += length + 1;
    return true;
}

bool Fail(std::string* error, const std::string& reason)
{
    if (error)
        *error = reason;
    return false;
}

}  // namespace

std::size_t ProgramBuildRequestSize(std::string_view vertex, std::string_view fragment, std::string_view compute,
                                    std::span<const ProgramAttribute> attributes)
{
    // The 7 is three text terminators plus the four count bytes; each attribute adds 2 for its
    // terminator and format. Vertex "ab", two empty texts and one attribute "p" give 2 + 7 + 1 + 2
    // = 12.
    std::size_t size = vertex.size() + fragment.size() + compute.size() + 7;
    for (const ProgramAttribute& attribute : attributes)
        size += attribute.name.size() + 2;
    return size;
}

std::vector<std::uint8_t> EncodeProgramBuildRequest(std::string_view vertex, std::string_view fragment,
                                                    std::string_view compute,
                                                    std::span<const ProgramAttribute> attributes)
{
    std::vector<std::uint8_t> out;
    out.reserve(ProgramBuildRequestSize(vertex, fragment, compute, attributes));
    // An absent stage still writes its terminator, which keeps the three positions fixed. The
    // texts must hold no zero byte, because the parser ends each one at the first zero.
    for (std::string_view text : {vertex, fragment, compute}) {
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    PutUInt32(out, static_cast<std::uint32_t>(attributes.size()));
    for (const ProgramAttribute& attribute : attributes) {
        out.insert(out.end(), attribute.name.begin(), attribute.name.end());
        out.push_back(0);
        out.push_back(attribute.format);
    }
    return out;
}

std::optional<ProgramBuildRequest> ParseProgramBuildRequest(std::span<const std::uint8_t> payload,
                                                            std::string* error)
{
    ProgramBuildRequest request;
    std::size_t position = 0;
    std::string* texts[3] = {&request.vertex, &request.fragment, &request.compute};
    static const char* const kStages[3] = {"vertex", "fragment", "compute"};
    for (int i = 0; i < 3; ++i) {
        if (!TakeText(payload, position, *texts[i])) {
            Fail(error, std::string("build request: the ") + kStages[i] + " text has no terminator");
            return std::nullopt;
        }
    }
    if (payload.size() - position < 4) {
        Fail(error, "build request: the attribute count is cut short (" + std::to_string(payload.size() - position) +
                        " bytes left)");
        return std::nullopt;
    }
    const std::uint32_t count = GetUInt32(payload.data() + position);
    position += 4;
    // Every record takes at least two bytes: a count beyond that cannot be real.
    if (count > (payload.size() - position) / 2) {
        Fail(error, "build request: " + std::to_string(count) + " attributes exceed the " +
                        std::to_string(payload.size() - position) + " bytes left");
        return std::nullopt;
    }
    request.attributes.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        ProgramAttribute& attribute = request.attributes[i];
        // The second test runs after the name is taken and makes sure its format byte is still
        // there to read.
        if (!TakeText(payload, position, attribute.name) || position >= payload.size()) {
            Fail(error, "build request: attribute " + std::to_string(i) + " is cut short");
            return std::nullopt;
        }
        attribute.format = payload[position++];
    }
    // A request must be consumed exactly, so leftover bytes reject it even when every field was
    // read.
    if (position != payload.size()) {
        Fail(error, "build request: " + std::to_string(payload.size() - position) + " bytes after the last attribute");
        return std::nullopt;
    }
    return request;
}

std::vector<std::uint8_t> EncodeProgramBuildReply(std::uint32_t format, std::span<const std::uint8_t> binary)
{
    std::vector<std::uint8_t> out;
    out.reserve(binary.size() + 8);
    PutUInt32(out, format);
    PutUInt32(out, static_cast<std::uint32_t>(binary.size()));
    out.insert(out.end(), binary.begin(), binary.end());
    return out;
}

std::optional<ProgramBuildReply> ParseProgramBuildReply(std::span<const std::uint8_t> payload)
{
    if (payload.size() < 8)
        return std::nullopt;
    const std::uint32_t size = GetUInt32(payload.data() + 4);
    // The length test above keeps the subtraction from wrapping. A zero size is refused, so a
    // reply encoded from an empty binary parses as no reply.
    if (size == 0 || size != payload.size() - 8)
        return std::nullopt;
    ProgramBuildReply reply;
    reply.format = GetUInt32(payload.data());
    reply.binary.assign(payload.begin() + 8, payload.end());
    return reply;
}

}  // namespace kor::render
