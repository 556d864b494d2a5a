/*
 * Drives the instrument pages from keys and typed characters, and auditions notes on playback
 * channels. A key goes first to InstrumentEditor; what it leaves is tried as an Alt command, then
 * as import, paging or an audition note. List commands ask through the hooks and change the song
 * through InstrumentOperations. Auditioned notes are queued in editor.previews, while
 * parts.audition remembers which key holds which note and channel, so a release must follow its
 * press to free them. Characters for text fields arrive separately through instrument_packet.
 */
#include "app/pages/instrument_page.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/config/config_text.hpp"
#include "app/pages/instrument_operations.hpp"
#include "browsers/instrument_directory.hpp"
#include "core/error.hpp"
#include "song/instrument_file.hpp"
#include "song/vl_song.hpp"
#include "ui/dialogs/editor_dialog.hpp"
#include "ui/dialogs/envelope_editor.hpp"
#include "ui/dialogs/instrument_editor.hpp"
#include "util/plain_file_name.hpp"

namespace vl {
namespace {

namespace fs = std::filesystem;
using Ops = InstrumentOperations;

constexpr unsigned key_space = 57, key_enter = 0x1C, key_pgup = 0xC9, key_pgdn = 0xD1;

// Holds only while the instrument pages stay consecutive in the enum.
bool instrument_pages(ui::Page p) { return p >= ui::page_instrument_general && p <= ui::page_instrument_pitch; }

// The inverse of leave_on, which adds the 2 back; any page outside the instrument pages counts as
// sub-page 0.
unsigned sub_page(const ui::State& view) { return instrument_pages(view.page) ? view.page - 2 : 0; }

// Characters for a text field, or for the list's name while it is edited,
// come through the character route, not with the key.
bool text_focus(const ui::State& view) {
    const InstrumentState& st = view.instrument_state;
    const InstrumentControl* control = InstrumentEditor::control(sub_page(view), st.focus);
    return (control && control->kind == 16) || (st.focus == 4 && st.name_editing);
}

// Stores the slot and sub-page that InstrumentEditor may have changed through its references. The
// remembered sub-page is the one show_instruments opens next time.
void leave_on(PageContext& c, unsigned index, unsigned sub) {
    c.view.instrument = index;
    c.memory.instrument_page_index = sub;
    c.view.page = ui::Page(sub + 2);
}

bool instrument_mode(const PatternEditor& editor) { return editor.song && (editor.song->header[44] & 4) != 0; }

// Only appends to the queue. The host's preview call is left to the callers: instrument_key makes
// it after its key handling, release makes it itself.
void queue(PatternEditor& editor, unsigned channel, std::array<uint8_t, 5> cell, bool flag_b) {
    PatternEditor::Preview p;
    p.channel = channel;
    p.cell = cell;
    p.flag_a = true;
    p.flag_b = flag_b;
    editor.previews.push_back(p);
}

// The envelope the page shows keeps its selected node inside its nodes.
void limit_selected_node(PageContext& c) {
    // Offsets of the node count in the record, one for each envelope, 82 bytes apart; pages other
    // than panning and pitch use the one at 305.
    const unsigned count_at = c.view.page == ui::page_instrument_panning ? 387
                              : c.view.page == ui::page_instrument_pitch ? 469
                                                                          : 305;
    const unsigned count = (*InstrumentEditor::header(c.editor, c.view.instrument))[count_at];
    uint32_t& selected = c.view.instrument_state.envelope.node;
    // With 5 nodes a selection of 7 becomes 4, and with none it becomes 0. Whatever count the
    // record holds, the index never passes 24.
    selected = std::min<uint32_t>(selected, count == 0 ? 0 : std::min(count - 1, 24u));
}

// The operation may leave a different record in the current slot, with fewer envelope nodes, so
// the selection is limited afterwards. If apply throws, neither the selection nor the status text
// changes.
void run(PageContext& c, InstrumentPageParts& parts, Ops::Operation op, unsigned value) {
    Ops::apply(c.editor, c.view.instrument, op, value);
    limit_selected_node(c);
    c.status = "Instrument operation complete.";
    (void)parts;
}

void stop(InstrumentPageParts& parts) { pages::call(parts.hooks.stop_audio); }

// Without a number hook this counts as a refusal. The value goes in as the prompt's starting
// number and is handed over by reference, so it may change even when the answer is no.
bool ask(InstrumentPageParts& parts, const char* prompt, unsigned& value, unsigned minimum, unsigned maximum) {
    return parts.hooks.number && parts.hooks.number(prompt, value, minimum, maximum);
}

// An instrument-number prompt, starting empty at 0 within 1..99. Enter on its
// number stops playback whether or not the number is taken; the answer, when
// accepted, comes back with playback stopped.
std::optional<unsigned> ask_instrument(PageContext& c, InstrumentPageParts& parts, const char* prompt) {
    if (!parts.hooks.dialog) return std::nullopt;
    EditorDialog dialog(c.editor, prompt, 0, 1, 99);
    const bool accepted = parts.hooks.dialog(dialog);
    // A number that was entered but refused stops playback here; an accepted one reaches the stop
    // below even if entered was not set.
    if (dialog.entered) stop(parts);
    if (!accepted) return std::nullopt;
    stop(parts);
    return dialog.value;
}

void save_instrument(PageContext& c, InstrumentPageParts& parts) {
    const unsigned i = c.view.instrument;
    const InstrumentEditor::Record& record = *InstrumentEditor::header(c.editor, i);
    std::string dos;
    // The file name sits in record bytes 4..15: at most 12 characters, ending early at a zero
    // byte.
    for (unsigned k = 4; k < 16 && record[k] != 0; ++k) dos += char(record[k]);
    if (dos.empty()) throw CoreError("Instrument not saved: no Filename");
    // The name comes from a loaded file: only a bare name may be joined to the folder.
    if (!plain_file_name(dos)) throw CoreError("Instrument not saved: invalid Filename");
    fs::path folder = parts.hooks.instrument_folder ? parts.hooks.instrument_folder() : fs::path();
    // With no folder hook, or an empty answer from it, the file goes to the current directory.
    if (folder.empty()) folder = fs::current_path();
    const fs::path target = folder / path_from_text(unicode_from_cp437(dos));
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as an
    // existing file and brings up the prompt.
    if (fs::exists(fs::symlink_status(target, error))) {
        unsigned answer = 1;
        if (!ask(parts, "Overwrite file?", answer, 1, 2)) return;
    }
    save_binary_file(target, InstrumentFile::save(*c.editor.song, i), true);
    // Done only after the write, so a save that throws leaves the directory entry as it was.
    InstrumentDirectory::invalidate(target.parent_path());
    c.status = "Vorlune Dirurez instrument saved.";
}

}  // namespace

// Turns a key into a note, finds it a channel and queues it. False means the key is no audition
// key; a repeat, or a note that already sounds, is used up without queuing anything. The host's
// preview call follows in instrument_key.
bool InstrumentAudition::press(PageContext& c, InstrumentPageParts& parts, unsigned scan) {
    const uint8_t* key = std::find(std::begin(audition_keys), std::end(audition_keys), uint8_t(scan));
    if (key == std::end(audition_keys)) return false;
    AuditionState& a = parts.audition;
    if (a.held_keys[scan] != 0) return true;  // a repeat of a held key
    const unsigned j = unsigned(key - std::begin(audition_keys));
    // The key's place in the table is the semitone above the octave's C: place 5 in octave 4 gives
    // 53. High results are held at 119, the last of the 120 notes, so several keys can share that
    // note.
    const unsigned note = std::min(j + 12 * std::min<unsigned>(c.editor.octave, 10), 119u);
    // Stored plus one, so that 0 can mean the key is up; the map stores its channels the same way.
    a.held_keys[scan] = note + 1;
    uint8_t* map = a.map();
    // Another key already holds this note. The key stays recorded as held, but no second note is
    // queued.
    if (map[note] != 0) return true;
    uint32_t s = std::min<uint32_t>(parts.play_channel, 63);
    // Multichannel playback moves on one channel with each new note and wraps from 63 to 0;
    // otherwise the start channel stays the same.
    if (c.memory.sample_multichannel) s = (s + 1) & 63;
    parts.play_channel = s;
    uint32_t d = s;
    while (d <= 63 && std::find(map, map + 128, uint8_t(d + 1)) != map + 128) ++d;
    if (d > 63) {
        // Every channel from the start is busy: the start channel is taken back.
        for (unsigned n = 0; n < 128; ++n) {
            if (map[n] != s + 1) continue;
            map[n] = 0;
            // Keys that held the displaced note are cleared as well, so releasing one later cannot
            // end a note that has since taken its place.
            for (uint32_t& held : a.held_keys)
                if (held == n + 1) held = 0;
        }
        a.held_keys[scan] = note + 1;
        d = s;
    }
    map[note] = uint8_t(d + 1);
    // The space bar replays this note.
    a.last_note = note;
    const bool flag_b = ((*InstrumentEditor::header(c.editor, c.view.instrument))[25] & 0x80) != 0;
    queue(c.editor, d, {uint8_t(note), uint8_t(c.view.instrument + 1), 255, 0, 0}, flag_b);
    return true;
}

// Ends what a press or the space bar started. The key's records are cleared before anything else
// is decided, so the key can be pressed again even when there is nothing left to queue.
void InstrumentAudition::release(PageContext& c, InstrumentPageParts& parts, unsigned scan) {
    AuditionState& a = parts.audition;
    // Keeps the index into held_keys within one byte.
    scan &= 0xFF;
    unsigned channel = 0, note = 0;
    bool space = false;
    if (scan == key_space) {
        if (a.space_channel == 0) return;
        channel = a.space_channel - 1;
        a.space_channel = 0;
        note = 255;
        space = true;
    } else {
        const uint32_t held = a.held_keys[scan];
        if (held == 0) return;
        a.held_keys[scan] = 0;
        uint8_t* map = a.map();
        const unsigned n = (held - 1) & 0x7F;
        // When two keys share a note, the first release ends it and clears the map entry; the
        // second finds 0 here and queues nothing.
        if (map[n] == 0) return;
        channel = map[n] - 1u;
        map[n] = 0;
        note = instrument_mode(c.editor) ? 255 : 254;
    }
    // With no voices there is nothing to end, so only the bookkeeping above has been done.
    if (!parts.hooks.has_voices || !parts.hooks.has_voices()) return;
    queue(c.editor, channel, {uint8_t(note), 0, 255, 0, 0}, space);
    pages::call(c.host.preview);
}

bool instrument_key(PageContext& c, InstrumentPageParts& parts, unsigned scan, unsigned ch, bool ctrl, bool alt,
                    bool shift) {
    PatternEditor& editor = c.editor;
    ui::State& view = c.view;
    bool used = false;
    // The returns inside the first lambda leave only that lambda, so none of the branches has to
    // call the host's preview; the second lambda does it for all of them.
    pages::finally(
        [&] {
            const bool text = text_focus(view);
            unsigned index = view.instrument, sub = sub_page(view);
            // Entries from this position on were added by the editor during this key and are moved
            // to the page's playback channel; those queued earlier keep theirs.
            const std::size_t queued = editor.previews.size();
            used = InstrumentEditor::key(editor, index, sub, view.instrument_state, scan, text ? 0 : ch, ctrl, alt,
                                         shift);
            for (std::size_t k = queued; k < editor.previews.size(); ++k) editor.previews[k].channel = parts.play_channel;
            // This value holds the slot counted from 1, the form show_instruments reads back.
            if (index != view.instrument) editor.set(2509, (index + 1) & 0xFF, 8);
            // Written back before the used test, so a changed slot or sub-page is kept even when
            // the key goes on to the branches below.
            leave_on(c, index, sub);
            if (used) return;
            // Tested before Shift, so Alt with Shift still reaches the list commands, and an Alt
            // key never falls through to play a note.
            if (alt) {
                used = instrument_list_command(c, parts, scan);
                return;
            }
            if (shift) return;
            if (scan == key_enter && !ctrl) {
                if (parts.hooks.import_instrument) parts.hooks.import_instrument(false);
                used = true;
                return;
            }
            if (scan == key_pgup || scan == key_pgdn) {
                const unsigned i = view.instrument;
                // Paging stops at the ends instead of wrapping: slot 0 stays 0 and slot 98 stays
                // 98.
                view.instrument = scan == key_pgup ? (i == 0 ? 0 : i - 1) : std::min(i + 1, 98u);
                editor.set(2509, view.instrument + 1, 8);
                used = true;
                return;
            }
            // While a text field has the focus, letters must not sound notes; the characters
            // themselves reach the field through instrument_packet.
            if (ctrl || text) return;
            if (scan == key_space) {
                AuditionState& a = parts.audition;
                // A channel recorded here means space is still down, so key repeats queue nothing
                // until release sets it back to 0.
                if (a.space_channel == 0) {
                    const unsigned channel = std::min<uint32_t>(parts.play_channel, 63);
                    a.space_channel = channel + 1;
                    queue(editor, channel, {uint8_t(a.last_note), uint8_t(view.instrument + 1), 255, 0, 0}, true);
                }
                used = true;
                return;
            }
            used = InstrumentAudition::press(c, parts, scan);
        },
        [&] { pages::call(c.host.preview); });
    return used;
}

// True means the key belongs to a command, even when its prompt was cancelled or the command had
// nothing to do; only an unknown key gives false.
bool instrument_list_command(PageContext& c, InstrumentPageParts& parts, unsigned scan) {
    ui::State& view = c.view;
    struct Prompted {
        unsigned scan;
        const char* prompt;
        Ops::Operation op;
    };
    static constexpr Prompted prompted[] = {
        {0x1F, "Swap instrument with", Ops::swap},
        {0x2D, "Exchange instrument with", Ops::exchange},
        {0x13, "Replace instrument with", Ops::replace},
        {0x19, "Copy instrument from", Ops::copy},
    };
    for (const Prompted& p : prompted) {
        if (p.scan != scan) continue;
        // The prompt counts instruments from 1 and the operations from 0, so an answer of 12 is
        // passed on as 11.
        if (const std::optional<unsigned> v = ask_instrument(c, parts, p.prompt)) run(c, parts, p.op, *v - 1);
        return true;
    }
    switch (scan) {
    case 0x31:
        c.memory.sample_multichannel = !c.memory.sample_multichannel;
        c.status = c.memory.sample_multichannel ? "Multichannel playback on." : "Multichannel playback off.";
        return true;
    case 0x33:
    case 0x34:
        // The channel stays within 0..63 and does not wrap; the status line shows it counted from
        // 1.
        parts.play_channel = scan == 0x33 ? (parts.play_channel == 0 ? 0 : parts.play_channel - 1)
                                          : std::min<uint32_t>(parts.play_channel + 1, 63);
        c.status = "Using channel " + std::to_string(parts.play_channel + 1) + " for playback.";
        return true;
    case 0x16: run(c, parts, Ops::claim_notes, 0); return true;
    case 0x20: {
        unsigned answer = 1;
        if (ask(parts, "Delete instrument?", answer, 1, 2)) {
            // Playback stops only once the question is accepted, and before the record and its
            // samples are blanked.
            stop(parts);
            run(c, parts, Ops::delete_instrument, 0);
        }
        return true;
    }
    case 0x24: {
        unsigned p = c.memory.instrument_amplification;
        const bool accepted = ask(parts, "Scale all instrument global volumes (%)", p, 0, 200);
        // Kept even when the prompt is refused, so the next one starts from the last number given.
        c.memory.instrument_amplification = p;
        if (accepted) run(c, parts, Ops::scale_volumes, p);
        return true;
    }
    case 0xD2:
    case 0xD3:
        // Slots open and close only while the list has the focus; elsewhere the key is used up
        // without effect.
        if (view.instrument_state.focus != 4) return true;
        // Inserting at the last slot would do nothing, so it returns before playback is stopped.
        if (scan == 0xD2 && view.instrument == 98) return true;
        stop(parts);
        run(c, parts, scan == 0xD2 ? Ops::insert : Ops::remove, 0);
        return true;
    case 0x18: save_instrument(c, parts); return true;
    default: return false;
    }
}

// Takes the characters that instrument_key holds back from text fields. False passes the packet
// on, which happens on other pages, for characters outside 0x20..0xFF, while an entry is open, and
// when no text field has the focus.
bool instrument_packet(PageContext& c, uint32_t packet, uint32_t character) {
    ui::State& view = c.view;
    if (!instrument_pages(view.page)) return false;
    InstrumentState& st = view.instrument_state;
    unsigned index = view.instrument, sub = sub_page(view);
    if ((packet & 0xFF) != 0 && st.focus != 4 && st.focus != 10) {
        // The slot and sub-page are local copies and are stored only if the editor used the
        // packet.
        const bool used = InstrumentEditor::key_packet(c.editor, index, sub, st, packet, character);
        if (used) leave_on(c, index, sub);
        if (used) return true;
    }
    if (character < 0x20 || character > 0xFF || st.entry_open) return false;
    const InstrumentControl* control = InstrumentEditor::control(sub, st.focus);
    if (control && control->kind == 16) {
        // The flag tells the two text fields apart: offset 4 is the file name that save_instrument
        // reads, any other offset the name.
        InstrumentEditor::text(c.editor, index, control->offset == 4, st.text_cursor, 0, character);
        return true;
    }
    if (st.focus == 4 && st.name_editing) {
        InstrumentEditor::text(c.editor, index, false, st.text_cursor, 0, character);
        return true;
    }
    return false;
}

void show_instruments(PageContext& c) {
    PatternEditor& editor = c.editor;
    // From the sample list the number is the sample it shows, which the
    // pattern page's instrument number may have left behind.
    const bool from_samples = c.view.page == ui::page_samples;
    unsigned n = from_samples ? c.view.sample + 1 : editor.get(2509, 8);
    // A stored number of 0 opens instrument 1, and anything above 99 opens 99.
    n = std::clamp(n, 1u, 99u);
    if (from_samples && instrument_mode(editor)) {
        const auto& list = editor.song->instruments;
        // Looks for the first instrument whose note map names the sample: if instruments 3 and 5
        // both play sample 7, 3 opens. If none does, n stays as it is and the instrument with the
        // sample's own number opens.
        for (std::size_t k = 0; k < list.size(); ++k) {
            bool plays = false;
            for (unsigned e = 0; e < 120 && !plays; ++e) plays = list[k][65 + 2 * e] == n;
            if (plays) {
                n = unsigned(k + 1);
                break;
            }
        }
    }
    editor.set(2509, n, 8);
    c.view.instrument = n - 1;
    c.view.instrument_state.key_sample = n;
    // Returns to the sub-page last stored by leave_on.
    c.view.page = ui::Page(c.memory.instrument_page_index + 2);
}

}  // namespace vl
