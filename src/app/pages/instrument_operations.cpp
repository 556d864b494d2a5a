/*
 * Edits whole instrument slots and keeps the numbers in the pattern cells in step with them. Slots
 * count from 0 here while byte 1 of a cell counts from 1, so slot a is named by a + 1. In
 * instrument mode that byte is an instrument number, otherwise a sample number, which is why most
 * renumbering depends on the mode. Each call checks its arguments, changes records, cells or
 * samples in one switch, then mirrors the samples and marks the song modified.
 */
#include "app/pages/instrument_operations.hpp"

#include <algorithm>
#include <vector>

#include "app/pages/sample_operations.hpp"
#include "core/error.hpp"
#include "ui/dialogs/instrument_editor.hpp"

namespace vl {
namespace {

using Cell = std::array<uint8_t, 5>;

bool instrument_mode(const VlSong& song) { return (song.header[44] & 4) != 0; }

void cells(PatternEditor& editor, const std::function<void(Cell&)>& f) {
    editor.flush();
    editor.transform_notes(f);
}

// Slot 99 holds nothing: its record is blank and no cell names it.
bool last_slot_free(PatternEditor& editor) {
    // A list shorter than 99 has no record in the last slot, so only the cells can still make it
    // occupied. In sample mode a cell's 99 means a sample and does not count.
    const auto& list = editor.song->instruments;
    if (list.size() >= 99 && list[98] != empty_instrument()) return false;
    if (!instrument_mode(*editor.song)) return true;
    editor.flush();
    for (const auto& pattern : editor.song->patterns)
        for (const auto& c : pattern.cells)
            if (c[1] == 99) return false;
    return true;
}

// The samples a delete may blank: those no other instrument's note map plays
// (in sample mode, those no cell names).
std::vector<bool> samples_used_elsewhere(PatternEditor& editor, unsigned a) {
    // Cell and map bytes index this directly, so 256 entries cover every possible value.
    std::vector<bool> used(256, false);
    const VlSong& song = *editor.song;
    if (instrument_mode(song)) {
        for (std::size_t k = 0; k < song.instruments.size(); ++k) {
            if (k == a) continue;
            // A record's note map is 120 byte pairs from offset 64: the note at 64 + 2n, the
            // sample at 65 + 2n.
            for (unsigned n = 0; n < 120; ++n) used[song.instruments[k][65 + 2 * n]] = true;
        }
    } else {
        editor.flush();
        for (const auto& pattern : song.patterns)
            for (const auto& c : pattern.cells) used[c[1]] = true;
    }
    used[0] = true;
    return used;
}

}  // namespace

std::array<uint8_t, 554> empty_instrument() { return default_instrument_record(); }

void InstrumentOperations::apply(PatternEditor& editor, unsigned a, Operation op, unsigned value) {
    if (a > 98) throw CoreError("Instrument slot out of range");
    // Relies on the enum order: swap, exchange, replace and copy are 0..3 and take a zero-based
    // slot as their value.
    if (op <= copy && value > 98) throw CoreError("Instrument number must be 1..99");
    if (op == scale_volumes && value > 200) throw CoreError("Instrument amplification must be 0..200 percent");
    VlSong& song = *editor.song;
    auto& list = song.instruments;
    const unsigned b = value;
    const bool by_instrument = instrument_mode(song);

    switch (op) {
    case swap:
    case exchange:
    case replace:
    case copy:
        // Returns before the mirror and the modified flag, so naming the same slot leaves the song
        // untouched.
        if (b == a) return;
        if (op == replace) {
            if (!by_instrument) return;
            // Records stay put; only cells move. With a = 4 and b = 9, a cell holding 5 becomes
            // 10.
            cells(editor, [a, b](Cell& c) {
                if (c[1] == a + 1) c[1] = uint8_t(b + 1);
            });
        } else if (op == copy) {
            const InstrumentEditor::Record source = *InstrumentEditor::header(editor, b);
            InstrumentEditor::commit(editor, a, source);
        } else {
            // The list may be short, so it grows just far enough for the higher slot: slots 2 and
            // 7 need 8 records.
            if (list.size() < std::max(a, b) + 1u) list.resize(std::max(a, b) + 1u, empty_instrument());
            std::swap(list[a], list[b]);
            // Renumbering lets each cell follow its record to the new slot. Exchange skips this,
            // so cells keep their number and get the other record. The else keeps a cell that has
            // just changed from being changed back.
            if (op == swap && by_instrument)
                cells(editor, [a, b](Cell& c) {
                    if (c[1] == a + 1)
                        c[1] = uint8_t(b + 1);
                    else if (c[1] == b + 1)
                        c[1] = uint8_t(a + 1);
                });
        }
        break;
    case insert:
    case remove:
        if (op == insert) {
            if (a == 98) return;
            // Nothing falls off the end: slot 99 must hold nothing first.
            if (!last_slot_free(editor)) throw CoreError("Instrument 99 must be empty before inserting a slot");
        }
        // With all 99 records present, begin() + a is valid for every slot, and each branch below
        // drops one record and adds one, so the length stays 99.
        list.resize(99, empty_instrument());
        if (op == insert) {
            list.pop_back();
            list.insert(list.begin() + a, empty_instrument());
        } else {
            list.erase(list.begin() + a);
            list.push_back(empty_instrument());
        }
        if (by_instrument)
            cells(editor, [a, op](Cell& c) {
                // The old number is read once, so no cell moves twice. Inserting at a = 4 turns 5
                // into 6 and 98 into 99; removing there turns 5 into 0 and 6 into 5.
                const unsigned n = c[1];
                if (op == insert && n >= a + 1 && n <= 98) c[1] = uint8_t(n + 1);
                // A cell of the removed instrument names none rather than its neighbour.
                if (op == remove && n == a + 1) c[1] = 0;
                if (op == remove && n > a + 1) c[1] = uint8_t(n - 1);
            });
        break;
    case delete_instrument: {
        if (a < list.size()) {
            const std::vector<bool> elsewhere = samples_used_elsewhere(editor, a);
            const InstrumentEditor::Record record = list[a];
            for (unsigned n = 0; n < 120; ++n) {
                const unsigned s = record[65 + 2 * n];
                // A map entry can be 0 or name a sample beyond the song's list; neither has
                // anything to blank.
                if (s == 0 || s > song.samples.size() || elsewhere[s]) continue;
                VlSample blank;
                blank.header = default_sample_header();
                song.samples[s - 1] = std::move(blank);
                ++song.frame_edits;
            }
        }
        InstrumentEditor::commit(editor, a, empty_instrument());
        break;
    }
    case claim_notes: {
        const InstrumentEditor::Record record = *InstrumentEditor::header(editor, a);
        // Matches a cell's note and number against the map's pairs and stores the pair's index as
        // the note. If pair 60 is note 72 with sample 5 and a is 2, a cell of note 72, number 5
        // becomes note 60, number 3. The first matching pair wins.
        cells(editor, [a, &record](Cell& c) {
            if (c[0] > 252 || c[1] == 0) return;
            for (unsigned k = 0; k < 120; ++k)
                if (record[64 + 2 * k] == c[0] && record[65 + 2 * k] == c[1]) {
                    c[0] = uint8_t(k);
                    c[1] = uint8_t(a + 1);
                    return;
                }
        });
        break;
    }
    case scale_volumes:
        list.resize(99, empty_instrument());
        for (auto& r : list) {
            const unsigned g = r[24];
            // Caps the volume at 128, since 12800 / 100 is already 128: 100 at 150 percent gives
            // 128, 64 at 50 percent gives 32. Fractions are dropped.
            r[24] = uint8_t(g * value > 12799 ? 128 : g * value / 100);
        }
        break;
    default: break;
    }
    SampleOperations::mirror(editor);
    editor.modified = true;
}

}  // namespace vl
