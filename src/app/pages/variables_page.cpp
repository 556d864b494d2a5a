/*
 * Turns keys and mouse presses on the Song Variables page into changes of the song header, the
 * song name and the preference directories. Both roads find a row of variable_controls and store
 * header values through VariablesEditor::set, so clamping, change marking and the volume side
 * effect sit in one place. Saving preferences and initialising instruments are not run where they
 * are chosen: key_packet and variables_mouse return an action, and variables_action carries it
 * out. The focus, the digit entry box and the dragged bar live in ui::State between calls, and
 * open_variables_page resets them.
 */
#include "app/pages/variables_page.hpp"

#include <algorithm>
#include <cstring>

#include "app/config/config_preferences.hpp"
#include "core/error.hpp"

namespace vl {
namespace {

// Each mask spans two bits, and a test succeeds when either one is set.
constexpr unsigned shift_bits = 0x600, ctrl_bits = 0x1800, alt_bits = 0x6000;
// Compared with ch, not with the packet.
constexpr unsigned back_tab = 0x0F00;

// False for an empty text, so Enter in an empty entry box does not reach std::stoul, which would
// throw.
bool all_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A negative id means the control has no neighbour that way; false then reports the key as unused.
bool move_focus(VariablesState& state, int id) {
    if (id < 0) return false;
    state.focus = uint32_t(id);
    return true;
}

// A control counts as on when any bit of its mask is set, so the value passed on is the opposite
// of the present state.
void toggle(PatternEditor& editor, const VariableControl& control) {
    VariablesEditor::set(editor, control, (editor.song->header[std::size_t(control.offset)] & unsigned(control.mask)) == 0);
}

// Left/Right, Home/End and a first digit on a number or thumb bar.
bool bar_key(PatternEditor& editor, VariablesState& state, const VariableControl& control, unsigned packet,
             unsigned ch) {
    const unsigned scan = packet & 0xFF;
    const bool shift = packet & shift_bits, ctrl = packet & ctrl_bits;
    if (scan == pages::key_left || scan == pages::key_right) {
        // Shift wins over Ctrl when both are held.
        const int step = shift ? 4 : ctrl ? 2 : 1;
        // Computed as a signed int: 2 with a step of -4 gives -2, which the clamp lifts to the
        // minimum instead of wrapping to a huge value.
        const int value = int(editor.song->header[std::size_t(control.offset)]) +
                          (scan == pages::key_left ? -step : step);
        VariablesEditor::set(editor, control, unsigned(std::clamp(value, control.min, control.max)));
        return true;
    }
    if (!shift && !ctrl) {
        if (scan == pages::key_home) {
            VariablesEditor::set(editor, control, unsigned(control.min));
            return true;
        }
        if (scan == pages::key_end) {
            VariablesEditor::set(editor, control, unsigned(control.max));
            return true;
        }
    }
    // The digit does not change the value yet. It opens the entry box as its first character, and
    // key_packet takes the following keys until Enter or Esc.
    if (ch >= '0' && ch <= '9') {
        state.entry_open = 1;
        state.entry_text = std::string(1, char(ch));
        return true;
    }
    return false;
}

// Called after the new data is in the song, so that what gets mirrored is the changed header.
void mark_and_mirror(PatternEditor& editor) {
    pages::mark_changed(editor);
    pages::mirror_header(editor);
}

}  // namespace

const VariableControl* find_variable_control(int id) {
    for (const VariableControl& control : variable_controls)
        if (control.id == id) return &control;
    return nullptr;
}

// For buttons and toggles the value only means on or off: with mask 0x08, a byte of 0x05 becomes
// 0x0D when on and stays 0x05 when off. For other kinds it is a number clamped to the control's
// range.
void VariablesEditor::set(PatternEditor& editor, const VariableControl& control, unsigned value) {
    uint8_t& byte = editor.song->header[std::size_t(control.offset)];
    const unsigned old = byte;
    unsigned next;
    if (control.kind == variable_button || control.kind == variable_toggle)
        next = value != 0 ? (old | unsigned(control.mask)) : (old & ~unsigned(control.mask));
    else
        next = std::clamp(value, unsigned(control.min), unsigned(control.max));
    next &= 0xFF;
    // An equal value ends here, so it neither marks the song as changed nor queues a playback
    // control.
    if (next == old) return;
    byte = uint8_t(next);
    mark_and_mirror(editor);
    // This byte is the global volume: the editor holds its own copy, and playback gets the new
    // value as a queued control.
    if (control.offset == 48) {
        editor.global_volume = next;
        editor.playback_controls.push_back({0, next});
    }
}

// True means the key was used, even if the text stayed the same, as with Backspace on an empty
// field. A refused character gives false, so the caller may try something else.
bool VariablesEditor::edit_text(PatternEditor& editor, Preferences& preferences, VariablesState& state,
                                unsigned scan, unsigned ch, bool ctrl) {
    const VariableControl* control = find_variable_control(int(state.focus));
    if (!control || control->kind != variable_text_field) return false;
    const bool name = control->id == 14;
    // For a directory field the offset is the index of the directory, 0 to 2, and not a header
    // position.
    if (!name && (control->offset < 0 || control->offset > 2)) throw CoreError("Invalid preferences directory");
    const std::string old = name ? editor.song->title : preferences.directory(unsigned(control->offset));
    std::string text = old;
    if (scan == pages::key_backspace) {
        if (ctrl)
            text.clear();
        else if (!text.empty())
            text.pop_back();
    } else {
        // The limit is one below max: a field with max 27 takes 26 characters and refuses the
        // next.
        if (ch < 32 || ch > 255 || ctrl || text.size() >= std::size_t(control->max - 1)) return false;
        text.push_back(char(ch));
    }
    if (text == old) return true;
    if (name) {
        editor.song->title = text;
        // The name is held twice, as the title string and in header bytes 4 to 29. Clearing all 26
        // bytes first keeps the tail of a longer old name from showing behind a shorter one; a
        // full 26-character name has no terminating zero.
        std::fill(editor.song->header.begin() + 4, editor.song->header.begin() + 30, uint8_t(0));
        std::memcpy(editor.song->header.data() + 4, text.data(), std::min<std::size_t>(text.size(), 26));
        mark_and_mirror(editor);
    } else {
        preferences.directory(unsigned(control->offset), text);
    }
    return true;
}

// The order of the checks matters: an open entry box takes the key first, then Enter on a button,
// then moves of the focus, and last the keys of the control's own kind. The first value returned
// tells whether the key was used.
std::pair<bool, VariablesEditor::Action> VariablesEditor::key_packet(PatternEditor& editor, Preferences& preferences,
                                                                     VariablesState& state, unsigned packet,
                                                                     unsigned ch) {
    const VariableControl* found = find_variable_control(int(state.focus));
    if (!found) return {false, none};
    const VariableControl& control = *found;
    const unsigned scan = packet & 0xFF;
    const bool ctrl = packet & ctrl_bits, alt = packet & alt_bits;
    // While the box is open every key counts as used, so the focus cannot move away from the
    // control the number is meant for.
    if (state.entry_open) {
        if (scan == pages::key_esc) {
            state.entry_open = 0;
        } else if (scan == pages::key_enter) {
            // A number out of range is dropped, not clamped: with a range of 0 to 128, typing 200
            // closes the box and leaves the byte alone. Three digits at most keep std::stoul
            // within its range.
            if (all_digits(state.entry_text) && state.entry_text.size() <= 3) {
                const unsigned value = unsigned(std::stoul(state.entry_text));
                if (value >= unsigned(control.min) && value <= unsigned(control.max)) set(editor, control, value);
            }
            state.entry_open = 0;
        } else if (scan == pages::key_backspace) {
            if (ctrl)
                state.entry_text.clear();
            else if (!state.entry_text.empty())
                state.entry_text.pop_back();
        } else if (!ctrl && !alt && ch >= 32 && ch <= 255 && state.entry_text.size() <= 2) {
            // The length is tested before the append, so the text ends at three characters.
            // Non-digits are accepted here and rejected on Enter.
            state.entry_text.push_back(char(ch));
        }
        if (!state.entry_open) state.entry_text.clear();
        return {true, none};
    }
    if (control.kind == variable_button && scan == pages::key_enter) {
        // This button has no header bit to set; it leaves before set is reached.
        if (control.id == 31) return {true, save_preferences};
        set(editor, control, unsigned(control.max));
        return {true, control.id == 22 ? initialise_instruments : none};
    }
    // On a button, Left follows control.left, while Right and Tab follow control.right. On the
    // other kinds Tab follows control.left and back tab control.right, and a toggle's Right and
    // Left arrows go the same two ways.
    const int next = control.left, previous = control.right;
    // A scan code of 0 is a character without a key, so none of the focus moves apply to it. The
    // moves compare the whole packet, modifiers included: Up is 0x1C8, and with a Shift bit it is
    // 0x3C8 and does not match.
    if (scan == 0) {
        if (alt) return {false, none};
    } else if (packet == 0x1C8 && control.up >= 0) {
        return {move_focus(state, control.up), none};
    } else if (packet == 0x1D0 && control.down >= 0) {
        return {move_focus(state, control.down), none};
    }
    if (scan != 0) {
        if (control.kind == variable_button) {
            if (packet == 0x1CB || ch == back_tab) return {move_focus(state, next), none};
            if (packet == 0x1CD || packet == 0x10F) return {move_focus(state, previous), none};
            return {false, none};
        }
        if (packet == 0x10F && next >= 0) return {move_focus(state, next), none};
        if (ch == back_tab && previous >= 0) return {move_focus(state, previous), none};
        if (control.kind == variable_toggle && (packet == 0x1CD || packet == 0x1CB)) {
            const int target = packet == 0x1CD ? next : previous;
            // Without a neighbour the arrow falls through to the switch below, which reports it as
            // unused.
            if (target >= 0) return {move_focus(state, target), none};
        }
    }
    if (alt) return {false, none};
    switch (control.kind) {
    case variable_text_field: return {edit_text(editor, preferences, state, scan, ch, ctrl), none};
    case variable_toggle:
        if (!ctrl && ch == ' ') {
            toggle(editor, control);
            return {true, none};
        }
        return {false, none};
    case variable_thumb_bar:
    case variable_number_bar: return {bar_key(editor, state, control, packet, ch), none};
    default: return {false, none};
    }
}

InstrumentRecord initial_instrument() {
    InstrumentRecord r{};
    std::memcpy(r.data(), "VORI", 4);
    r[23] = 60;
    r[24] = 128;
    r[25] = 0xA0;
    r[61] = 0xFF;
    r[62] = 0xFF;
    r[63] = 0xFF;
    // 120 pairs from byte 64 to 303, ending just before the first envelope: the entry's own index,
    // then a sample number that initialise fills in.
    for (unsigned n = 0; n < 120; ++n) {
        r[64 + 2 * n] = uint8_t(n);
        r[65 + 2 * n] = 0;
    }
    // The three envelopes start 82 bytes apart; bytes 310 and 313 below lie in the first one.
    for (unsigned envelope : {304u, 386u, 468u}) {
        r[envelope + 1] = 2;
        r[envelope + 10] = 100;
    }
    r[310] = 64;
    r[313] = 64;
    return r;
}

// Replaces all instruments, whatever they held. Samples beyond the 99th get no instrument.
void VariablesEditor::initialise(PatternEditor& editor) {
    VlSong& song = *editor.song;
    song.instruments.assign(99, initial_instrument());
    const std::size_t samples = std::min<std::size_t>(song.samples.size(), 99);
    for (std::size_t i = 0; i < samples; ++i) {
        const SampleHeader& header = song.samples[i].header;
        // Without this flag the slot counts as having no sample, and its instrument stays the
        // plain template.
        if (!(header[18] & 1)) continue;
        InstrumentRecord& record = song.instruments[i];
        std::copy(header.begin() + 20, header.begin() + 46, record.begin() + 32);
        // Sample numbers count from 1, so the sample at index 0 is entered as 1 in all 120 pairs.
        for (unsigned n = 0; n < 120; ++n) record[65 + 2 * n] = uint8_t(i + 1);
    }
    mark_and_mirror(editor);
}

// An empty result means the mouse event was not used; none means it was used but leaves nothing to
// run.
std::optional<VariablesEditor::Action> variables_mouse(PageContext& context, int x, int y, bool dragging) {
    ui::State& view = context.view;
    if (view.page != ui::page_variables) return std::nullopt;
    if (x < 0 || y < 0 || x >= context.canvas.width || y >= context.canvas.height) return std::nullopt;
    VariablesEditor::Action action = VariablesEditor::none;
    // With the entry box open a press inside the canvas changes nothing, yet is still reported as
    // used.
    if (!view.variables.entry_open) {
        const VariableControl* hit = nullptr;
        if (!dragging) {
            for (const VariableControl& control : variable_controls) {
                // Buttons react 7 pixels inside their cells on every side: columns 2 to 4 cover x
                // 16 to 39, but a button there takes 23 to 32.
                const int i = control.kind == variable_button ? 7 : 0;
                if (x >= control.x1 * 8 + i && x < control.x2 * 8 + 8 - i && y >= control.y1 * 8 + i &&
                    y < control.y2 * 8 + 8 - i) {
                    hit = &control;
                    break;
                }
            }
        } else {
            // A drag goes to the bar that was pressed, wherever the pointer is now, so it may
            // leave the bar's cells.
            hit = find_variable_control(view.variables_drag);
        }
        if (!hit) return std::nullopt;
        const VariableControl& control = *hit;
        view.variables.focus = uint32_t(control.id);
        PatternEditor& editor = context.editor;
        switch (control.kind) {
        case variable_button:
            if (control.id == 31) {
                action = VariablesEditor::save_preferences;
            } else {
                VariablesEditor::set(editor, control, unsigned(control.max));
                if (control.id == 22) action = VariablesEditor::initialise_instruments;
            }
            break;
        case variable_toggle: toggle(editor, control); break;
        case variable_thumb_bar:
        case variable_number_bar: {
            view.variables_drag = control.id;
            // The minimum lies 4 pixels into the first cell.
            const int d = x - (control.x1 * 8 + 4);
            const unsigned min = unsigned(control.min), max = unsigned(control.max);
            unsigned value;
            if (d < 0) {
                value = min;
            } else if (control.kind == variable_thumb_bar) {
                // One pixel is one step, so a range of 0 to 128 is used up 128 pixels after the
                // start.
                value = min + std::min(unsigned(d), max - min);
            } else {
                // A number bar spreads its range over its width and rounds to the nearest value,
                // an exact half going down. With a width of 64 and a range of 0 to 255, d = 10
                // gives 2550 / 64 = 39 with 54 left over, so 40.
                const unsigned w = unsigned(control.x2 - control.x1) * 8;
                const unsigned product = std::min(unsigned(d), w) * (max - min);
                value = min + product / w + (product % w > w / 2 ? 1 : 0);
            }
            VariablesEditor::set(editor, control, value);
            break;
        }
        default: break;
        }
    }
    if (view.variables_drag >= 0) pages::call(context.host.capture_mouse);
    return action;
}

static void run_variables_action(PageContext& context, Preferences& preferences, VariablesEditor::Action action) {
    if (action == VariablesEditor::save_preferences) {
        try {
            std::array<uint8_t, Preferences::editor_size> editor_bytes{};
            // The editor's variables are read one byte at a time, starting at
            // editor_first_variable.
            for (std::size_t i = 0; i < editor_bytes.size(); ++i)
                editor_bytes[i] = uint8_t(context.editor.get(uint32_t(Preferences::editor_first_variable + i), 8));
            std::array<uint8_t, Preferences::palette_size> palette{};
            std::memcpy(palette.data(), context.canvas.palette.data(), palette.size());
            std::array<uint8_t, Preferences::envelope_size * Preferences::envelope_count> envelopes{};
            const auto& copies = context.view.instrument_state.envelope.copies;
            for (std::size_t e = 0; e < copies.size(); ++e)
                std::copy(copies[e].begin(), copies[e].end(), envelopes.begin() + std::ptrdiff_t(e * Preferences::envelope_size));
            InfoWindowLayout windows;
            // Capped at 5 before the loop below uses it as its bound.
            windows.count = std::min<uint32_t>(context.view.info_window_count, 5);
            for (uint32_t i = 0; i < windows.count; ++i) windows.windows[i] = context.view.info_windows[i];
            // The new preferences are built aside and replace the live ones only after the file
            // was written, so a failed save leaves those in memory as they were.
            const Preferences image = preferences_for_save(preferences, editor_bytes, palette, envelopes, windows);
            if (!context.host.preferences_path) throw CoreError("No configuration folder");
            save_preferences_file(context.host.preferences_path(), image);
            preferences = image;
            context.status = "Preferences saved to VL.CFG";
        } catch (const std::exception& error) {
            context.status = error.what();
            if (context.host.error_box) context.host.error_box(error.what(), "Save preferences failed");
        }
    } else if (action == VariablesEditor::initialise_instruments) {
        // Without a way to ask, the instruments are left alone.
        if (context.host.ask && context.host.ask("Initialise instruments?")) VariablesEditor::initialise(context.editor);
    }
}

// Also called with none for each key the page used, which leaves just the preview callback.
void variables_action(PageContext& context, Preferences& preferences, VariablesEditor::Action action) {
    pages::finally([&] { run_variables_action(context, preferences, action); },
                   [&] { pages::call(context.host.preview); });
}

bool variables_page_key(PageContext& context, Preferences& preferences, unsigned packet, unsigned ch) {
    VariablesState& state = context.view.variables;
    // A key release without a character is passed over.
    if ((packet & 0x100) || ch != 0) {
        const auto [handled, action] = VariablesEditor::key_packet(context.editor, preferences, state, packet, ch);
        if (handled) {
            variables_action(context, preferences, action);
            return true;
        }
    }
    // Second chance for a character that key_packet refused because of its modifiers: with Ctrl
    // and Alt held, as AltGr does on Windows, it is typed here with ctrl given as false.
    const VariableControl* control = find_variable_control(int(state.focus));
    if (ch >= 32 && ch <= 255 && control && control->kind == variable_text_field && !state.entry_open)
        return VariablesEditor::edit_text(context.editor, preferences, state, 0, ch, false);
    return false;
}

void open_variables_page(ui::State& view) {
    view.page = ui::page_variables;
    // Control 14 is the song name, so typing goes there at once.
    view.variables.focus = 14;
    view.variables.entry_open = 0;
    view.variables.entry_text.clear();
    // -1 stands for no bar being dragged.
    view.variables_drag = -1;
}

}  // namespace vl
