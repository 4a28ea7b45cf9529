#include "debugui/Tweakables.h"

#include "core/crypto/Base64.h"
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace kor {
namespace {

std::mutex& TweakablesSingletonMutex()
{
    static std::mutex mutex;
    return mutex;
}

Tweakables*& TweakablesSingleton()
{
    static Tweakables* instance = nullptr;
    return instance;
}

// Frees the registry at process exit when the debug UI did not.
struct TweakablesExitGuard {
    ~TweakablesExitGuard() { Tweakables::Destroy(); }
};

// One stored entry: its name and its framed value (the length byte included).
struct StoredTweakable {
    std::string_view name;
    std::span<const std::uint8_t> framedValue;
};

// Walks a stored blob within its bytes; false when the version is 0 or any entry is cut short.
bool SplitTweakableBlob(std::span<const std::uint8_t> blob, std::vector<StoredTweakable>& entries)
{
    if (blob.size() < 3 || blob[0] == 0)
        return false;
    const std::size_t count = (std::size_t{blob[1]} << 8) | blob[2];
    std::size_t position = 3;
    entries.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const auto* nameStart = blob.data() + position;
        const auto* terminator = static_cast<const std::uint8_t*>(std::memchr(nameStart, 0, blob.size() - position));
        if (!terminator)
            return false;
        const std::size_t nameLength = static_cast<std::size_t>(terminator - nameStart);
        position += nameLength + 1;
        if (position >= blob.size())
            return false;
        const std::size_t framed = std::size_t{1} + blob[position];
        if (framed > blob.size() - position)
            return false;
        entries.push_back({std::string_view(reinterpret_cast<const char*>(nameStart), nameLength),
                           blob.subspan(position, framed)});
        position += framed;
    }
    return true;
}

}  // namespace

Tweakables& Tweakables::Get()
{
    // The lock and the slot exist before the exit guard, so that they are still there when it runs.
    std::mutex& mutex = TweakablesSingletonMutex();
    TweakablesSingleton();
    static TweakablesExitGuard exitGuard;
    std::lock_guard lock(mutex);
    Tweakables*& instance = TweakablesSingleton();
    if (!instance)
        instance = new Tweakables();
    return *instance;
}

void Tweakables::Destroy()
{
    std::lock_guard lock(TweakablesSingletonMutex());
    Tweakables*& instance = TweakablesSingleton();
    delete instance;
    instance = nullptr;
}

void Tweakables::Register(Tweakable& tweakable)
{
    if (std::find(m_items.begin(), m_items.end(), &tweakable) != m_items.end())
        return;
    m_items.push_back(&tweakable);
    // An earlier tweakable of the same name keeps its place in the index.
    m_index.try_emplace(std::string(tweakable.GetName()), &tweakable);
}

void Tweakables::Unregister(Tweakable& tweakable)
{
    if (std::erase(m_items, &tweakable) == 0)
        return;
    auto it = m_index.find(std::string(tweakable.GetName()));
    if (it == m_index.end() || it->second != &tweakable)
        return;
    // The next registered tweakable of that name, if any, takes its place.
    auto next = std::find_if(m_items.begin(), m_items.end(),
                             [&](const Tweakable* item) { return item->GetName() == it->first; });
    if (next == m_items.end())
        m_index.erase(it);
    else
        it->second = *next;
}

Tweakable* Tweakables::Find(std::string_view name) const
{
    auto it = m_index.find(std::string(name));
    return it == m_index.end() ? nullptr : it->second;
}

void Tweakables::ResetAll()
{
    for (Tweakable* item : m_items)
        item->Reset();
}

std::vector<std::uint8_t> Tweakables::WriteModified() const
{
    std::size_t modified = 0;
    for (const Tweakable* item : m_items)
        modified += item->IsModified() ? 1 : 0;
    if (modified == 0)
        return {};
    modified = std::min<std::size_t>(modified, std::numeric_limits<std::uint16_t>::max());
    io::ByteWriter writer = io::ByteWriter::Growable(m_items.size() * 30 + 3);
    writer.WriteUInt8(kBlobVersion);
    writer.WriteUInt16(static_cast<std::uint16_t>(modified));
    std::size_t written = 0;
    for (const Tweakable* item : m_items) {
        if (written == modified)
            break;
        if (!item->IsModified())
            continue;
        const std::string_view name = item->GetName();
        for (char c : name)
            writer.WriteUInt8(static_cast<std::uint8_t>(c));
        writer.WriteUInt8(0);
        item->Serialize(writer);
        ++written;
    }
    const std::span<const std::uint8_t> bytes = writer.Written();
    return {bytes.begin(), bytes.end()};
}

bool Tweakables::Deserialize(std::span<const std::uint8_t> blob)
{
    std::vector<StoredTweakable> entries;
    if (!SplitTweakableBlob(blob, entries))
        return false;
    for (const StoredTweakable& entry : entries) {
        Tweakable* item = Find(entry.name);
        if (!item)
            continue;
        // Each tweakable sees exactly its framed value, whatever it makes of it.
        io::ByteReader reader(entry.framedValue);
        item->Deserialize(reader);
    }
    return true;
}

bool Tweakables::LoadText(std::string_view text)
{
    std::vector<std::uint8_t> blob;
    if (!util::Base64Decode(text, blob))
        return false;
    return Deserialize(blob);
}

}  // namespace kor
