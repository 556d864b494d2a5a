#pragma once
// The song message page's editor: a private emulated machine running the
// message routines, loaded with the song's message, fed key packets, drawing
// the page into screen cells and giving the edited text back. The screen
// state owns the one editor; UI thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/core.hpp"
#include "core/dispatcher.hpp"
#include "core/ems.hpp"

namespace vl {

struct VlSong;

namespace message_source {

inline constexpr unsigned kEntryCount = 85;          // bound at segment:0x8000 + k
inline constexpr uint16_t kTop = 0x0100;             // 16: first line shown
inline constexpr uint16_t kCursor = 0x0102;          // 16: cursor offset in the text
inline constexpr uint16_t kText = 0x0104;            // 8,000 bytes
inline constexpr uint32_t kTextSize = 8000;
inline constexpr uint16_t kEditing = 0x2047;         // 8
inline constexpr uint16_t kColumn = 0x2048;          // 16
inline constexpr uint16_t kLine = 0x204A;            // 16
inline constexpr uint16_t kAttribute = 0x204C;       // 8
inline constexpr uint16_t kViewKeys = 0x204D;
inline constexpr uint16_t kEditKeys = 0x206C;
inline constexpr uint16_t kScreenSegment = 0x5000;
inline constexpr uint16_t kHookLookup = 0xC000;
inline constexpr uint16_t kHookAsk = 0xC001;
inline constexpr uint16_t kHookScreen = 0xC002;
// Text columns drawn per line: the box ends there.
inline constexpr uint32_t kDrawnColumns = 76;

// The initial data image for segment:0x0100 .. segment:0x20BC.
extern const std::array<uint8_t, 8125> initial;

// Copies the initial data and binds the 85 entries; a second install rebinds.
void install(Core& core, unsigned segment);
// Runs the module from the label of entry (0x8000 .. 0x8054).
void execute(Core& core, unsigned entry);

}  // namespace message_source

class MessageEditor {
public:
    MessageEditor();
    MessageEditor(const MessageEditor&) = delete;
    MessageEditor& operator=(const MessageEditor&) = delete;

    // Reloads only when the song or its message differs from the last load.
    void load(const VlSong* song);
    void draw(std::array<uint16_t, 4000>& cells);
    bool key_packet(uint32_t packet, uint32_t character);
    bool key(uint32_t scan, uint32_t ch, bool ctrl, bool alt, bool shift);
    // Runs one entry of the module at 2000:entry with a fresh budget.
    void call(uint16_t entry);

    std::string text() const;
    bool editing() const;
    uint32_t position() const;
    uint32_t top() const;
    uint32_t character_color() const;
    uint32_t horizontal() const;

    bool changed = false;
    // true: may the message be cleared? false: the message is too long.
    std::function<bool(bool)> ask;
    EmsMemory memory;
    Core core;
    Dispatcher dispatcher;
    const VlSong* loaded_song = nullptr;
    std::string loaded_text;
    bool busy = false;
    std::array<uint16_t, 4000> snapshot{};

    static constexpr uint16_t kSegment = 0x2000;
    static constexpr uint64_t kBudget = 1'000'000;
};

}  // namespace vl
