// Feeds arbitrary bytes to the payload decoders of the input field, the list and the combo box (first
// byte: the record version, second: the class), then drives the decoded widget through focus, keys,
// pointer ticks and the drop-down, checking what must hold for any payload: selections name entries
// within the limit, key lookups agree with the entries, the combo box's entries stay in text order.
#include "core/io/ByteReader.h"
#include "ui/components/Combo.h"
#include "ui/components/Input.h"
#include "ui/components/List.h"
#include "ui/components/testing/WidgetTesting.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Prints the line and aborts, so a broken rule ends the run as a crash the fuzzer can keep the
// input for. Unlike assert it also works in builds that define NDEBUG.
void CheckAt(bool condition, int line)
{
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}
#define Check(condition) CheckAt((condition), __LINE__)

using kor::ui::WidgetPointer;
namespace keys = kor::ui::keys;

// Reads the input as byte pairs and sends one key per pair. The first byte's low four bits pick
// the key and its high four bits become the third argument: 0x35 sends entry 5, kHome, with 3.
void Drive(kor::ui::TextInputTarget& target, kor::ui::testing::FakeWidgetHost& host, const std::uint8_t* data,
           std::size_t size)
{
    // The i + 1 test keeps the pair's second byte inside the input, and the cap of 64 stops after
    // 32 keys.
    for (std::size_t i = 0; i + 1 < size && i < 64; i += 2) {
        // Tested before every key because handling one may move the focus away. If the earlier
        // press never gave the target focus, no key is sent at all.
        if (host.GetKeyboardFocus() != &target)
            return;
        const std::int32_t keyTable[] = {keys::kCharacter, keys::kBackspace, keys::kTab,  keys::kEnter, keys::kEnd,
                                         keys::kHome,      keys::kLeft,      keys::kUp,   keys::kRight, keys::kDown,
                                         keys::kDelete,    keys::kA,         keys::kC,    keys::kV,     keys::kX,
                                         keys::kEscape};
        const std::int32_t key = keyTable[data[i] % 16];
        target.HandleKey(key, data[i + 1] % 0x180, (data[i] >> 4) & 0xf);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // Byte 255 is kept for version -1, and the others wrap into 0..11, so byte 14 gives version 2.
    const int version = data[0] == 255 ? -1 : data[0] % 12;
    // The record starts at the third byte, while Drive later reads from the first, so the same
    // bytes serve as both record and keys.
    kor::io::ByteReader reader(data + 2, size - 2);
    kor::ui::testing::FakeWidgetHost host;
    // Built with an explicit length, so zero bytes stay in the clipboard and a paste can meet
    // them.
    host.clipboard.m_text = std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 40));
    const WidgetPointer press{20, 10, true, true, true, static_cast<std::int32_t>(data[1]) - 128};
    const WidgetPointer release{60, 30, false, false, true, 3};
    switch (data[1] % 3) {
    case 0: {
        auto field = kor::ui::MakeInput(&host);
        field->m_width = 160;
        field->m_height = 40;
        field->Decode(reader, version);
        // Set after Decode, which could otherwise overwrite it with the record's font id.
        field->m_textStyle.fontId = 0;
        field->UpdateWidget(press, 0, 0);
        Drive(*field, host, data, size);
        field->UpdateWidget(release, 0, 0);
        host.ClearKeyboardFocus();
        Check(field->GetCaret() <= field->m_editableText.glyphs.size());
        // A limit of 0 counts as 1, and one glyph more is tolerated: limit 10 allows 11 glyphs,
        // limit 0 allows 2.
        Check(field->m_editableText.glyphs.size() <= std::max<std::uint32_t>(field->m_maxLength, 1u) + 1);
        // The result is dropped; the call only runs the conversion on whatever text the field
        // ended up with.
        field->GetNumericValue();
        break;
    }
    case 1: {
        auto list = kor::ui::MakeList(&host);
        list->m_width = 120;
        list->m_height = 60;
        list->Decode(reader, version);
        const auto& entries = list->GetEntries();
        // Runs before any pointer input, so it tests what decoding alone produced: the selection
        // list and the entries' flags must agree.
        for (std::uint16_t index : list->GetSelection())
            Check(index < entries.size() && (entries[index].flags & kor::ui::List::kSelected));
        Check(list->GetSelection().size() <= std::max<std::size_t>(list->m_selectionLimit, 1));
        // Compares keys, not positions, so when two entries share a key the lookup may return
        // either one.
        if (!list->m_keyIndex.empty())
            for (std::size_t i = 0; i < entries.size(); ++i)
                Check(entries[list->FindEntryIndex(entries[i].key)].key == entries[i].key);
        list->UpdateWidget(press, 0, 0);
        list->UpdateWidget(release, 0, 0);
        list->PlacePopup(0, data[1], 0, 200);
        list->UpdatePopup(press, true);
        // The cast makes the scroll signed: byte 200 scrolls by -56.
        list->ScrollBy(static_cast<std::int8_t>(data[0]));
        for (const auto& event : list->GetEvents())
            Check(event.kind >= 0 && event.kind <= 3);
        break;
    }
    default: {
        auto combo = kor::ui::MakeCombo(&host);
        combo->m_width = 120;
        combo->m_height = 20;
        combo->Decode(reader, version);
        combo->m_textStyle.fontId = 0;
        const auto& entries = combo->GetEntries();
        // Entries are put in text order once their keys are read (an unequal key count ends the payload
        // before them and leaves the payload's order).
        if (!combo->m_keyIndex.empty())
            Check(std::is_sorted(entries.begin(), entries.end(),
                                 [](const auto& a, const auto& b) { return a.text < b.text; }));
        Check(combo->m_selectedIndex == kor::ui::Combo::kNone || combo->m_selectedIndex < entries.size());
        combo->UpdateWidget(press, 0, 0);
        Drive(*combo, host, data, size);
        combo->PlacePopup(0, data[1], 200);
        combo->UpdatePopup(release, true);
        for (std::size_t row = 0; row < combo->RowCount(); ++row)
            Check(combo->EntryOfRow(row) < entries.size());
        host.ClearKeyboardFocus();
        // Repeated because keys, the drop-down and the loss of focus can each change the selection
        // after the check that followed decoding.
        Check(combo->m_selectedIndex == kor::ui::Combo::kNone || combo->m_selectedIndex < entries.size());
        break;
    }
    }
    return 0;
}
