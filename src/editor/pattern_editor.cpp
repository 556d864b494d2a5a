// The pattern editor object: construction, the machine wiring (bind, call),
// the data segment access, and the synchronisation between the song model
// and the emulated buffers.
#include "editor/pattern_editor.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/error.hpp"
#include "editor/editor_routines.hpp"

namespace vl {
namespace {

using pe::D;
// Value of store_index while no store is waiting. The header gives store_index the same 0xFFFFFFFF
// as its default, so the two must change together.
constexpr uint32_t kNone = 0xFFFFFFFF;

// Builds the song the editor starts with: 256 order entries, all order_end, and one empty pattern,
// because initialize() reads patterns[0] without checking.
std::shared_ptr<VlSong> new_document() {
    auto song = std::make_shared<VlSong>();
    auto& h = song->header;
    h[0] = 'V', h[1] = 'O', h[2] = 'R', h[3] = 'M';
    h[44] = 9;
    // attach() reads byte 48 as global_volume and byte 50 as speed. The constructor doesn't do
    // this, so 128 and 6 have to agree with the defaults of those members.
    h[48] = 128;
    h[49] = 48;
    h[50] = 6;
    h[51] = 125;
    h[52] = 128;
    for (unsigned c = 0; c < 64; ++c) {
        // Bit 7 of a pan byte is the mute flag, so 32 leaves all 64 channels playing.
        h[64 + c] = 32;
        h[128 + c] = 64;
    }
    song->orders.assign(256, order_end);
    song->patterns.push_back(empty_pattern());
    return song;
}

}  // namespace

namespace pe {

uint16_t symbol(const std::string& name) {
    std::string folded = name;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold.
    for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto found = find_routine(entries, folded, false);
    if (!found) throw CoreError("Unknown original editor command: " + folded);
    return *found;
}

}  // namespace pe

std::vector<uint8_t> empty_packed_pattern() { return blank_pattern(64).packed; }

VlPattern empty_pattern() { return blank_pattern(64); }

// The core is built from memory and the dispatcher from the core. Members are constructed in
// declaration order, so the order in the class has to stay; song must also exist before
// initialize() copies it into the machine.
PatternEditor::PatternEditor()
    : memory(256, 256, pe::seg::frame),
      core(memory),
      dispatcher(core, pe::seg::table, pe::seg::stub, pe::seg::runtime),
      song(new_document()) {
    initialize();
}

// ---------------------------------------------------------------------------
// Machine wiring

void PatternEditor::initialize() {
    install_image(core, D, pe::kImageOffset, pe::pattern_initial());
    bind_entries(core, D, module::kEntryBase, pe::kRoutineCount, &pe::pattern_execute);
    // Each key row takes 5 bytes: kind, key word, then the row's own index as a word. Row 2
    // therefore starts at kKeyList + 10. The index, not the routine name, is what the emulated
    // side gets.
    for (std::size_t i = 0; i < pe::kKeyCount; ++i) {
        const uint32_t at = pe::kKeyList + 5 * static_cast<uint32_t>(i);
        core.write(8, D, at, pe::keys[i].kind);
        core.write(16, D, at + 1, pe::keys[i].key);
        core.write(16, D, at + 3, static_cast<uint32_t>(i));
    }
    core.write(8, D, pe::kKeyListEnd, 0xFF);
    core.ds = D;
    core.cs = D;
    core.ss = pe::seg::stack;
    core.sp = pe::kStackPointer;
    // Each host hook first gets a stub that throws with the hook's name, so an unconnected service
    // fails loudly. bind_services() has to come after this loop, or the stubs would be bound over
    // the real services.
    for (const RoutineName& entry : pe::entries) {
        if (entry.offset < module::kHostHookBase) continue;
        const std::string name(entry.name);
        bind(name, [name](Core&) { throw CoreError("Editor service not connected: " + name); });
    }
    bind_services();
    copy_song_headers();
    call("PE_ClearPatternData");
    core.ds = pe::seg::packed;
    core.si = 0;
    copy_packed_in(song->patterns[0].packed);
    call("ClearEncodingInfo");
    // DS:SI is pointed at the packed buffer again, so DecodePattern doesn't depend on what the
    // previous call left in the registers.
    core.ds = pe::seg::packed;
    core.si = 0;
    call("DecodePattern");
    sync_out();
    // Cleared last, because sync_out() raises modified when the machine's song_changed byte is
    // set.
    modified = false;
}

void PatternEditor::bind(const std::string& name, std::function<void(Core&)> service) {
    core.bind(FarAddress(D, pe::symbol(name)), Routine(std::move(service)), 0);
}

// Runs a routine by name and lets host services call further routines from inside it. Only the
// outermost call resets the instruction budget, so nested calls draw on the same allowance;
// PE_SetPatternLength gets a hundred times the usual amount.
void PatternEditor::call(const std::string& name) {
    if (call_depth == 0) core.reset_budget(name == "PE_SetPatternLength" ? 500'000'000 : 5'000'000);
    ++call_depth;
    try {
        core.call_far(FarAddress(D, pe::symbol(name)));
    } catch (...) {
        // The depth must drop on failure too. Otherwise later calls would count as nested, never
        // renew the budget, and apply_chosen_undo() would keep returning early.
        --call_depth;
        throw;
    }
    --call_depth;
}

// ---------------------------------------------------------------------------
// Data segment

uint32_t PatternEditor::get(uint32_t offset, uint32_t width) const {
    return const_cast<Core&>(core).read(width, D, offset);
}

void PatternEditor::set(uint32_t offset, uint32_t value, uint32_t width) { core.write(width, D, offset, value); }

// ---------------------------------------------------------------------------
// Song and buffers

void PatternEditor::copy_song_headers() {
    const VlSong& s = *song;
    const uint16_t S = song_segment::segment;
    // Without bit 2 in header byte 46 the highlight values already in the data segment stay as
    // they are.
    if (s.header[46] & 4) {
        set(pe::ds::highlight_minor, s.header[30], 8);
        set(pe::ds::highlight_major, s.header[31], 8);
    }
    for (uint32_t i = 0; i < module_header_size; ++i) core.write(8, S, song_segment::header + i, s.header[i]);
    // Positions past the end of the song's list are filled with order_end, so no entries of a
    // longer, earlier song remain.
    for (uint32_t i = 0; i < max_orders; ++i)
        core.write(8, S, song_segment::orders + i, i < s.orders.size() ? s.orders[i] : order_end);
    // All 100 offsets are written, however many records the song has. Instrument 2 lies at
    // instruments + 1108, sample 2 at samples + 160.
    for (uint32_t i = 0; i < 100; ++i) {
        core.write(16, S, song_segment::instrument_offsets + 2 * i, song_segment::instruments + 554 * i);
        core.write(16, S, song_segment::sample_offsets + 2 * i, song_segment::samples + 80 * i);
    }
    const std::size_t instruments = std::min<std::size_t>(s.instruments.size(), song_segment::instrument_slots);
    for (std::size_t k = 0; k < instruments; ++k)
        for (uint32_t i = 0; i < instrument_record_size; ++i)
            core.write(8, S, song_segment::instruments + 554 * static_cast<uint32_t>(k) + i, s.instruments[k][i]);
    const std::size_t samples = std::min<std::size_t>(s.samples.size(), song_segment::sample_slots);
    for (std::size_t k = 0; k < samples; ++k)
        for (uint32_t i = 0; i < sample_header_size; ++i)
            core.write(8, S, song_segment::samples + 80 * static_cast<uint32_t>(k) + i, s.samples[k].header[i]);
}

void PatternEditor::sync_in() {
    set(pe::ds::cursor_row, static_cast<uint32_t>(row), 16);
    set(pe::ds::cursor_channel, static_cast<uint32_t>(channel), 16);
    set(pe::ds::cursor_column, static_cast<uint32_t>(column), 16);
    set(pe::ds::base_octave, octave, 16);
    set(pe::ds::top_row, static_cast<uint32_t>(top_row), 16);
    set(pe::ds::left_channel, static_cast<uint32_t>(left_channel), 16);
    core.ds = D;
    // With the direction flag clear, string instructions step upwards through memory.
    core.flag(Cpu::DF, false);
}

void PatternEditor::sync_out() {
    row = static_cast<int>(get(pe::ds::cursor_row, 16));
    channel = static_cast<int>(get(pe::ds::cursor_channel, 16));
    column = static_cast<int>(get(pe::ds::cursor_column, 16));
    octave = get(pe::ds::base_octave, 16);
    // In hi-res mode the scroll position belongs to the members, so the machine's values must not
    // overwrite it.
    if (!hi_res) {
        top_row = static_cast<int>(get(pe::ds::top_row, 16));
        left_channel = static_cast<int>(get(pe::ds::left_channel, 16));
    }
    // This only ever raises modified; clearing it is left to attach(), mark_saved() and
    // initialize().
    if (!modified && get(pe::ds::song_changed, 8) != 0) modified = true;
    reveal();
}

// Clamps the cursor to the pattern, then scrolls just far enough to show it. With 32 visible rows
// and top_row 0, a cursor on row 40 moves top_row to 9, so rows 9 to 40 show.
void PatternEditor::reveal() {
    if (!hi_res) visible_channels = static_cast<int>(get(pe::ds::grid_channels, 16));
    const int last = static_cast<int>(get(pe::ds::last_row, 16));
    row = std::clamp(row, 0, std::max(last, 0));
    channel = std::clamp(channel, 0, 63);
    column = std::clamp(column, 0, 8);
    if (row < top_row) top_row = row;
    if (row >= top_row + visible_rows) top_row = row - visible_rows + 1;
    if (channel < left_channel) left_channel = channel;
    if (visible_channels > 0 && channel >= left_channel + visible_channels)
        left_channel = channel - visible_channels + 1;
    // Keeps the view from running past the last row: with last = 63 and 32 visible rows, top_row
    // is at most 32. A pattern shorter than the view gives 0.
    top_row = std::min(top_row, std::max(0, last + 1 - visible_rows));
    if (hi_res) left_channel = left_channel < 0 ? 0 : std::min(left_channel, 64 - visible_channels);
}

std::array<uint8_t, 5> PatternEditor::cell(uint32_t r, uint32_t c) const {
    if (r > get(pe::ds::last_row, 16) || c > 63) throw CoreError("Pattern cell out of bounds");
    std::array<uint8_t, 5> out{};
    const uint32_t at = r * pe::kRowBytes + c * 5;
    for (uint32_t i = 0; i < 5; ++i) out[i] = static_cast<uint8_t>(const_cast<Core&>(core).read(8, pe::seg::unpacked, at + i));
    return out;
}

// Both corners belong to the block, so a block of one cell has equal top and bottom and equal left
// and right.
bool PatternEditor::selected(uint32_t r, uint32_t c) const {
    if (get(pe::ds::block_marked, 16) == 0) return false;
    return r >= get(pe::ds::block_top, 16) && r <= get(pe::ds::block_bottom, 16) &&
           c >= get(pe::ds::block_left, 16) && c <= get(pe::ds::block_right, 16);
}

// Copies the unpacked buffer into the cells of the current pattern. It leaves packed and revision
// alone; finish_store() updates those.
void PatternEditor::sync_song() {
    const uint32_t current = get(pe::ds::current_pattern, 16);
    ensure_pattern(current);
    // last_row counts from zero, so 63 means 64 rows.
    const uint32_t rows = get(pe::ds::last_row, 16) + 1;
    if (rows > max_pattern_rows) throw CoreError("Pattern exceeds DOS VL limits (200 rows / 64 KB)");
    // The reference is taken only after ensure_pattern(), whose push_back may move the patterns in
    // memory.
    VlPattern& p = song->patterns[current];
    p.rows = rows;
    p.cells.resize(static_cast<std::size_t>(p.rows) * pattern_channels);
    read_cells(p.rows, p.cells);
}

// The caller sets the length by sizing out. Ten bytes are fetched as two 32-bit reads and two
// single bytes.
void PatternEditor::read_bytes(uint16_t segment, std::vector<uint8_t>& out) {
    const std::size_t n = out.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint32_t v = core.read(32, segment, static_cast<uint32_t>(i));
        std::memcpy(out.data() + i, &v, 4);
    }
    for (; i < n; ++i) out[i] = static_cast<uint8_t>(core.read(8, segment, static_cast<uint32_t>(i)));
}

