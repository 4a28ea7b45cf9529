#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kor::io {
class ByteReader;
class ByteWriter;
}  // namespace kor::io

namespace kor {

// A named value a developer can inspect, change and reset in the window "Misc.Tweakables"; the
// modified ones are stored in the debug UI's settings. A stored value is one length byte and that
// many bytes, so that the loader can skip the values of names it does not know.
class Tweakable {
public:
    virtual ~Tweakable() = default;
    // The dotted name shown and stored.
    virtual std::string_view GetName() const = 0;
    virtual std::uint64_t GetExtra() const = 0;
    virtual std::uint64_t GetTypeId() const = 0;
    // The value differs from its default.
    virtual bool IsModified() const = 0;
    // Main thread, inside the tweakables window: the value's editing widgets.
    virtual void Draw(std::uint32_t flags) = 0;
    virtual void Reset() = 0;
    // Appends one length byte and the value's bytes.
    virtual void Serialize(io::ByteWriter& writer) const = 0;
    // Reads a value Serialize wrote; true when accepted. The reader holds exactly one framed value.
    virtual bool Deserialize(io::ByteReader& reader) = 0;
};

// The inert value holder: keeps a value (up to 24 bytes) for the code that owns it, answers the
// interface with fixed results, and is never entered into the registry.
template <class T>
class TweakableValue final : public Tweakable {
    static_assert(sizeof(T) <= 24, "a tweakable value holds at most 24 bytes");

public:
    explicit TweakableValue(T value) : m_value(value) {}

    std::string_view GetName() const override { return "Unknown"; }
    std::uint64_t GetExtra() const override { return 0; }
    std::uint64_t GetTypeId() const override { return 0; }
    bool IsModified() const override { return false; }
    void Draw(std::uint32_t) override {}
    void Reset() override {}
    void Serialize(io::ByteWriter&) const override {}
    bool Deserialize(io::ByteReader&) override { return false; }

    T m_value;
};

// The process-wide list of registered tweakables, in registration order (not owning them). The
// window, the settings writer and the loader run on the main thread; so do Register and Unregister.
class Tweakables {
public:
    static constexpr std::uint8_t kBlobVersion = 1;

    // The registry, made on first use (any thread).
    static Tweakables& Get();
    // Frees the registry (the debug UI's shutdown, process exit); the tweakables stay.
    static void Destroy();

    // Adds a tweakable (once); it stays until Unregister. Its name must not change meanwhile.
    void Register(Tweakable& tweakable);
    void Unregister(Tweakable& tweakable);
    const std::vector<Tweakable*>& GetItems() const { return m_items; }
    void ResetAll();

    // The stored form of the modified tweakables: version 1, a big-endian 16-bit count, then
    // for each its name, a zero byte and its framed value. Empty when none is modified.
    std::vector<std::uint8_t> WriteModified() const;
    // Applies a stored blob: each entry goes to the first tweakable of that name, names that
    // none has are skipped. The whole blob is checked first (every name terminated, every framed
    // value within the bytes); a blob that fails, or of version 0, loads nothing. False then.
    bool Deserialize(std::span<const std::uint8_t> blob);
    // The settings text: base64 of the blob, in either alphabet. False when it loaded nothing.
    bool LoadText(std::string_view text);

private:
    Tweakables() = default;
    // The first registered tweakable named name, or null.
    Tweakable* Find(std::string_view name) const;

    std::vector<Tweakable*> m_items;
    // Name -> the first registered tweakable of that name (what the loader applies a value to).
    std::unordered_map<std::string, Tweakable*> m_index;
};

}  // namespace kor
