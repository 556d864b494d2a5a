// The top panel of rows 1..9 (banner, song and file name, sample or
// instrument, speed and tempo, order, pattern and row, octave, play time,
// memory and the output meters) and its records for the high-resolution skin.
#include <cmath>
#include <cstdio>
#include <string>

#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/frames.hpp"
#include "ui/pages/render_support.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {

// Row 1: nine blanks that fall left of the panel, then the 57-character banner.
const unsigned char header1[] =
    "         "
    "          Vorlune Dirurez  -  sample-based module tracker"
    "\r"
    "         \xFE\x21\x8B\xFF\x19\x86\x8A\xFF\x0B\x20\x8B\xFF\x1C\x86\x8A"
    "\r"
    "\xFE\x20" "Song Name\xFE\x21\x84\xFE\x05\xFF\x19\x20\xFE\x23\x83";

// This label and the one in header3 are both 11 cells wide, so either fully covers the other and
// the number field starts at column 50 in both cases.
const unsigned char header2[] = " Instrument\xFE\x21\x84\xFE\x07  :\xFF\x19\x20\xFE\x23\x83";
const unsigned char header3[] = "     Sample\xFE\x21\x84\xFE\x07  :\xFF\x19\x20\xFE\x23\x83";

// Seven cells in all, the width of a "000/000" pair, so the values drawn later by Canvas::header
// fit exactly over it.
#define SLASH_FIELD "\xFE\x05   \xFE\x01/\xFE\x05   "
// The literals are split after some escapes because a hex escape takes in every hex digit that
// follows: "\xFD" joined to "Dk" would read the D as part of the number. Run counts, glyphs and
// attributes must not be 0, which would end the text.
const unsigned char header4[] =
    "File Name\xFE\x21\x84\xFE\x05\xFF\x12\x20\xFE\x23\x80\xFF\x06\x81\x88"
    "\xFE\x20" "Speed/Tempo\xFE\x21\x84" SLASH_FIELD "\xFE\x23\x80\xFF\x14\x81\x88"
    "\r"
    "\xFE\x20" "    Order\xFE\x21\x84" SLASH_FIELD "\xFE\x23\x80\xFF\x0A\x81\x88"
    "\xFE\x20\xFF\x0C\x20" "Octave\xFE\x21\x84\xFE\x05 \xFE\x23\x80\xFF\x05\x81\x88"
    "\r"
    "\xFE\x20" "  Pattern\xFE\x21\x84" SLASH_FIELD "\xFE\x23\x83"
    "\xFE\x20" " F1...Help       F9.....Load \xFE\x23\x89\x81\x88"
    "\xFE\x20\xFF\x0B\x20" "FreeMem \xFD" "Dk "
    "\r"
    "\xFE\x20" "      Row\xFE\x21\x84" SLASH_FIELD "\xFE\x23\x83"
    "\xFE\x20" " ESC..Main Menu  F5/F8..Play / Stop\xFF\x08\x20" "FreeEMS \xFD" "Dk"
    "\r"
    "\xFE\x23\xFF\x09\x20\x89\xFF\x07\x81\x88";
#undef SLASH_FIELD

namespace {

// The width is a minimum: 7 at width 3 gives "007", but 1234 stays "1234".
std::string digits(unsigned value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*u", width, value);
    return buffer;
}

// A fixed-size name field of a song record, up to its first 0 byte.
template <std::size_t N>
std::string record_name(const std::array<uint8_t, N>& record, std::size_t at, std::size_t size) {
    // A name that fills its field needs no 0 byte. With at 20 and size 26 the bytes read are
    // 20..45, and the test against N stops a field that would run past the record.
    std::string name;
    for (std::size_t i = at; i < at + size && i < N && record[i] != 0; ++i) name += char(record[i]);
    return name;
}

// Meter level 0..64 of a linear peak, -48 dB giving 0; negative when silent.
double meter_level(float v) {
    // Written as a negated comparison so that NaN also counts as silent.
    if (!(v > 0.0f)) return -1.0;
    // Full scale 1.0 gives 64 and 0.5 gives about 56. Peaks above 1.0 exceed 64 and those below
    // -48 dB go negative, so callers handle both ends.
    return (20.0 * std::log10(double(v)) + 48.0) * 64.0 / 48.0;
}

}  // namespace