void PatternEditor::read_cells(uint32_t rows, std::vector<PatternCell>& cells) {
    // The unpacked buffer lies in conventional memory below the page frame,
    // so the whole pattern is one block copy (a cell is 5 packed bytes).
    static_assert(sizeof(PatternCell) == 5);
    // The caller must already have sized cells for this many rows, since the copy below writes
    // straight into them.
    const uint32_t bytes = rows * pe::kRowBytes;
    // A real-mode segment becomes a linear address by multiplying it by 16.
    const uint32_t first = uint32_t{pe::seg::unpacked} << 4;
    if (bytes > 0x10000 || first + bytes > memory.frame_begin()) throw CoreError("Pattern cell out of bounds");
    std::memcpy(cells.data(), memory.conventional() + first, bytes);
}

void PatternEditor::finish_store() {
    if (store_index == kNone) return;
    // The request is cleared before anything can throw, so a refused store isn't tried again in
    // the next cycle.
    const uint32_t index = std::exchange(store_index, kNone);
    VlPattern& p = song->patterns.at(index);
    std::vector<uint8_t> packed(store_length);
    read_bytes(pe::seg::packed, packed);
    const uint32_t rows = core.read(16, pe::seg::packed, 2);
    // The unpacked buffer holds 200 rows; a stream that claims more (or none)
    // is refused as the native reader refuses it.
    if (rows == 0 || rows > max_pattern_rows) throw CoreError("Pattern exceeds DOS VL limits (200 rows / 64 KB)");
    // Replaced only after the row check, so a refused stream leaves the pattern as it was.
    p.packed = std::move(packed);
    if (rows != p.rows) {
        modified = true;
        set(pe::ds::song_changed, 1, 8);
    }
    p.rows = rows;
    p.cells.resize(static_cast<std::size_t>(rows) * pattern_channels);
    read_cells(rows, p.cells);
    ++p.revision;
}

