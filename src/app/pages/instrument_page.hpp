#pragma once
// The instrument list pages (F4, pages 2..5) around vl::InstrumentEditor: the
// shell's own keys (the browser, instrument steps, note audition from the
// computer keyboard, the Alt commands), the audition's releases and the
// switch to the pages. Portable: the window supplies the prompts, the audio
// stop and the host's voices.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/pages/audition.hpp"
#include "app/pages/page_context.hpp"

namespace vl {

class EditorDialog;

struct InstrumentPageHooks {
    // The modal number prompt: true when accepted, `value` then the answer.
    std::function<bool(const std::string& prompt, unsigned& value, unsigned minimum, unsigned maximum)> number;
    // Runs a prompt the page built (the instrument-number prompts, whose
    // Enter matters even when the number is refused); true when accepted.
    std::function<bool(EditorDialog& dialog)> dialog;
    std::function<void()> stop_audio;    // playback stopped, auditions forgotten
    std::function<bool()> has_voices;    // any voice of the host sounds
    std::function<void(bool library)> import_instrument;  // the Load Instrument (or Library) page
    // The instrument folder the shell keeps (the browser's, the remembered
    // one at start-up), where Alt+O saves; empty or none: the current folder.
    std::function<std::filesystem::path()> instrument_folder;
};

// What the pages share with the sample list's audition.
struct InstrumentPageParts {
    AuditionState& audition;
    uint32_t& play_channel;  // the channel of the last audition, 0..63
    InstrumentPageHooks hooks;
};

// The note keys of the audition, in note order from note 0 of the octave.
inline constexpr uint8_t audition_keys[29] = {44, 31, 45, 32, 46, 47, 34, 48, 35, 49, 36, 50, 16, 3, 17,
                                              4,  18, 19, 6,  20, 7,  21, 8,  22, 23, 10, 24, 11, 25};

class InstrumentAudition {
public:
    // A note key pressed on the instrument pages: queues its note on a free
    // channel (once while held). False when `scan` is no note key.
    static bool press(PageContext& c, InstrumentPageParts& parts, unsigned scan);
    // A key-up on any page: the Space note or the key's held note let go.
    static void release(PageContext& c, InstrumentPageParts& parts, unsigned scan);
};

// One key of pages 2..5; true when used. Ends with the host playing what was queued.
bool instrument_key(PageContext& c, InstrumentPageParts& parts, unsigned scan, unsigned ch, bool ctrl, bool alt,
                    bool shift);
// The Alt commands of the pages; true when `scan` is one of them.
bool instrument_list_command(PageContext& c, InstrumentPageParts& parts, unsigned scan);
// Key packets of pages 2..5 to the focused control (neither the list nor the
// keyboard table or envelope), and printable characters to the text fields;
// true when one took the packet.
bool instrument_packet(PageContext& c, uint32_t packet, uint32_t character);
// To the instrument pages, on the instrument the current number names (from
// the sample list in instrument mode: the first instrument playing that sample).
void show_instruments(PageContext& c);

}  // namespace vl
