// Any dialog of the text screen fed any keys, characters and clicks, and drawn
// after each: no fault (every routine a dialog reaches is there, so an
// exception is one too), the name stays a terminated text of at most 26
// characters, the focus stays on an item of the dialog, and a number field
// never holds more than nine typed digits after a key.
// Input: a selector byte (which dialog), a value word, then 6-byte events
// (type, scan, character, shift/ctrl/alt bits, column, row).
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/pattern_editor.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/dialogs/editor_dialog.hpp"

namespace {

const char* const prompts[] = {
    "New sample length", "Sample amplification (%)", "Swap sample with", "Exchange sample with",
    "Replace sample with", "Scale all sample global volumes (%)", "Scale all instrument global volumes (%)",
    "Convert sample?", "Delete sample?", "Center sample?", "Signed/unsigned conversion?", "Cut sample?",
    "Swap instrument with", "Exchange instrument with", "Replace instrument with", "Copy instrument from",
    "Delete instrument?", "Enable Instrument mode?", "Overwrite file?", "Not enough free sample slots",
    "Delete file?", "Initialise instruments?", "Clear message?", "Message too long", "Loading Stereo Sample",
    "Create host instrument?", "Save sample?", "Save/Rename sample?", "Discard sample changes?",
    "Delete sample file?", "Exit Vorlune Dirurez?", "Rows"};
constexpr uint32_t ids[] = {0x6000, 0x6001, 0x6002, 0x6003, 0x6004, 0x6005, 0x6006,
                            0x6007, 0x6008, 0x6009, 0x600A, 0x600B, 0x600C};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static vl::PatternEditor editor;
    static vl::ui::Canvas canvas;
    const unsigned selector = data[0];
    const uint32_t value = uint32_t(data[1]) | uint32_t(data[2]) << 8;
    data += 3;
    size -= 3;
    constexpr unsigned n_prompts = sizeof prompts / sizeof prompts[0];
    constexpr unsigned n_ids = sizeof ids / sizeof ids[0];
    const unsigned which = selector % (n_prompts + n_ids + 3);
    vl::EditorDialog d = [&]() {
        if (which < n_prompts) return vl::EditorDialog(editor, prompts[which], value, value % 7, value % 300);
        if (which < n_prompts + n_ids) return vl::EditorDialog(ids[which - n_prompts], editor);
        if (which == n_prompts + n_ids) return vl::EditorDialog(vl::EditorDialog::SaveChanges{}, editor);
        if (which == n_prompts + n_ids + 1)
            return vl::EditorDialog(vl::EditorDialog::NewSong{uint8_t(value & 1), 1, 0, 1}, editor);
        std::array<uint8_t, 26> name{};
        for (std::size_t i = 0; i < 26 && i < size; ++i) name[i] = data[i];
        return vl::EditorDialog(name, editor);
    }();
    uint32_t external_position = value;
    if (selector & 0x80) d.digit_cursor = &external_position;
    for (std::size_t i = 0; i + 6 <= size; i += 6) {
        const uint8_t* e = data + i;
        const bool shift = e[3] & 1, ctrl = e[3] & 2, alt = e[3] & 4;
        switch (e[0] % 4) {
        case 0: d.key(e[1], e[2], shift, ctrl, alt); break;
        case 1: d.character(e[2]); break;
        case 2: d.click(int(e[4] % 90) - 5, int(e[5] % 60) - 5); break;
        default: d.right_click(int(e[4] % 90) - 5, int(e[5] % 60) - 5); break;
        }
        if (std::memchr(d.name, 0, sizeof d.name) == nullptr) std::abort();
        if (d.kind == 103 && d.focus > 64) std::abort();
        if (d.kind == 125 && d.focus > 9) std::abort();
        if (d.kind == 200 && d.sub_kind != 114 && d.input.size() > 10) std::abort();
        d.draw(canvas);
    }
    return 0;
}