void PatternEditor::ensure_pattern(uint32_t index) {
    if (index > 199) throw CoreError("Pattern number exceeds 199");
    while (song->patterns.size() <= index) song->patterns.push_back(empty_pattern());
}

// Brings the song model fully up to date, packed form included. The highlight bytes go back into
// the header, the reverse of copy_song_headers().
void PatternEditor::flush() {
    sync_in();
    sync_song();
    call("PEFunction_StoreCurrentPattern");
    finish_store();
    song->header[30] = static_cast<uint8_t>(get(pe::ds::highlight_minor, 8));
    song->header[31] = static_cast<uint8_t>(get(pe::ds::highlight_major, 8));
}

void PatternEditor::check_stream(const VlPattern& pattern) const {
    const auto& b = pattern.packed;
    if (b.size() >= 8) {
        const uint32_t length = b[0] | (b[1] << 8);
        const uint32_t rows = b[2] | (b[3] << 8);
        // The stream has an 8-byte header with the data length in bytes 0 and 1 and the row count
        // in bytes 2 and 3. A length of 100 needs at least 108 bytes.
        if (rows >= 1 && rows <= max_pattern_rows && length <= max_packed_length && 8 + length <= b.size()) return;
    }
    (void)unpack_vl_pattern(b, 0);  // throws the reader's own message
    // Reached only if the reader accepts a stream that the test above turned down.
    throw CoreError("Pattern exceeds DOS VL limits (200 rows / 64 KB)");
}