// Interprets the byte codes of the panel texts one at a time. The offset shifts only the first
// row, and the attribute carries over from row to row until the next 0xFE.
void Canvas::header_text(int col, int row, const unsigned char* data, int offset) {
    unsigned attr = 0x20;
    int c = col + offset, r = row;
    bool first_row = true;
    auto put = [&](unsigned g) {
        // The banner's leading blanks never reach column 0 or beyond it.
        if (offset == 0 || !first_row || int64_t(origin_col) + c > 0) glyph(c, r, g, attr);
        // The column advances even when the glyph is skipped, which keeps the rest of the row in
        // place.
        ++c;
    };
    std::size_t i = 0;
    // Bounds the work if a text lacks its ending 0; a run counts as one code.
    for (int codes = 0; codes < 2048; ++codes) {
        const unsigned char b = data[i++];
        if (b == 0) return;
        // A new row starts at col without the offset, so the banner's shift of -10 does not reach
        // the rows below it.
        if (b == 13) {
            c = col;
            ++r;
            first_row = false;
        } else if (b == 0xFE) {
            // A 0 where an operand belongs is the text's end; nothing past it is read.
            if (data[i] == 0) return;
            attr = data[i++];
        } else if (b == 0xFF) {
            // The count is tested first, so the byte after an ending 0 is not read.
            if (data[i] == 0 || data[i + 1] == 0) return;
            const unsigned n = data[i], g = data[i + 1];
            i += 2;
            for (unsigned k = 0; k < n; ++k) put(g);
        } else if (b == 0xFD) {
            for (int k = 0; k < 3; ++k) put('-');
        } else {
            put(b);
        }
    }
}

