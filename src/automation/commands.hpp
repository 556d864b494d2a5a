#pragma once
// The automation commands that change the document or the transport. Cell
// edits go through the editor's own write path, so a batch lands in its undo
// list as one entry, marks the document modified and reaches the playback
// host like an edit typed at the keyboard. A refused batch changes nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automation/session.hpp"
#include "automation/snapshot.hpp"

namespace vl {
class PatternEditor;
}

namespace vl::automation {

// Statuses of the commands beyond those of the snapshots.
namespace status {
inline constexpr uint32_t bad_request = 1;  // request id, duplicate cell
inline constexpr uint32_t stale_revision = 2;
inline constexpr uint32_t already_applied = 3;
inline constexpr uint32_t bad_note = 7;
inline constexpr uint32_t bad_instrument = 8;
inline constexpr uint32_t batch_size = 10;
inline constexpr uint32_t editor_failure = 12;
}  // namespace status

inline constexpr std::size_t max_batch_cells = 4096;
inline constexpr std::size_t max_request_id_length = 64;

// One cell's new bytes; an absent field keeps the cell's byte.
struct CellEdit {
    uint32_t row = 0;
    uint32_t channel = 0;
    std::optional<uint8_t> note;
    std::optional<uint8_t> instrument;
    std::optional<uint8_t> volume;
    std::optional<uint8_t> effect;
    std::optional<uint8_t> param;
};

struct ApplyEditsRequest {
    std::string request_id;
    uint32_t expected_revision = 0;
    uint32_t pattern = 0;
    std::vector<CellEdit> cells;
};

struct ApplyEditsResult {
    uint32_t revision = 0;
    uint32_t applied = 0;
};

struct TransportRequest {
    bool pattern = false;  // true: one pattern; false: the song from an order position
    uint32_t index = 0;    // pattern number, or order position
    uint32_t row = 0;
};

struct TransportState {
    uint32_t revision = 0;
    bool playing = false;
};

// Writes the whole batch as one undo entry, after every check has passed; a
// pattern other than the current one becomes current with the cursor on row 0.
ApiResult<ApplyEditsResult> apply_pattern_edits(PatternEditor& editor, DocumentSession& session,
                                                const ApplyEditsRequest& request);
// Queues a play request for the shell; nothing plays until it takes it.
ApiResult<TransportState> transport_play(PatternEditor& editor, DocumentSession& session,
                                         const TransportRequest& request);
// Drops queued play requests and stops the output through the editor's stop
// callback when one is set. Never fails.
ApiResult<TransportState> transport_stop(PatternEditor& editor, DocumentSession& session);
// Restores the editor's newest undo entry; the value is the revision after it.
ApiResult<uint32_t> history_undo(PatternEditor& editor, DocumentSession& session);

}  // namespace vl::automation