void PatternEditor::copy_packed_in(const std::vector<uint8_t>& packed) {
    for (std::size_t i = 0; i < packed.size(); ++i)
        core.write(8, pe::seg::packed, static_cast<uint32_t>(i), packed[i]);
}

void PatternEditor::attach(std::shared_ptr<const VlSong> other) {
    if (!other || other->patterns.empty()) throw CoreError("No song patterns");
    // Checked before anything is changed, so a refused song leaves the current one in place.
    check_stream(other->patterns[0]);
    call("PE_ClearUndoBuffer");
    // The editor works on its own copy, so edits never reach the caller's song.
    song = std::make_shared<VlSong>(*other);
    std::fill(std::begin(solo_memory), std::end(solo_memory), 0);
    std::fill(std::begin(midi_notes), std::end(midi_notes), 0);
    playback_controls.clear();
    speed = song->header[50];
    global_volume = song->header[48];
    copy_song_headers();
    set(pe::ds::song_changed, 0, 16);
    set(pe::ds::current_pattern, 0, 16);
    set(pe::ds::cursor_row, 0, 16);
    set(pe::ds::cursor_channel, 0, 16);
    set(pe::ds::cursor_column, 0, 16);
    core.ax = 0;
    call("Music_GetPattern");
    call("ClearEncodingInfo");
    core.si = 0;
    core.ds = pe::seg::packed;
    call("DecodePattern");
    sync_out();
    // sync_out() can't lower modified, so a true left from the previous song has to be cleared
    // here.
    modified = false;
}

