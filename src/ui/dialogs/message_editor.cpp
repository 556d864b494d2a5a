// The host of the message routines: the machine, its three host hooks, loading
// the song's message, drawing through the routines and the busy guard that
// keeps a nested dialog loop away from a half-run key.
#include "ui/dialogs/message_editor.hpp"

#include "song/vl_song.hpp"

namespace vl {

namespace ms = message_source;

// Runs the message routines on an emulated machine and moves the song's message, key presses and
// screen cells in and out of its memory. load() copies the text in, draw() lends the page's cells
// to the routines and takes them back, and key_packet() runs one key and compares the text before
// and after it. Registers are put back after a drawing, while memory keeps the text, cursor and
// scroll position from call to call.
MessageEditor::MessageEditor()
    : memory(256, 256, 0xD000), core(memory), dispatcher(core, 0x1000, 0x2000, 0x3000) {
    snapshot.fill(0);
    core.reset_budget(kBudget);
    core.cs = core.ds = kSegment;
    core.ss = 0x7000;
    core.sp = 0xFF00;
    ms::install(core, kSegment);
    core.bind(FarAddress(kSegment, ms::kHookLookup),
              [this](Core& c) { c.call_far(dispatcher.symbol("M_FunctionDivider")); });
    core.bind(FarAddress(kSegment, ms::kHookAsk), [this](Core& c) {
        // The routines put 0x6001 in di when they ask to clear the text and 0x6000 when it is
        // full. Without a callback the answer is 0, so nothing gets cleared.
        const bool clear = c.di == 0x6001;
        c.dx = ask ? (ask(clear) ? 1 : 0) : 0;
    });
    core.bind(FarAddress(kSegment, ms::kHookScreen), [](Core& c) { c.es = ms::kScreenSegment; });
}

void MessageEditor::call(uint16_t entry) {
    core.cs = core.ds = kSegment;
    core.reset_budget(kBudget);
    core.call_far(FarAddress(kSegment, entry));
}

void MessageEditor::load(const VlSong* song) {
    if (busy) return;
    static const std::string empty;
    const std::string& message = song ? song->message : empty;
    if (song == loaded_song && message == loaded_text) return;
    loaded_song = song;
    loaded_text = message;
    call(0x8000);
    // Only 8,000 bytes go in, but loaded_text keeps the whole message so that key_packet() can
    // tell it was cut.
    const std::size_t n = std::min<std::size_t>(message.size(), ms::kTextSize);
    for (std::size_t i = 0; i < n; ++i) core.write(8, kSegment, ms::kText + uint32_t(i), uint8_t(message[i]));
}

void MessageEditor::draw(std::array<uint16_t, 4000>& cells) {
    if (busy) {
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (snapshot[i] != 0xFFFF) cells[i] = snapshot[i];
        return;
    }
    const Cpu saved = static_cast<const Cpu&>(core);
    try {
        for (uint32_t i = 0; i < 4000; ++i) core.write(16, ms::kScreenSegment, 2 * i, cells[i]);
        // Has to run before 0x8010, which marks the cursor at the line and column stored here.
        call(0x8001);
        call(0x8010);
        for (uint32_t i = 0; i < 4000; ++i) cells[i] = uint16_t(core.read(16, ms::kScreenSegment, 2 * i));
    } catch (...) {
        static_cast<Cpu&>(core) = saved;
        throw;
    }
    static_cast<Cpu&>(core) = saved;
}

bool MessageEditor::key_packet(uint32_t packet, uint32_t character) {
    // A key sent from inside the dialog that a running key opened would run
    // the routines over their own half-done state: refused.
    if (busy) return false;
    const std::string before = text();
    changed = false;
    // 0xFFFF stays in the cells the routines do not write, and a draw() during the key skips
    // those. This drawing also refreshes kColumn, which the up and down keys start from.
    snapshot.fill(0xFFFF);
    draw(snapshot);
    // Editing a cut message would pass its first 8,000 bytes off as the whole text, so the owner
    // is told instead.
    if (loaded_text.size() > ms::kTextSize && (packet == 0x11C || editing())) {
        if (ask) ask(false);
        return true;
    }
    core.cx = uint16_t(packet);
    core.dx = uint16_t(character);
    busy = true;
    try {
        call(0x8012);
    } catch (...) {
        busy = false;
        throw;
    }
    busy = false;
    const std::string after = text();
    changed = after != before;
    if (changed) loaded_text = after;
    return core.ax != 0;
}

bool MessageEditor::key(uint32_t scan, uint32_t ch, bool ctrl, bool alt, bool shift) {
    // Enter, scan code 28, gives 0x1C + 0x100 = 0x11C, the form the key tables hold.
    const uint32_t packet = (scan & 0xFF) | 0x100 | (shift ? 0x200 : 0) | (ctrl ? 0x800 : 0) | (alt ? 0x2000 : 0);
    uint32_t character = ch;
    if (alt) {
        character = (scan << 8) & 0xFFFF;
    } else if (ctrl) {
        uint32_t c = ch;
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        if (c >= 'A' && c <= 'Z') character = c - 64;
    }
    return key_packet(packet, character);
}

std::string MessageEditor::text() const {
    Core& c = const_cast<Core&>(core);
    std::string out;
    for (uint32_t i = 0; i < ms::kTextSize; ++i) {
        const uint8_t b = uint8_t(c.read(8, kSegment, ms::kText + i));
        if (b == 0) break;
        out.push_back(char(b));
    }
    return out;
}

bool MessageEditor::editing() const { return const_cast<Core&>(core).read(8, kSegment, ms::kEditing) != 0; }
uint32_t MessageEditor::position() const { return const_cast<Core&>(core).read(16, kSegment, ms::kCursor); }
uint32_t MessageEditor::top() const { return const_cast<Core&>(core).read(16, kSegment, ms::kTop); }
uint32_t MessageEditor::character_color() const {
    return const_cast<Core&>(core).read(8, kSegment, ms::kAttribute);
}
uint32_t MessageEditor::horizontal() const { return const_cast<Core&>(core).read(16, kSegment, ms::kColumn); }

}  // namespace vl
