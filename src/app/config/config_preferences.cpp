/*
 * Keeps the preferences as one raw byte image and reads or changes fields in place at fixed
 * offsets, with 16-bit values stored low byte first. A load goes from read_preferences_file
 * through from_bytes to validate; a save usually starts with preferences_for_save, which merges
 * live state into a copy, and save_preferences_file validates again before writing. The Info
 * windows stand apart: validate does not look at them, and info_windows returns nothing for a
 * layout it cannot use, so a bad layout does not reject the file.
 */
#include "app/config/config_preferences.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/error.hpp"
#include "song/vl_song.hpp"

namespace vl {
namespace {

// Indexed by a column's width code 0 to 4; validate checks the code before using it here.
constexpr unsigned column_widths[5] = {13, 10, 7, 3, 2};
// These four offsets lie inside the editor block at 311..526, so copying new editor settings
// replaces them too. The column list is 100 two-byte pairs at 319..518.
constexpr size_t divider_offset = 316;
constexpr size_t view_width_offset = 317;
constexpr size_t channels_offset = 311;
constexpr size_t columns_offset = 319;
constexpr unsigned first_window_row = 12;
constexpr unsigned screen_rows = 50;

void put_window(Preferences& p, size_t index, const InfoWindow& w) {
    const size_t at = Preferences::windows_offset + index * Preferences::window_record;
    p.set_word(at, uint16_t(w.type));
    p.image[at + 2] = uint8_t(w.first);
    p.image[at + 3] = uint8_t(w.top);
    p.set_word(at + 4, uint16_t(w.height));
    // Derived from the top row, for example 12 * 160 = 1920. info_windows does not read it back,
    // so a change of top must go through here to keep both in step.
    p.set_word(at + 6, uint16_t(w.top * 160));
}

// Checks one 81-byte preset: flags, node count, loop start and end, sustain start and end, then 25
// slots of three bytes (6 + 25 * 3 = 81). A node is a value and a 16-bit tick.
void check_envelope(const uint8_t* e) {
    const unsigned flags = e[0], count = e[1];
    const bool loop = flags & 2, sustain = flags & 4;
    // Must precede the node loop, since a larger count would read past this preset.
    if (count > 25) throw CoreError("Invalid VL.CFG envelope node count");
    if (count == 0) {
        if (loop) throw CoreError("Invalid VL.CFG envelope loop");
        if (sustain) throw CoreError("Invalid VL.CFG envelope sustain");
        return;
    }
    unsigned previous_tick = 0;
    for (unsigned n = 0; n < count; ++n) {
        const uint8_t* node = e + 6 + n * 3;
        const unsigned value = node[0];
        const unsigned tick = node[1] | (node[2] << 8);
        // Ticks must rise strictly, so two nodes cannot share one; the first node may start at any
        // tick.
        if (value > 64 || (n > 0 && tick <= previous_tick)) throw CoreError("Invalid VL.CFG envelope node");
        previous_tick = tick;
    }
    // Start and end are node indexes, both inclusive: with 4 nodes, 1..3 passes and 1..4 fails.
    // They are checked only while their flag is set.
    if (loop && !(e[2] <= e[3] && e[3] < count)) throw CoreError("Invalid VL.CFG envelope loop");
    if (sustain && !(e[4] <= e[5] && e[5] < count)) throw CoreError("Invalid VL.CFG envelope sustain");
}

}  // namespace

Preferences::Preferences() {
    for (unsigned i = 0; i < 3; ++i) image[directory_offset + i * directory_field] = '.';
    InfoWindowLayout layout;
    // Fields are type, first channel, top row and height. The three windows meet without gaps: 12
    // + 20 = 32, 32 + 3 = 35, 35 + 15 = 50.
    layout.windows[0] = {0, 0, 12, 20};
    layout.windows[1] = {8, 0, 32, 3};
    layout.windows[2] = {5, 0, 35, 15};
    layout.count = 3;
    store_info_windows(layout);
    // Variable v lies at 311 + (v - 1785), so 1996 is byte 522.
    image[522] = 100;  // editor variable 1996
    image[523] = 60;   // editor variable 1997
}

void Preferences::directory(unsigned index, std::string_view dos_text) {
    if (index > 2 || dos_text.size() > directory_limit || dos_text.find('\0') != std::string_view::npos) {
        throw CoreError("VL.CFG directory must fit 65 DOS characters");
    }
    uint8_t* field = image.data() + directory_offset + index * directory_field;
    // Clearing the whole field first removes the tail of a longer old text and leaves at least
    // five NULs after 65 characters, which validate needs as terminator.
    std::fill(field, field + directory_field, uint8_t(0));
    std::copy(dos_text.begin(), dos_text.end(), field);
}

std::string Preferences::directory(unsigned index) const {
    if (index > 2) throw CoreError("Invalid preferences directory");
    const uint8_t* field = image.data() + directory_offset + index * directory_field;
    size_t n = 0;
    while (n < directory_field && field[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(field), n);
}

void Preferences::validate() const {
    for (unsigned i = 0; i < 3; ++i) {
        const uint8_t* field = image.data() + directory_offset + i * directory_field;
        if (std::find(field, field + directory_field, uint8_t(0)) == field + directory_field) {
            throw CoreError("Unterminated VL.CFG directory");
        }
    }
    for (size_t i = 0; i < palette_size; ++i) {
        if (image[palette_offset + i] > 63) throw CoreError("Invalid VL.CFG VGA palette");
    }
    if (word(reserved_offset) != 0 || image[divider_offset] > 1 || image[519] > 1 || image[520] > 1 || word(524) == 0) {
        throw CoreError("Invalid VL.CFG editor settings");
    }
    unsigned sum = 0, columns = 0;
    bool ended = false;
    for (unsigned j = 0; j < 100; ++j) {
        const unsigned channel = image[columns_offset + 2 * j];
        const unsigned width = image[columns_offset + 2 * j + 1];
        // Only the channel byte marks the end of the list, and the pairs behind it are not
        // checked.
        if (channel == 255) {
            ended = true;
            break;
        }
        if (channel > 63 || width > 4) throw CoreError("Invalid VL.CFG view column");
        sum += column_widths[width];
        ++columns;
    }
    if (!ended) throw CoreError("Unterminated VL.CFG view columns");
    // The stored width and channel count must match what the columns give. Three columns of code 0
    // with the divider on make 39 + 4 = 43, and (74 - 43) / 2 / 7 gives 2 channels; with it off
    // the width is 41. Code that edits columns must update both words.
    if (columns >= 1) sum += image[divider_offset] ? columns + 1 : 2;
    // The test keeps 74 - sum from wrapping, as the arithmetic is unsigned.
    const unsigned channels = sum <= 73 ? (74 - sum) / 2 / 7 : 0;
    if (sum > 75 || word(view_width_offset) != sum || word(channels_offset) != channels) {
        throw CoreError("Invalid VL.CFG view width");
    }
    for (size_t e = 0; e < envelope_count; ++e) check_envelope(image.data() + envelopes_offset + e * envelope_size);
}

std::optional<InfoWindowLayout> Preferences::info_windows() const {
    const unsigned count = word(window_count_offset);
    if (count < 1 || count > 5) return std::nullopt;
    InfoWindowLayout layout;
    layout.count = count;
    unsigned row = first_window_row;
    for (unsigned i = 0; i < count; ++i) {
        const size_t at = windows_offset + i * window_record;
        const unsigned type = word(at), channel = image[at + 2], top = image[at + 3], height = word(at + 4);
        // Each window must start on the row where the previous one ended, which rules out gaps and
        // overlaps; the check after the loop requires the last to end at row 50.
        if (type > 10 || height == 0 || top != row || row + height > screen_rows) return std::nullopt;
        layout.windows[i] = {type, channel, top, height};
        row += height;
    }
    if (row != screen_rows) return std::nullopt;
    return layout;
}

void Preferences::store_info_windows(const InfoWindowLayout& layout) {
    // The image has room for five records, so the limit keeps put_window from writing beyond them.
    const uint32_t count = layout.count > 5 ? 5 : layout.count;
    for (uint32_t i = 0; i < count; ++i) put_window(*this, i, layout.windows[i]);
    set_word(window_count_offset, uint16_t(layout.count));
}

Preferences Preferences::from_bytes(std::span<const uint8_t> bytes) {
    // The copy below has no bound of its own and relies on this check. It then overwrites every
    // default the constructor set.
    if (bytes.size() != size) throw CoreError("Invalid VL.CFG length (expected 1337 bytes)");
    Preferences p;
    std::copy(bytes.begin(), bytes.end(), p.image.begin());
    p.validate();
    return p;
}

std::optional<Preferences> read_preferences_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return std::nullopt;
        throw CoreError("Cannot open VL.CFG");
    }
    const std::streamoff end = in.tellg();
    if (end < 0) throw CoreError("Cannot read VL.CFG");
    // Checking the length before the buffer is filled means a file of the wrong size is refused
    // unread.
    if (end != std::streamoff(Preferences::size)) throw CoreError("Invalid VL.CFG length (expected 1337 bytes)");
    std::vector<uint8_t> bytes(Preferences::size);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (in.bad()) throw CoreError("Cannot read VL.CFG");
    if (in.gcount() != std::streamsize(bytes.size())) throw CoreError("Invalid VL.CFG length (expected 1337 bytes)");
    return Preferences::from_bytes(bytes);
}

Preferences preferences_for_save(const Preferences& current, std::span<const uint8_t, Preferences::editor_size> editor,
                                 std::span<const uint8_t, Preferences::palette_size> palette,
                                 std::span<const uint8_t, Preferences::envelope_size * Preferences::envelope_count> envelopes,
                                 const InfoWindowLayout& windows) {
    // Starting from the current image keeps what is not replaced below, such as the directories.
    Preferences p = current;
    p.set_word(Preferences::reserved_offset, 0);
    std::copy(editor.begin(), editor.end(), p.editor_settings().begin());
    std::copy(palette.begin(), palette.end(), p.palette().begin());
    // Byte 210 lies between the last directory field, which ends at 209, and the palette at 211.
    p.image[210] = 0;
    p.store_info_windows(windows);
    std::copy(envelopes.begin(), envelopes.end(), p.envelopes().begin());
    return p;
}

void save_preferences_file(const std::filesystem::path& path, const Preferences& preferences) {
    // Nothing in preferences_for_save checks the merged parts, so bad editor, palette or envelope
    // bytes are stopped here, before the file is touched.
    preferences.validate();
    save_binary_file(path, std::vector<uint8_t>(preferences.image.begin(), preferences.image.end()), true);
}

}  // namespace vl