void Canvas::header(const State& state, unsigned octave, const VlSong* song) {
    const Page page = state.page;
    const bool sample_page = page == page_samples || page == page_load_sample || page == page_sample_library;
    const bool instrument_list = page >= page_instrument_general && page <= page_instrument_pitch;
    // True only with a song present, which lets the instrument branch below use song without
    // another test. Header byte 44, bit 4, selects instruments, but sample pages and the
    // instrument list pages keep the "Sample" label.
    const bool instrument_label = song && (song->header[44] & 4) && !sample_page && !instrument_list;

    // The static texts go first; their blank fields clear old contents before the values are drawn
    // over them.
    header_text(2, 1, header1, -10);
    header_text(38, 3, instrument_label ? header2 : header3, 0);
    header_text(2, 4, header4, 0);

    const std::string title = song ? song->title.substr(0, 25) : std::string();
    text(12, 3, title, 5);

    if (!state.file_name.empty())
        host_text(12, 4, state.file_name, 18, 5);
    else
        text(12, 4, padded(state.file_label, 18), 5);

    // These are last indices, not counts: three orders show as 002. An empty list shows 000.
    const unsigned last_order = song && !song->orders.empty() ? unsigned(song->orders.size() - 1) : 0;
    const unsigned last_pattern = song && !song->patterns.empty() ? unsigned(song->patterns.size() - 1) : 0;
    // 63 stands in when there is no song, the pattern is not in the list, or it has no rows.
    unsigned last_row = 63;
    if (song && state.current_pattern < song->patterns.size() && song->patterns[state.current_pattern].rows > 0)
        last_row = song->patterns[state.current_pattern].rows - 1;
    const std::string order_text = digits(state.order_cursor, 3) + "/" + digits(last_order, 3);
    const std::string pattern_text = digits(state.current_pattern, 3) + "/" + digits(last_pattern, 3);
    const std::string row_text = digits(state.current_row, 3) + "/" + digits(last_row, 3);
    text(12, 5, order_text, 5);
    text(12, 6, pattern_text, 5);
    text(12, 7, row_text, 5);

    // The sample or instrument field; the instrument list pages show the keyboard table's sample.
    unsigned number = 0;
    std::string name;
    // Takes a zero-based index. Without a song the first four samples have built-in waveform
    // names; an index out of range gives an empty name.
    auto sample_name = [&](unsigned index) -> std::string {
        if (song) return index < song->samples.size() ? record_name(song->samples[index].header, 20, 26) : "";
        static const char* const waves[4] = {"Sine", "Triangle", "Square", "Saw"};
        return index < 4 ? waves[index] : "";
    };
    if (instrument_list) {
        // key_sample is already one-based, with 0 for none. Testing for 0 keeps number - 1 from
        // wrapping, and the field then shows "00:" with a blank name.
        number = state.instrument_state.key_sample;
        if (number > 0) name = sample_name(number - 1);
    } else if (instrument_label) {
        number = state.instrument + 1;
        if (state.instrument < song->instruments.size())
            name = record_name(song->instruments[state.instrument], 32, 26);
    } else {
        number = state.sample + 1;
        name = sample_name(state.sample);
    }
    text(50, 3, digits(number, 2) + ":" + padded(name, 25), 5);

    // Live values win during playback, then the song's header bytes; 6 and 125 show only when
    // stopped without a song.
    unsigned speed = 6, tempo = 125;
    if (state.playing) {
        speed = state.play_speed;
        tempo = state.play_tempo;
    } else if (song) {
        speed = song->header[50];
        tempo = song->header[51];
    }
    text(50, 4, digits(speed, 3) + "/" + digits(tempo, 3), 5);
    text(50, 5, std::to_string(octave), 5);

    const unsigned seconds = state.play_seconds;
    const std::string time = std::to_string(seconds / 3600) + ":" + digits((seconds / 60) % 60, 2) + ":" +
                             digits(seconds % 60, 2);

    if (modern) {
        if (song) {
            // Multiplies before dividing to keep precision: a width of 632 gives 608 * 58 / 76 +
            // 16 = 480 for the first value.
            header_band = {(width - 24) * 58 / 76 + 16, 70, width - 8, 80, song->header[49]};
        }
        header_presentation.shown = true;
        header_presentation.title = song ? song->title : std::string();
        header_presentation.file = state.file_name.empty() ? state.file_label : state.file_name;
        // Takes the unpadded name, just as the title above is not cut to 25 characters, since
        // these records are not bound to the cell layout.
        header_presentation.sample = std::string(instrument_label ? "Instrument " : "Sample ") + digits(number, 2) + ": " + name;
        header_presentation.order = order_text;
        header_presentation.pattern = pattern_text;
        header_presentation.row = row_text;
        header_presentation.speed_tempo = digits(speed, 3) + " / " + digits(tempo, 3);
        header_presentation.octave = std::to_string(octave);
        header_presentation.time = time;
        header_presentation.memory = "Free RAM " + state.free_ram + "   VL RAM " + state.process_ram;
    }

    text(63, 9, "Time   " + time, 0x20);

    // With meters hidden, the memory texts are skipped too and header_extras is left untouched;
    // the time and the modern records are already set by now.
    if (!state.meters_shown) return;
    text(2, 9, "Free RAM " + state.free_ram, 0x21);
    text(28, 9, "VL RAM " + state.process_ram, 0x21);
    // Pixels, at 8 per cell: 520 is column 65, leaving room for the channel letter at column 63.
    const int x0 = 8 * origin_col + 520;
    for (int k = 0; k < 2; ++k) {
        text(63, 6 + k, std::string(1, k == 0 ? 'L' : 'R') + std::string(15, ' '), 0x20);
        const int y = 48 + 8 * k;
        fill(x0, y, 104, 7, 0);
        const double l = meter_level(state.meters.peak[std::size_t(k)]);
        if (l >= 0) {
            // 26 segments of 4 pixels fill the 104 pixel bar, each 3 wide with a 1 pixel gap.
            // Level 32 lights 13; levels below 3 round down to none.
            const int n = l > 64 ? 26 : int(std::floor(l)) * 26 / 64;
            for (int i = 0; i < n; ++i) fill(x0 + 4 * i, y, 3, 7, 5);
        }
        const double h = meter_level(state.meters.hold[std::size_t(k)]);
        if (h >= 0) {
            const int whole = h > 64 ? 65 : int(std::floor(h));
            if (whole != 0) {
                // Keeps the hold line inside the bar, whose last pixel is 103: level 63 gives 102,
                // while level 64 would give 104 and is held at 103.
                const int p = (h > 64 || whole * 104 >= 6592) ? 103 : whole * 104 / 64;
                fill(x0 + p, y, 1, 7, 3);
            }
        }
        if (state.meters.clip[std::size_t(k)]) text(78, 6 + k, "!", 4);
    }
    // The recorded rectangle spans both channels, two rows of 8 pixels from y 48, and carries the
    // same meter values as were drawn here.
    header_extras.x = x0;
    header_extras.y = 48;
    header_extras.width = 104;
    header_extras.height = 16;
    header_extras.meters = state.meters;
}

}  // namespace vl::ui
