/*
 * Copies parts of the open song and the editor's state into plain result structs that stay valid
 * after the call. Each query has the session observe the editor first and only then copies the
 * identity and revision, so a change made since the last request is already counted; the two lists
 * carry neither. Except for the selection, a query then takes its own shared pointer to the song,
 * refuses when there is none, checks its arguments and fills the value. Pattern data has two
 * sources, the editor's working copy for the current pattern and the song for the others.
 */
#include "automation/snapshot.hpp"

#include <algorithm>
#include <memory>

#include "editor/editor_data.hpp"
#include "editor/pattern_editor.hpp"

namespace vl::automation {
namespace {

constexpr uint32_t name_length = 26;
// Longer lists are cut here without a flag in the result; the summary still reports the full
// counts, so a caller can tell that entries are left out.
constexpr std::size_t max_listed = 100;

template <typename T>
ApiResult<T> failure(uint32_t code, const char* message) {
    // The value stays default constructed, so a refused request carries document id 0 and revision
    // 0 rather than the session's.
    ApiResult<T> r;
    r.status = code;
    r.message = message;
    return r;
}

// Rows of `pattern`: the editor's own length for the pattern it holds, the
// stored count for any other.
uint32_t pattern_length(const PatternEditor& editor, const VlSong& song, uint32_t pattern) {
    // The editor keeps the index of the last row, not a count: a last row of 63 means 64 rows. The
    // other branch indexes the song directly, so the caller must have checked the pattern number.
    if (pattern == editor.get(pe::ds::current_pattern, 16)) return editor.get(pe::ds::last_row, 16) + 1;
    return song.patterns[pattern].rows;
}

}  // namespace

std::string header_name(const uint8_t* bytes, uint32_t offset, uint32_t length) {
    std::string name;
    // The length test comes first, so no byte past the field is read when it holds no zero. The
    // caller guarantees that offset + length lies inside the buffer.
    for (uint32_t i = 0; i < length && bytes[offset + i] != 0; ++i) name.push_back(static_cast<char>(bytes[offset + i]));
    return name;
}

ApiResult<SongSummary> song_summary(const PatternEditor& editor, DocumentSession& session) {
    session.observe(editor);
    const std::shared_ptr<const VlSong> song = editor.song;
    if (!song) return failure<SongSummary>(status::no_document, "No document is open");
    ApiResult<SongSummary> r;
    SongSummary& s = r.value;
    s.document_id = session.document_id;
    s.revision = session.revision;
    s.title = song->title;
    // With the orders 0, 1, 254, 255, 255 this gives 3; entries after the first end mark are
    // counted too.
    for (uint8_t order : song->orders) s.orders += order != order_end ? 1 : 0;
    s.tempo = song->header[51];
    s.speed = song->header[50];
    s.patterns = static_cast<uint32_t>(song->patterns.size());
    s.instruments = static_cast<uint32_t>(song->instruments.size());
    s.samples = static_cast<uint32_t>(song->samples.size());
    return r;
}

ApiResult<EditorSelection> editor_selection(const PatternEditor& editor, DocumentSession& session, uint32_t sample,
                                            uint32_t instrument) {
    session.observe(editor);
    ApiResult<EditorSelection> r;
    EditorSelection& s = r.value;
    s.document_id = session.document_id;
    s.revision = session.revision;
    s.pattern = editor.get(pe::ds::current_pattern, 16);
    // A negative cursor position is reported as 0, since a plain cast to unsigned would turn -1
    // into 4294967295.
    s.row = editor.row < 0 ? 0 : static_cast<uint32_t>(editor.row);
    s.channel = editor.channel < 0 ? 0 : static_cast<uint32_t>(editor.channel);
    s.order = editor.get(pe::ds::order_cursor, 16);
    s.sample = sample;
    s.instrument = instrument;
    s.has_block = editor.get(pe::ds::block_marked, 8) != 0;
    // Without a marked block the four corners stay 0, so a reader must test has_block before using
    // them.
    if (s.has_block) {
        s.block_top = editor.get(pe::ds::block_top, 16);
        s.block_left = editor.get(pe::ds::block_left, 16);
        s.block_bottom = editor.get(pe::ds::block_bottom, 16);
        s.block_right = editor.get(pe::ds::block_right, 16);
    }
    return r;
}

ApiResult<PatternRegion> read_pattern(const PatternEditor& editor, DocumentSession& session, uint32_t pattern,
                                      uint32_t row, uint32_t rows, uint32_t channel, uint32_t channels) {
    session.observe(editor);
    const std::shared_ptr<const VlSong> song = editor.song;
    if (!song) return failure<PatternRegion>(status::no_document, "No document is open");
    if (pattern >= song->patterns.size())
        return failure<PatternRegion>(status::pattern_range, "Pattern index out of range");
    if (rows < 1 || rows > max_pattern_rows)
        return failure<PatternRegion>(status::row_count, "Row count must be 1..200");
    // Both values are bounded before they are added, so the sum cannot wrap round to a small
    // number and pass the last test.
    if (channels < 1 || channels > pattern_channels || channel > pattern_channels - 1 ||
        channel + channels > pattern_channels)
        return failure<PatternRegion>(status::channel_range, "Channel range out of bounds");
    const bool current = pattern == editor.get(pe::ds::current_pattern, 16);
    const uint32_t length = pattern_length(editor, *song, pattern);
    if (row >= length) return failure<PatternRegion>(status::row_range, "Row range out of bounds");
    // A region running past the end is shortened, not refused: row 60 with 10 rows in a 64-row
    // pattern returns 4. The check above keeps the subtraction from going below zero, and
    // region.rows reports the shortened count.
    if (rows > length - row) rows = length - row;

    ApiResult<PatternRegion> r;
    PatternRegion& region = r.value;
    region.cells.reserve(static_cast<std::size_t>(rows) * channels);
    const VlPattern& stored = song->patterns[pattern];
    // Stored cells lie row by row with pattern_channels cells to a row, whatever the width of the
    // region asked for.
    for (uint32_t y = row; y < row + rows; ++y)
        for (uint32_t x = channel; x < channel + channels; ++x)
            region.cells.push_back(current ? editor.cell(y, x) : stored.cells[y * pattern_channels + x]);
    region.document_id = session.document_id;
    region.revision = session.revision;
    region.pattern = pattern;
    region.row = row;
    region.rows = rows;
    region.channel = channel;
    region.channels = channels;
    return r;
}

ApiResult<std::vector<SampleInfo>> list_samples(const PatternEditor& editor, DocumentSession& session) {
    session.observe(editor);
    const std::shared_ptr<const VlSong> song = editor.song;
    if (!song) return failure<std::vector<SampleInfo>>(status::no_document, "No document is open");
    ApiResult<std::vector<SampleInfo>> r;
    const std::size_t n = std::min(song->samples.size(), max_listed);
    r.value.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const VlSample& s = song->samples[i];
        r.value.push_back({static_cast<uint32_t>(i), header_name(s.header.data(), 20, name_length),
                           static_cast<uint32_t>(s.pcm.size()), s.sixteen_bit});
    }
    return r;
}

ApiResult<std::vector<InstrumentInfo>> list_instruments(const PatternEditor& editor, DocumentSession& session) {
    session.observe(editor);
    const std::shared_ptr<const VlSong> song = editor.song;
    if (!song) return failure<std::vector<InstrumentInfo>>(status::no_document, "No document is open");
    ApiResult<std::vector<InstrumentInfo>> r;
    const std::size_t n = std::min(song->instruments.size(), max_listed);
    r.value.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        r.value.push_back({static_cast<uint32_t>(i), header_name(song->instruments[i].data(), 32, name_length)});
    return r;
}

}  // namespace vl::automation
