/*
 * Runs the engine's tick code on an emulated machine and plays the host's part for it. The
 * constructor installs the engine's tables and voices, writes the song and start variables, and
 * then binds the host hooks. After that each tick() makes one call into the engine, which calls
 * back into the hooks for patterns, tempo, MIDI and stopping. The hooks answer through the
 * machine's registers and memory and leave their records in the rig's public members.
 * record_commands() and stub_missing_commands() replace bindings, so they belong between
 * construction and the first tick they should affect.
 */
#include "engine_rig.hpp"

#include <algorithm>
#include <stdexcept>

#include "engine/effects.hpp"
#include "engine/engine_start.hpp"

namespace vl::test {

using namespace vl::audio;

// Builds an 8-byte header followed by the row bytes; header bytes 4 to 7 stay 0. Length and row
// count are stored in 16 bits each, so both must stay below 65536.
VlPattern raw_pattern(uint32_t rows, const std::vector<uint8_t>& row_bytes) {
    VlPattern p;
    p.rows = rows;
    // Sized once and filled in place: appending to an 8-byte vector made the
    // compiler see a copy past its end that cannot happen.
    p.packed.assign(8 + row_bytes.size(), 0);
    // Low byte first: 300 bytes of row data (0x012C) are stored as 0x2C, 0x01.
    p.packed[0] = static_cast<uint8_t>(row_bytes.size());
    p.packed[1] = static_cast<uint8_t>(row_bytes.size() >> 8);
    p.packed[2] = static_cast<uint8_t>(rows);
    p.packed[3] = static_cast<uint8_t>(rows >> 8);
    std::copy(row_bytes.begin(), row_bytes.end(), p.packed.begin() + 8);
    return p;
}

// The song comes back mutable so that a test can still change header bytes before handing it to a
// rig.
std::shared_ptr<VlSong> make_song(std::vector<VlPattern> patterns, std::vector<uint8_t> orders) {
    auto song = std::make_shared<VlSong>();
    song->header[0] = 'V';
    song->header[1] = 'O';
    song->header[2] = 'R';
    song->header[3] = 'M';
    song->header[48] = 128;  // global volume
    song->header[49] = 48;   // mix volume
    song->header[50] = 6;    // speed
    song->header[51] = 125;  // tempo
    song->header[52] = 128;  // pan separation
    // One byte per channel in two tables, pan from 64 and volume from 128; 32 is the middle of the
    // 0..64 pan range.
    for (int c = 0; c < 64; ++c) {
        song->header[64 + c] = 32;
        song->header[128 + c] = 64;
    }
    song->patterns = std::move(patterns);
    song->orders = std::move(orders);
    return song;
}

EngineRig::EngineRig(std::shared_ptr<const VlSong> s, RigStart start, std::function<uint32_t()> editor)
    : song(std::move(s)), editor_pattern(std::move(editor)) {
    // Checked before the body dereferences the song.
    if (!song) throw std::invalid_argument("EngineRig needs a song");
    core.cs = music_segment;
    core.ds = music_segment;
    core.es = song_segment_default;
    core.ss = 0x7000;
    core.sp = 0xFF00;
    install_tick_tables(core, music_segment);
    install_voices(core, music_segment);
    write_song_segment(core, *song);
    const unsigned play_mode = start.mode == RigMode::song ? 2 : start.mode == RigMode::pattern ? 1 : 0;
    write_start_variables(core, *song,
                          EngineStart{play_mode, start.order, start.pattern, start.row, !start.loop});
    // Must follow the installs: they already bind MIDITranslate, and the hook has to replace that
    // binding. The hooks capture this, so a rig must stay at its address while its core is in use.
    bind_hooks();
}

void EngineRig::bind_hooks() {
    const auto at = [](uint16_t offset) { return FarAddress(music_segment, offset); };
    core.bind(at(ro::play_note), Routine(&play_note), 0);
    core.bind(at(ro::play_sample), Routine(&play_sample), 0);
    core.bind(at(ro::reget_loop_information), Routine(&reget_loop_information), 0);
    core.bind(at(ro::tempo_hook), Routine([this](Core& c) {
        // A tempo outside 32..255 aborts the tick and is not recorded.
        if (c.bx < 32 || c.bx > 255) throw CoreError("Invalid song tempo");
        tempos.push_back(c.bx);
    }), 0);
    core.bind(at(ro::midi_byte_hook), Routine([this](Core& c) { midi_bytes.push_back(c.al); }), 0);
    core.bind(at(effect_symbol("MIDITranslate")), Routine([this](Core&) { ++midi_translate_calls; }), 0);
    core.bind(at(ro::midi_update_hook), Routine([this](Core&) { ++midi_update_calls; }), 0);
    core.bind(at(tick_symbol("Music_GetPattern")), Routine([this](Core& c) {
        const uint32_t index = c.ax;
        if (index >= song->patterns.size()) throw CoreError("Playback references missing pattern");
        const VlPattern& p = song->patterns[index];
        // Copies only when the pattern or its revision differs from the last copy. The initial
        // member values match no real pattern, so the first request copies. fetched_patterns
        // therefore counts copies and not calls: orders 0, 0, 1 log 0, 1.
        if (playback_index_ != index || playback_revision_ != p.revision) {
            for (std::size_t k = 0; k < p.packed.size() && k < 0x10000; ++k)
                c.write(8, pattern_data_segment, static_cast<uint32_t>(k), p.packed[k]);
            playback_index_ = index;
            playback_revision_ = p.revision;
            fetched_patterns.push_back(index);
        }
        // The engine receives the packed pattern as a pointer in ds:si, also when the copy was
        // skipped.
        c.ds = pattern_data_segment;
        c.si = 0;
    }), 0);
    core.bind(at(tick_symbol("PE_GetCurrentPattern")), Routine([this](Core& c) {
        if (!editor_pattern) {
            // Without an editor the answer is 0xFFFF in ax, and bx and ds keep their values.
            c.ax = 0xFFFF;
            return;
        }
        const uint32_t index = editor_pattern();
        if (index >= song->patterns.size()) throw CoreError("Editor pattern missing");
        c.ax = static_cast<uint16_t>(index);
        c.bx = static_cast<uint16_t>(song->patterns[index].rows);
        c.ds = editor_cells_segment;
    }), 0);
    core.bind(at(tick_symbol("Network_UpdatePatternIfIdle")), Routine([](Core&) {}), 0);
    core.bind(at(tick_symbol("Music_Stop")), Routine([this](Core& c) {
        ended = true;
        ++stop_calls;
        // Stopping clears the play mode and the first word of each voice and channel record,
        // leaving the rest of the records readable for the test.
        c.write(16, music_segment, mv::play_mode, 0);
        for (unsigned v = 0; v < vr::count; ++v) c.write(16, music_segment, vr::record(v), 0);
        for (unsigned ch = 0; ch < hc::count; ++ch) c.write(16, music_segment, hc::record(ch), 0);
    }), 0);
}

void EngineRig::record_commands() {
    for (const RoutineName& r : tick_routines) {
        // The command routines occupy this offset range; other tick routines keep their real code.
        if (r.offset < 0x9000 || r.offset > 0x9310) continue;
        const std::string name(r.name);
        core.bind(FarAddress(music_segment, r.offset), Routine([this, name](Core& c) {
            // The channel number is recovered from the record address in di: base + 2 * size gives
            // 2, logged for example as "InitCommandZ 2".
            events.push_back(name + " " + std::to_string((c.di - hc::base) / hc::size));
        }), 0);
    }
    // The sample and instrument passes become empty, so they neither log events nor touch the
    // records.
    core.bind(FarAddress(music_segment, ro::update_samples), Routine([](Core&) {}), 0);
    core.bind(FarAddress(music_segment, ro::update_instruments), Routine([](Core&) {}), 0);
}

unsigned EngineRig::stub_missing_commands() {
    unsigned n = 0;
    for (const auto& label : effect_labels) {
        // Internal labels from 0xB000 up are not command entries, and labels with a definition
        // keep it.
        if (label.offset >= 0xB000 || effect_label_defined(label.offset)) continue;
        if (label.offset == effect_symbol("MIDITranslate")) continue;  // the host's hook
        core.bind(FarAddress(music_segment, label.offset), Routine([](Core&) {}), 0);
        ++n;
    }
    return n;
}

void EngineRig::tick() {
    // Cells are copied afresh on each tick, so edits made between ticks are seen. An index past
    // the patterns is skipped here; the PE_GetCurrentPattern hook throws for it if the engine
    // asks.
    if (editor_pattern) {
        const uint32_t index = editor_pattern();
        if (index < song->patterns.size()) {
            const VlPattern& p = song->patterns[index];
            for (std::size_t k = 0; k < p.cells.size(); ++k)
                for (unsigned b = 0; b < 5; ++b)
                    core.write(8, editor_cells_segment, static_cast<uint32_t>(k * 5 + b), p.cells[k][b]);
        }
    }
    // Each tick starts with a full budget, so what earlier ticks used does not count against it.
    core.reset_budget(1'000'000);
    core.call_near(ro::update_music);
}

}  // namespace vl::test
