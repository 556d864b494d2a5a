/*
 * Replaces one instrument of the edited song along with its samples. The work is done on a copy of
 * the sample list: slots that only the old instrument used are emptied, the file's samples go into
 * free slots, and the note map is rewritten through the table of placements. The copy moves into
 * the song only after the checks here have passed, and the record is committed after that, when
 * its sample numbers already point at the new samples.
 */
#include "browsers/instrument_install.hpp"

#include <array>

#include "core/error.hpp"
#include "ui/dialogs/instrument_editor.hpp"

namespace vl {

namespace {

constexpr std::size_t note_map = 65;  // sample byte of note k at 65 + 2k
constexpr std::size_t notes = 120;

bool holds_data(const VlSample& s) { return (s.header[18] & 1) != 0; }

// Marks (or unmarks) every sample number a note map names.
void mark_map(const InstrumentRecord& record, std::array<bool, 100>& marked, bool value) {
    for (std::size_t k = 0; k < notes; ++k) {
        const uint8_t number = record[note_map + 2 * k];
        if (number > 99) throw CoreError("Invalid existing instrument map");
        if (number) marked[number] = value;
    }
}

}  // namespace

void install_instrument(const InstrumentFile& file, PatternEditor& editor, unsigned slot) {
    if (slot > 98) throw CoreError("Instrument slot out of range");
    VlSong& song = *editor.song;

    std::size_t used = 0;
    for (const VlSample& s : song.samples) used += holds_data(s);
    // Counted before anything is freed, so the samples of the instrument being replaced still take
    // up room here. The check also keeps the file's sample count within the 99 usable entries of
    // map.
    if (used > 99 || 99 - used < file.samples.size()) throw CoreError("Not enough free sample slots");

    std::vector<VlSample> samples = song.samples;

    // Free what only the replaced instrument used.
    std::array<bool, 100> marked{};
    const InstrumentRecord replaced = *InstrumentEditor::header(editor, slot);
    mark_map(replaced, marked, true);
    // Unmarking comes second so that shared samples survive: if the old instrument names 3 and 5
    // and another one names 5, only 3 is emptied.
    for (std::size_t i = 0; i < song.instruments.size(); ++i)
        if (i != slot) mark_map(song.instruments[i], marked, false);
    for (std::size_t i = 0; i < samples.size() && i < 99; ++i) {
        if (!marked[i + 1]) continue;
        VlSample& s = samples[i];
        if (!s.pcm.empty()) ++s.revision;
        s.pcm.clear();
        s.header[18] &= 0xFE;
        std::fill(s.header.begin() + 20, s.header.end(), 0);
    }

    // The lowest free slots, in the file's order.
    std::array<uint32_t, 100> map{};
    // With data in slots 1 and 3, a file of two samples gets map[1] = 2 and map[2] = 4.
    std::size_t next = 0;
    for (std::size_t j = 1; j <= file.samples.size(); ++j) {
        std::size_t i = next;
        while (i < samples.size() && holds_data(samples[i])) ++i;
        if (i > 98) throw CoreError("Not enough free sample slots");
        map[j] = uint32_t(i + 1);
        next = i + 1;
    }

    InstrumentRecord record = file.instrument;
    for (std::size_t k = 0; k < notes; ++k) {
        uint8_t& number = record[note_map + 2 * k];
        if (number > file.samples.size()) throw CoreError("Invalid VLI note map");
        // map[0] is 0, so a note without a sample stays without one.
        number = uint8_t(map[number]);
    }

    // Placements rise with j, so the last one is the highest and a single resize covers them all.
    if (!file.samples.empty() && map[file.samples.size()] > samples.size())
        samples.resize(map[file.samples.size()], VlSample{default_sample_header(), false, {}, 0});
    for (std::size_t j = 1; j <= file.samples.size(); ++j) {
        VlSample& target = samples[map[j] - 1];
        const VlSample& source = file.samples[j - 1];
        // Continues the slot's own count; the source's revision is not taken over.
        const uint64_t revision = target.revision + (target.pcm.empty() ? 0 : 1);
        target.header = source.header;
        target.sixteen_bit = source.sixteen_bit;
        target.pcm = source.pcm;
        target.revision = revision;
        std::fill(target.header.begin() + 72, target.header.begin() + 76, 0);
        // Conversion flags 1 and no default pan: the word 1 at byte 46.
        target.header[46] = 1;
        target.header[47] = 0;
    }

    song.samples = std::move(samples);
    ++song.frame_edits;
    InstrumentEditor::commit(editor, slot, record);
    editor.modified = true;
}

}  // namespace vl
