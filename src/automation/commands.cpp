/*
 * Checks automation requests against the open document, carries them out through the editor and
 * answers with a status or a result. The commands call session.observe first, so the revision they
 * compare or return takes in the editor's state at that moment; those that edit observe again
 * afterwards. A batch of cell edits is checked in full before the first write. Playback is not
 * started here: a play command leaves a request in the editor's queue, and a stop command empties
 * that queue.
 */
#include "automation/commands.hpp"

#include <exception>
#include <memory>
#include <set>
#include <utility>

#include "editor/editor_data.hpp"
#include "editor/pattern_editor.hpp"

namespace vl::automation {
namespace {

// Leaves value at its default, so a caller must look at status before using it.
template <typename T>
ApiResult<T> refusal(uint32_t code, std::string message) {
    ApiResult<T> r;
    r.status = code;
    r.message = std::move(message);
    return r;
}

// Bytes 120..252 are neither a pitch nor one of the three special notes.
bool valid_note(uint8_t note) { return note <= 119 || note >= 253; }

}  // namespace

ApiResult<ApplyEditsResult> apply_pattern_edits(PatternEditor& editor, DocumentSession& session,
                                                const ApplyEditsRequest& request) {
    using Result = ApplyEditsResult;
    session.observe(editor);
    if (request.request_id.empty() || request.request_id.size() > max_request_id_length)
        return refusal<Result>(status::bad_request, "request_id must contain 1..64 characters");
    // A repeated request is told apart from a stale one: its revision no
    // longer matches either, since it changed the document itself.
    if (session.request_seen(request.request_id))
        return refusal<Result>(status::already_applied, "Request id was already applied to this document");
    if (request.expected_revision != session.revision)
        return refusal<Result>(status::stale_revision, "Expected revision " +
                                                           std::to_string(request.expected_revision) +
                                                           " but the document is at revision " +
                                                           std::to_string(session.revision));
    // The shared pointer keeps this song alive for the checks below, whatever the editor does with
    // its own pointer.
    const std::shared_ptr<const VlSong> song = editor.song;
    if (!song) return refusal<Result>(status::no_document, "No document is open");
    if (request.pattern >= song->patterns.size())
        return refusal<Result>(status::pattern_range, "Pattern index out of range");
    if (request.cells.empty() || request.cells.size() > max_batch_cells)
        return refusal<Result>(status::batch_size,
                               "A batch must contain 1.." + std::to_string(max_batch_cells) + " cells");
    const bool current = request.pattern == editor.get(pe::ds::current_pattern, 16);
    // The editor holds the current pattern's last row as an index, so 63 means 64 rows; for
    // another pattern the song's stored row count is used.
    const uint32_t length =
        current ? editor.get(pe::ds::last_row, 16) + 1 : song->patterns[request.pattern].rows;
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const CellEdit& edit : request.cells) {
        // Every cell is read before any is written, so a second edit of one cell would start from
        // the old bytes: with a note in the first and a volume in the second, the second write
        // would put the old note back.
        if (!seen.emplace(edit.row, edit.channel).second)
            return refusal<Result>(status::bad_request, "A batch cannot write the same cell twice");
        if (edit.row >= length)
            return refusal<Result>(status::row_range, "Row " + std::to_string(edit.row) + " is outside the pattern");
        if (edit.channel > pattern_channels - 1)
            return refusal<Result>(status::channel_range,
                                   "Channel " + std::to_string(edit.channel) + " is outside 0..63");
        if (edit.note && !valid_note(*edit.note))
            return refusal<Result>(status::bad_note, "Note must be 0..119, or 253/254/255 for empty/off/cut");
        if (edit.instrument && *edit.instrument > max_instruments)
            return refusal<Result>(status::bad_instrument, "Instrument must be 0..99");
    }

    try {
        // Must come before the reads below, because editor.cell takes a row and a channel but no
        // pattern.
        if (!current) editor.goto_pattern(request.pattern, 0);
        std::vector<PatternEditor::CellWrite> writes;
        writes.reserve(request.cells.size());
        for (const CellEdit& edit : request.cells) {
            // Starts from the cell's present bytes, so a field the request leaves out is written
            // back unchanged.
            PatternCell cell = editor.cell(edit.row, edit.channel);
            if (edit.note) cell[0] = *edit.note;
            if (edit.instrument) cell[1] = *edit.instrument;
            if (edit.volume) cell[2] = *edit.volume;
            if (edit.effect) cell[3] = *edit.effect;
            if (edit.param) cell[4] = *edit.param;
            writes.push_back({edit.row, edit.channel, cell});
        }
        editor.write_cells(writes);
    } catch (const std::exception& e) {
        return refusal<Result>(status::editor_failure, e.what());
    }

    session.observe(editor);
    // Reached only after a successful write, so an id whose batch was refused can be sent again.
    session.remember_request(request.request_id);
    ApiResult<Result> r;
    r.value.revision = session.revision;
    r.value.applied = static_cast<uint32_t>(request.cells.size());
    return r;
}

ApiResult<TransportState> transport_play(PatternEditor& editor, DocumentSession& session,
                                         const TransportRequest& request) {
    using Result = TransportState;
    session.observe(editor);
    const std::shared_ptr<const VlSong> song = editor.song;
    if (!song) return refusal<Result>(status::no_document, "No document is open");
    uint32_t pattern = request.index;
    if (request.pattern) {
        if (request.index >= song->patterns.size())
            return refusal<Result>(status::pattern_range, "Pattern index out of range");
    } else {
        if (request.index >= song->orders.size())
            return refusal<Result>(status::row_range, "Order index out of range");
        // An order entry need not name a pattern: with 4 patterns, the 255 that song_arrange
        // writes behind its list is refused by the next check.
        pattern = song->orders[request.index];
        if (pattern >= song->patterns.size())
            return refusal<Result>(status::row_range, "Start position is outside a playable pattern");
    }
    if (request.row >= song->patterns[pattern].rows)
        return refusal<Result>(status::row_range, "Start position is outside a playable pattern");
    // Queues the index as given, not the pattern looked up above, since the flag beside it tells
    // how to read it.
    editor.play_requests.push_back({request.pattern, request.index, request.row});
    ApiResult<Result> r;
    r.value.revision = session.revision;
    r.value.playing = true;
    return r;
}

ApiResult<TransportState> transport_stop(PatternEditor& editor, DocumentSession& session) {
    session.observe(editor);
    // A request left in the queue could start playback again after the stop.
    editor.play_requests.clear();
    if (editor.stop_playback) editor.stop_playback();
    ApiResult<TransportState> r;
    r.value.revision = session.revision;
    r.value.playing = false;
    return r;
}

// Takes no expected revision, so it undoes whatever entry is newest; an exception from the editor
// becomes a status.
ApiResult<uint32_t> history_undo(PatternEditor& editor, DocumentSession& session) {
    session.observe(editor);
    try {
        editor.undo(0);
    } catch (const std::exception& e) {
        return refusal<uint32_t>(status::editor_failure, e.what());
    }
    session.observe(editor);
    ApiResult<uint32_t> r;
    r.value = session.revision;
    return r;
}

}  // namespace vl::automation