// Both flags must be cleared together; a song_changed left set would raise modified again at the
// next sync_out().
void PatternEditor::mark_saved() {
    set(pe::ds::song_changed, 0, 16);
    modified = false;
}

// ---------------------------------------------------------------------------
// Channel state: bit 7 of a channel's pan byte mutes it; solo_memory keeps
// which channels the mute and solo operations muted.

void PatternEditor::toggle_channel(unsigned c) {
    // Muting turns a pan of 32 into 160 and unmuting restores 32, so the position survives in the
    // low seven bits.
    if (c > 63) throw CoreError("Invalid mute channel");
    uint8_t& pan = song->header[64 + c];
    if (pan & 0x80) {
        pan = static_cast<uint8_t>(pan & 0x7F);
        solo_memory[c] = 0;
    } else {
        pan = static_cast<uint8_t>(pan | 0x80);
        solo_memory[c] ^= 1;
    }
    core.write(8, song_segment::segment, 64 + c, pan);
}

// Restores only channels whose solo_memory is set; those muted by the song itself stay muted.
// toggle_channel() clears the mark as it unmutes.
void PatternEditor::unmute_channels() {
    for (int c = 63; c >= 0; --c)
        if (solo_memory[c]) toggle_channel(static_cast<unsigned>(c));
}

// Soloing the only playing channel undoes the solo. If 0, 1 and 2 play and the song mutes the
// rest, soloing 1 mutes 0 and 2, and soloing 1 again brings back just those two.
void PatternEditor::solo_channel(unsigned c) {
    if (c > 63) throw CoreError("Invalid solo channel");
    const auto muted = [this](unsigned k) { return (song->header[64 + k] & 0x80) != 0; };
    unsigned playing = 0;
    for (unsigned k = 0; k < 64; ++k) playing += muted(k) ? 0 : 1;
    if (playing == 1 && !muted(c)) {
        unmute_channels();
        return;
    }
    for (int k = 63; k >= 0; --k) {
        const auto u = static_cast<unsigned>(k);
        if ((u == c && muted(u)) || (u != c && !muted(u))) toggle_channel(u);
    }
}

// Finds the highest channel that plays, or that was muted here rather than by the song: mute bit
// and solo_memory are then both 0 or both 1. Gives 0 if there is none.
unsigned PatternEditor::last_channel() const {
    for (int c = 63; c >= 0; --c)
        if (((song->header[64 + c] >> 7) & 1) == solo_memory[c]) return static_cast<unsigned>(c);
    return 0;
}

// ---------------------------------------------------------------------------
// The edit cycle for one named routine.

void PatternEditor::command(const std::string& name) {
    sync_in();
    end_cycle(name);
}

void PatternEditor::end_cycle(const std::string& name) {
    // Drops a choice left from an earlier cycle, so only one made during this call is applied.
    undo_chosen_ = false;
    try {
        call(name);
    } catch (...) {
        // The cursor and the pattern come back as after every other edit.
        undo_chosen_ = false;
        sync_out();
        sync_song();
        throw;
    }
    // The store is finished before sync_song() copies the current pattern, and the chosen undo
    // waits until both are done because it runs a cycle of its own.
    finish_store();
    sync_out();
    sync_song();
    apply_chosen_undo();
}

void PatternEditor::apply_chosen_undo() {
    // Inside a nested call the flag stays set, so the outer cycle can apply the choice once its
    // routine has returned.
    if (!undo_chosen_ || call_depth != 0) return;
    undo_chosen_ = false;
    // The list routine restores entry min(selection, 9), whatever the word holds.
    undo(std::min<uint32_t>(get(pe::ds::undo_selection, 16), 9));
}

}  // namespace vl
