#pragma once

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kor {

// What a key condition looks at, taken from the input recorders of the client controller.

// The mouse press pending in this tick: button (0 left, 1 middle, 2 right) and its count.
struct KeyConditionPress {
    std::int32_t button = 0;
    std::int32_t count = 1;
};

// One key-event record: the game key code and the modifier flags at the time of the event.
struct KeyConditionKeyRecord {
    std::int32_t keyCode = -1;
    std::uint32_t modifiers = 0;
};

// The keyboard now: held flags indexed by game key code (256 of them; null means none held) and the
// modifier flags.
struct KeyConditionState {
    static constexpr std::uint32_t kShift = 1;
    static constexpr std::uint32_t kAlt = 2;
    static constexpr std::uint32_t kCtrl = 4;
    static constexpr std::uint32_t kWindowsKey = 8;

    const std::uint8_t* held = nullptr;
    std::uint32_t modifiers = 0;

    bool IsHeld(std::int32_t keyCode) const
    {
        return held != nullptr && keyCode >= 0 && keyCode < 256 && held[keyCode] != 0;
    }
};

// A test of the input state carried by key-binding definitions. Byte form (unsigned bytes unless
// stated):
//   kind 0 (mouse button): kind, button (signed), minimum count, n, n key codes
//   kind 1 (key press):    kind, key code, modifier flags
//   kind 2 (keys held):    kind, n, n key codes
// Conditions are immutable after decoding; main thread.
class KeyCondition {
public:
    virtual ~KeyCondition() = default;

    // pendingPress may be null (no press pending). Only the first keyRecordCount records, and never
    // more than keyRecords holds, are examined.
    virtual bool Evaluate(const KeyConditionPress* pendingPress, std::span<const KeyConditionKeyRecord> keyRecords,
                          std::uint32_t keyRecordCount, const KeyConditionState& state) const = 0;

    // Appends the payload (without the kind byte); the caller writes the kind byte itself.
    virtual void Write(io::ByteWriter& writer) const = 0;

    // Bytes Write appends.
    virtual std::uint32_t GetPayloadSize() const = 0;

    virtual std::uint32_t GetKind() const = 0;

    // Reads the kind byte and that kind's payload. A kind of 3 or more gives null after consuming
    // only the kind byte; a payload cut short by the end of the data gives null with the reader
    // failed, and the caller drops the whole definition.
    static std::unique_ptr<KeyCondition> Decode(io::ByteReader& reader);
};

// Kind 0: a mouse button pressed (at least minCount times) with every listed key held. Button -1
// stands for "no press pending".
class MouseButtonCondition final : public KeyCondition {
public:
    MouseButtonCondition(std::int32_t button, std::uint32_t minCount, std::vector<std::int32_t> keys);

    bool Evaluate(const KeyConditionPress* pendingPress, std::span<const KeyConditionKeyRecord> keyRecords,
                  std::uint32_t keyRecordCount, const KeyConditionState& state) const override;
    void Write(io::ByteWriter& writer) const override;
    std::uint32_t GetPayloadSize() const override { return 3 + static_cast<std::uint32_t>(m_keys.size()); }
    std::uint32_t GetKind() const override { return 0; }

    std::int32_t GetButton() const { return m_button; }
    std::uint32_t GetMinCount() const { return m_minCount; }
    const std::vector<std::int32_t>& GetKeys() const { return m_keys; }

private:
    std::int32_t m_button;
    std::uint32_t m_minCount;
    std::vector<std::int32_t> m_keys;
};

// Kind 1: a key pressed with exactly these modifier flags.
class KeyPressCondition final : public KeyCondition {
public:
    KeyPressCondition(std::int32_t keyCode, std::uint32_t modifiers) : m_keyCode(keyCode), m_modifiers(modifiers) {}

    bool Evaluate(const KeyConditionPress* pendingPress, std::span<const KeyConditionKeyRecord> keyRecords,
                  std::uint32_t keyRecordCount, const KeyConditionState& state) const override;
    void Write(io::ByteWriter& writer) const override;
    std::uint32_t GetPayloadSize() const override { return 2; }
    std::uint32_t GetKind() const override { return 1; }

    std::int32_t GetKeyCode() const { return m_keyCode; }
    std::uint32_t GetModifiers() const { return m_modifiers; }

private:
    std::int32_t m_keyCode;
    std::uint32_t m_modifiers;
};

// Kind 2: every listed key held (an empty list is always true).
class KeysHeldCondition final : public KeyCondition {
public:
    explicit KeysHeldCondition(std::vector<std::int32_t> keys) : m_keys(std::move(keys)) {}

    // Reads a kind-2 payload (n, then n key codes) at the reader's cursor, as definitions that carry
    // it without a kind byte do. A payload cut short leaves the reader failed and the list empty.
    explicit KeysHeldCondition(io::ByteReader& reader);

    bool Evaluate(const KeyConditionPress* pendingPress, std::span<const KeyConditionKeyRecord> keyRecords,
                  std::uint32_t keyRecordCount, const KeyConditionState& state) const override;
    void Write(io::ByteWriter& writer) const override;
    std::uint32_t GetPayloadSize() const override { return 1 + static_cast<std::uint32_t>(m_keys.size()); }
    std::uint32_t GetKind() const override { return 2; }

    const std::vector<std::int32_t>& GetKeys() const { return m_keys; }

private:
    std::vector<std::int32_t> m_keys;
};

}  // namespace kor
