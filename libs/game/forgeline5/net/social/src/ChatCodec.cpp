/*
 * Joins the Huffman codec to the content archives on one side and to the chat text encoding on the
 * other. The loader walks from archive index to group id to group bytes and gives up at the first
 * step that is not ready, so nothing is written to the table until the bytes are there. Coding
 * converts to Windows-1252 before compressing, and decoding converts back after decompressing.
 */
#include "game/forgeline5/net/social/ChatCodec.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Buffer.h"
#include "content/kx5/Kx5Client.h"
#include "core/text/Cp1252.h"

#include <utility>

namespace kor::net {

HuffmanCodec::Loader MakeContentCodeTableLoader(std::function<Kx5Client*()> content,
                                                std::function<const config::ArchiveDescriptor*()> archive,
                                                std::string entryName)
{
    // The name is turned into its key once, here, so the loader captures a number and does not
    // keep the name.
    const auto key = static_cast<std::int32_t>(Kx5ArchiveIndex::NameKey(entryName));
    return [content = std::move(content), archive = std::move(archive), key](std::vector<std::uint8_t>& table) {
        Kx5Client* client = content ? content() : nullptr;
        const config::ArchiveDescriptor* descriptor = archive ? archive() : nullptr;
        if (!client || !descriptor)
            return false;
        const Kx5ArchiveIndex* index = nullptr;
        if (!client->GetArchiveIndex(index, *descriptor).IsReady() || !index)
            return false;
        std::int32_t group = -1;
        if (!index->FindByNameKey(group, key).IsReady() || group < 0)
            return false;
        Kx5BufferRef bytes;
        if (!client->GetGroup(bytes, *descriptor, static_cast<std::uint32_t>(group), 0, 0, 1, false, false).IsReady() ||
            !bytes)
            return false;
        // Copied out because the buffer reference ends with this call.
        table.assign(bytes->Data(), bytes->Data() + bytes->Size());
        return true;
    };
}

std::int32_t CompressChatText(HuffmanCodec& codec, std::string_view utf8, std::vector<std::uint8_t>& output)
{
    std::string bytes;
    text::Utf8ToCp1252(utf8, bytes);
    return codec.Compress(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), output);
}

std::optional<std::size_t> DecompressChatText(HuffmanCodec& codec, std::span<const std::uint8_t> input,
                                              std::string& utf8)
{
    utf8.clear();
    std::vector<std::uint8_t> bytes;
    const std::optional<std::size_t> taken = codec.Decompress(input, bytes);
    // Conversion happens on success alone; after a failed decode utf8 stays empty from the clear
    // above.
    if (taken)
        text::Cp1252ToUtf8(bytes.data(), bytes.size(), utf8);
    return taken;
}

}  // namespace kor::net
