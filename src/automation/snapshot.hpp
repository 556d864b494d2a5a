#pragma once
// The read-only views of the open document that automation answers with:
// the song's summary, the editor's cursor and block, a region of a pattern,
// and the sample and instrument lists. Each first observes the document, so
// the identity and revision it reports include every change made so far,
// keyboard edits too. The functions never change the song or the editor.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "automation/session.hpp"

namespace vl {
class PatternEditor;
}

namespace vl::automation {

// The result of every snapshot and command: status 0 with the value, or a
// non-zero status with its message and a default value.
template <typename T>
struct ApiResult {
    uint32_t status = 0;
    std::string message;
    T value{};
};

// Statuses of the snapshots.
namespace status {
inline constexpr uint32_t ok = 0;
inline constexpr uint32_t no_document = 1;
inline constexpr uint32_t pattern_range = 4;
inline constexpr uint32_t row_range = 5;
inline constexpr uint32_t channel_range = 6;
inline constexpr uint32_t row_count = 11;
}  // namespace status

struct SongSummary {
    uint64_t document_id = 0;
    uint32_t revision = 0;
    std::string title;
    uint32_t orders = 0;  // entries other than 255 (skips count)
    uint32_t tempo = 0;
    uint32_t speed = 0;
    uint32_t patterns = 0;
    uint32_t instruments = 0;
    uint32_t samples = 0;
};

struct EditorSelection {
    uint64_t document_id = 0;
    uint32_t revision = 0;
    uint32_t pattern = 0;
    uint32_t row = 0;
    uint32_t channel = 0;
    uint32_t order = 0;
    uint32_t sample = 0;
    uint32_t instrument = 0;
    bool has_block = false;
    uint32_t block_top = 0;
    uint32_t block_left = 0;
    uint32_t block_bottom = 0;
    uint32_t block_right = 0;
};

struct PatternRegion {
    uint64_t document_id = 0;
    uint32_t revision = 0;
    uint32_t pattern = 0;
    uint32_t row = 0;
    uint32_t rows = 0;
    uint32_t channel = 0;
    uint32_t channels = 0;
    std::vector<std::array<uint8_t, 5>> cells;  // rows x channels, row by row
};

struct SampleInfo {
    uint32_t index = 0;
    std::string name;
    uint32_t frames = 0;
    bool sixteen_bit = false;
};

struct InstrumentInfo {
    uint32_t index = 0;
    std::string name;
};

ApiResult<SongSummary> song_summary(const PatternEditor& editor, DocumentSession& session);
// Never fails, also without a song; `sample` and `instrument` are copied through.
ApiResult<EditorSelection> editor_selection(const PatternEditor& editor, DocumentSession& session, uint32_t sample,
                                            uint32_t instrument);
// The editor's current pattern is read from its working copy, which holds
// keyboard edits not stored into the song yet, and its length is the editor's.
ApiResult<PatternRegion> read_pattern(const PatternEditor& editor, DocumentSession& session, uint32_t pattern,
                                      uint32_t row, uint32_t rows, uint32_t channel, uint32_t channels);
// At most the first 100 entries.
ApiResult<std::vector<SampleInfo>> list_samples(const PatternEditor& editor, DocumentSession& session);
ApiResult<std::vector<InstrumentInfo>> list_instruments(const PatternEditor& editor, DocumentSession& session);

// At most `length` bytes from `offset`, ending before the first zero byte;
// nothing trimmed or converted.
std::string header_name(const uint8_t* bytes, uint32_t offset, uint32_t length);

}  // namespace vl::automation
