/*
 * Turns an encoded program request into a linked GL program and sends its binary back over a pipe.
 * ServeProgramBuildRequest handles one message per call, and BuildProgramBinary parses it, builds
 * the program and reads the binary out. A build that fails at any of these steps gives an empty
 * reply.
 */
#include "hal/render/shaders/ProgramBuilderService.h"

#include "core/io/ByteWriter.h"
#include "core/log/Logger.h"
#include "core/pipe/FdChannel.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/shaders/ProgramBuilderProtocol.h"
#include "hal/render/vertex/VertexLayout.h"

#include <vector>

namespace kor::render {

std::vector<std::uint8_t> BuildProgramBinary(std::span<const std::uint8_t> payload)
{
    std::string error;
    std::optional<ProgramBuildRequest> request = ParseProgramBuildRequest(payload, &error);
    if (!request) {
        core::Logger::Get().Write("program builder: " + error + "; answered as a failed build", kLogError);
        return {};
    }
    ShaderProgram_OGL program;
    // The compute text decides the kind of program: when it is present, the request's vertex and
    // fragment texts and its attributes are not used.
    if (request->compute.empty()) {
        // The attributes as a layout of one stream; the names live in the request meanwhile.
        std::vector<graphics::VertexAttribute> attributes;
        attributes.reserve(request->attributes.size());
        for (const ProgramAttribute& attribute : request->attributes) {
            graphics::VertexAttribute& made = attributes.emplace_back(attribute.name.c_str(), 0, attribute.format);
            made.key = made.nameHash = graphics::HashAttributeName(attribute.name.c_str());
        }
        const VertexLayout layout(attributes.data(), attributes.size());
        // Flags of 0 leave out ProgramBuildFlag_Async, so compile and link run on this thread and
        // the outcome is known when Build returns.
        program.Build(request->vertex, request->fragment, layout, 0);
    } else {
        program.SetBuildFlags(0);
        program.SetSource(ShaderProgram_OGL::kCompute, request->compute);
        program.StartBuild();
    }
    const bool ready = program.GetState() == ProgramState_Ready ||
                       (program.GetState() == ProgramState_BinaryReceived && program.CreateFromBinary() &&
                        program.IsReady());
    // A program can link and still yield no binary, when the driver reports a length of 0; that
    // too is answered as a failure.
    if (!ready || !program.ReadBinary())
        return {};
    return EncodeProgramBuildReply(program.GetBinaryFormat(), program.GetBinary());
}

bool ServeProgramBuildRequest(hal::FdChannel& requests, hal::FdChannel& replies)
{
    io::ByteReader request = requests.Receive();
    if (request.Size() == 0)
        return false;
    const std::vector<std::uint8_t> reply =
        BuildProgramBinary(std::span<const std::uint8_t>(request.Data(), request.Size()));
    io::ByteWriter writer = io::ByteWriter::Fixed(reply.size());
    // A failed build writes no bytes, but the empty message is still sent, so the requester's wait
    // ends.
    if (!reply.empty())
        writer.WriteBytes(reply.data(), reply.size());
    return replies.Send(writer);
}

}  // namespace kor::render
