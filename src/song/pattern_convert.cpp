// The pattern conversion runner: builds a private machine for one pattern,
// installs the converter module with its two host services, runs the routine
// of the source format and turns the machine's 64-channel pattern buffer into
// a native pattern.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "core/core.hpp"
#include "core/error.hpp"
#include "core/module.hpp"
#include "song/cell_runs.hpp"
#include "song/song_import.hpp"

namespace vl {

namespace song_patterns {
// Converts a foreign pattern by letting a converter routine run on an emulated machine. The table
// gives routine names their offsets in the code segment; convert looks up the routine for its
// format there, and the two services it answers with handlers, one clearing the buffer and one
// noting that the pattern is finished. Source, buffer, code and stack each have a segment, and the
// buffer's segment is left in the data image before the call. Afterwards the cells are copied out,
// high XM instrument numbers are restored from the source, and pack_pattern makes the packed form.
const std::array<RoutineName, 97> entries{{
    {"e_allocateems", 0xC00C},
    {"e_getemspageframe", 0xC00D},
    {"e_getfreeems", 0xC00E},
    {"e_mapavailableemsmemory", 0xC00F},
    {"e_releaseems", 0xC010},
    {"e_uninitems", 0xC011},
    {"glbl_f2", 0xC012},
    {"glbl_f5", 0xC013},
    {"glbl_f6", 0xC014},
    {"glbl_f8", 0xC015},
    {"glbl_getheadermode", 0xC016},
    {"glbl_leftbrace", 0xC017},
    {"glbl_leftsquarebracket", 0xC018},
    {"glbl_rightbrace", 0xC019},
    {"glbl_rightsquarebracket", 0xC01A},
    {"i_cleartables", 0xC01B},
    {"k_iskeydown", 0xC01C},
    {"k_setscrolllock", 0xC01D},
    {"k_uninitkeyboard", 0xC01E},
    {"m_functiondivider", 0xC01F},
    {"m_functionhandler", 0xC020},
    {"m_object1list", 0xC021},
    {"midi_allocatechannel", 0xC022},
    {"midi_findchannel", 0xC023},
    {"midi_getchannel", 0xC024},
    {"mouseupdatedisable", 0xC025},
    {"music_allocatepattern", 0xC026},
    {"music_getdelay", 0xC027},
    {"music_getdisplayvariables", 0xC028},
    {"music_getinstrumentmode", 0xC029},
    {"music_getlastchannel", 0xC02A},
    {"music_getpattern", 0xC02B},
    {"music_getplaymode", 0xC02C},
    {"music_getsongsegment", 0xC02D},
    {"music_initmixtable", 0xC02E},
    {"music_initmutetable", 0xC02F},
    {"music_initstereo", 0xC030},
    {"music_lastorder", 0xC031},
    {"music_nextorder", 0xC032},
    {"music_playnote", 0xC033},
    {"music_playnote2", 0xC034},
    {"music_playpartsong", 0xC035},
    {"music_playpattern", 0xC036},
    {"music_playsong", 0xC037},
    {"music_releasepattern", 0xC038},
    {"music_setnextorder", 0xC039},
    {"music_solochannel", 0xC03A},
    {"music_soundcardloadallsamples", 0xC03B},
    {"music_soundcardloadsample", 0xC03C},
    {"music_stop", 0xC03D},
    {"music_togglechannel", 0xC03E},
    {"music_uninitmusic", 0xC03F},
    {"music_unmuteall", 0xC040},
    {"music_updatepatternoffset", 0xC041},
    {"network_updatepattern", 0xC042},
    {"o1_confirmnosave", 0xC043},
    {"o1_getamplist", 0xC044},
    {"o1_getfastamplist", 0xC045},
    {"o1_noblockdatalist", 0xC046},
    {"o1_noblockmarkedlist", 0xC047},
    {"o1_outofmemorylist", 0xC048},
    {"o1_overlapblocklist", 0xC049},
    {"o1_patternsizemismatchlist", 0xC04A},
    {"o1_patterntoolonglist", 0xC04B},
    {"o1_selectmultichannel", 0xC04C},
    {"o1_setpatternlength", 0xC04D},
    {"o1_showpatternlengthlist", 0xC04E},
    {"o1_swapoutofrangelist", 0xC04F},
    {"o1_templateerrorlist", 0xC050},
    {"o1_undolist", 0xC051},
    {"pe_clearpatterndata", 0xC052},
    {"pe_fillheader", 0xC053},
    {"pe_translate669pattern", 0x8000},
    {"pe_translatemodpattern", 0x8001},
    {"pe_translatemodpattern1", 0x8002},
    {"pe_translatemtmpattern", 0x8003},
    {"pe_translates3mpattern", 0x8004},
    {"pe_translates3mpointer8", 0x8005},
    {"pe_translatexmpattern", 0x8006},
    {"pefunction_storepattern", 0xC054},
    {"s_drawbox", 0xC055},
    {"s_drawsmallbox", 0xC056},
    {"s_drawstring", 0xC057},
    {"s_getdestination", 0xC058},
    {"s_invertcursor", 0xC059},
    {"s_restorescreen", 0xC05A},
    {"s_savescreen", 0xC05B},
    {"s_setdirectmode", 0xC05C},
    {"s_uninitscreen", 0xC05D},
    {"setinfoline", 0xC05E},
    {"translatemodcommand", 0x8007},
    {"translatexmeffect", 0x8008},
    {"translatexminstrument", 0x8009},
    {"translatexmnote", 0x800A},
    {"translatexmvolume", 0x800B},
    {"updateinfoline", 0xC05F},
    {"updatewaveform", 0xC060},
}};
}  // namespace song_patterns

namespace song_import {
namespace {

constexpr uint16_t kCode = 0x2000;
// Segments count in 16-byte steps, so each 0x1000 is 64 KB: a source of kMaxSource bytes fills its
// segment exactly and ends at 0x4000, below the buffer.
constexpr uint16_t kSource = 0x3000;
constexpr uint16_t kBuffer = 0x5000;
constexpr uint16_t kStack = 0x8000;
constexpr uint16_t kImageOffset = 0x0100;
constexpr uint64_t kBudget = 2'000'000;
constexpr std::size_t kMaxSource = 65536;

// The offsets used here are those within the code segment, so kImageOffset is taken off to index
// the array. The 664 bytes run from 0x0100 to 0x0397, and the ten bytes at 0x038E are the last.
std::array<uint8_t, 664> make_image() {
    std::array<uint8_t, 664> image{};
    auto put16 = [&](uint16_t offset, uint16_t v) {
        image[offset - kImageOffset] = static_cast<uint8_t>(v);
        image[offset - kImageOffset + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(0x0100, 0x9000);
    put16(0x0110, 63);
    put16(0x0118, 4);
    put16(0x011A, 1);
    static constexpr uint16_t periods[72] = {
        1712, 1616, 1525, 1440, 1357, 1281, 1209, 1141, 1077, 1017, 961, 907,
        856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
        428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
        214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
        107, 101, 95, 90, 85, 80, 75, 71, 67, 63, 60, 56,
        53, 50, 47, 45, 42, 40, 37, 35, 33, 31, 30, 28};
    for (int i = 0; i < 72; ++i) put16(static_cast<uint16_t>(0x0132 + 2 * i), periods[i]);
    const char names[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
    std::memcpy(&image[0x0370 - kImageOffset], names, 24);
    image[0x0388 - kImageOffset] = 0x3C;
    image[0x0389 - kImageOffset] = 0x01;
    image[0x038A - kImageOffset] = 0xFF;
    static constexpr uint8_t porta[10] = {193, 197, 198, 199, 199, 200, 200, 201, 201, 202};
    std::memcpy(&image[0x038E - kImageOffset], porta, 10);
    return image;
}

const char* routine_name(PatternFormat format) {
    switch (static_cast<uint8_t>(format)) {
    case 1: return "pe_translatemodpattern";
    case 2: return "pe_translatexmpattern";
    case 3: return "pe_translatemtmpattern";
    case 4: return "pe_translate669pattern";
    // Values outside 1 to 4 fall to the S3M routine, as they do where convert picks its entry by
    // index.
    default: return "pe_translates3mpattern";
    }
}

// Instrument bytes of channels x rows XM cells (0 where a cell has none).
std::vector<uint8_t> scan_xm_instruments(const std::vector<uint8_t>& source, unsigned channels, unsigned rows) {
    const std::size_t count = static_cast<std::size_t>(channels) * rows;
    std::vector<uint8_t> found(count, 0);
    const std::size_t size = source.size();
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (pos >= size) throw CoreError("Truncated module");
        const uint8_t b = source[pos];
        // With bit 7 set, the low five bits tell which of note, instrument, volume, effect and
        // parameter follow: 0x83 is followed by a note and an instrument, and 0x80 alone is an
        // empty cell. Without bit 7 the byte is itself the note of a full five-byte cell.
        if (b & 0x80) {
            pos += 1;
            if (b & 0x01) pos += 1;
            if (b & 0x02) {
                if (pos >= size) throw CoreError("Truncated module");
                found[i] = source[pos];
                pos += 1;
            }
            if (b & 0x04) pos += 1;
            if (b & 0x08) pos += 1;
            if (b & 0x10) pos += 1;
        } else {
            if (pos + 1 >= size) throw CoreError("Truncated module");
            found[i] = source[pos + 1];
            pos += 5;
        }
        // The fields passed over above are not tested one by one; running off the end with them
        // shows here.
        if (pos > size) throw CoreError("Truncated module");
    }
    return found;
}

}  // namespace

const std::array<uint8_t, 664>& pattern_initial() {
    static const std::array<uint8_t, 664> image = make_image();
    return image;
}

uint16_t entry(std::string_view name) {
    const auto found = find_routine(song_patterns::entries, name, false);
    if (!found) throw CoreError("Missing song converter service");
    return *found;
}

std::vector<uint8_t> pack_pattern(const std::vector<PatternCell>& cells, uint32_t rows) {
    // Written through a pointer into room for the worst case (every cell with
    // its channel, mask and five fields), then copied out at its length.
    const std::size_t room = 8 + std::size_t{rows} * (1 + pattern_channels * 7);
    const std::unique_ptr<uint8_t[]> scratch(new uint8_t[room]);
    uint8_t* const begin = scratch.get();
    uint8_t* d = begin + 8;
    // Eight empty cells side by side, to pass over runs of them at once.
    static constexpr std::size_t kRun = 8;
    // Rows divide evenly into runs, so a run that starts at a multiple of 8 cannot reach into the
    // next row.
    static_assert(pattern_channels % kRun == 0);
    static const std::vector<PatternCell> empty_run(kRun, empty_cell);
    // cells must hold rows x pattern_channels entries, as the pointer runs through them by count.
    const PatternCell* cell = cells.data();
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t ch = 0; ch < pattern_channels; ++ch, ++cell) {
            if (ch % kRun == 0 && std::memcmp(cell->data(), empty_run.data(), kRun * 5) == 0) {
                // Seven here and one from the loop make eight; ch and cell have to move together.
                ch += kRun - 1;
                cell += kRun - 1;
                continue;
            }
            const PatternCell& c = *cell;
            if (std::memcmp(c.data(), empty_cell.data(), 5) == 0) continue;
            // Only the fields the cell holds are written: a field in the mask
            // replaces the channel's value in the row reader, so an absent
            // instrument written as 0 would silence the note.
            const bool note = c[0] != 253;
            const bool instrument = c[1] != 0;
            const bool volume = c[2] != 255;
            // Command and parameter travel as a pair, so either being nonzero writes both.
            const bool command = c[3] != 0 || c[4] != 0;
            const uint8_t mask = static_cast<uint8_t>((note ? 1 : 0) | (instrument ? 2 : 0) | (volume ? 4 : 0) |
                                                      (command ? 8 : 0));
            if (mask == 0) continue;
            *d++ = static_cast<uint8_t>((ch + 1) | 0x80);
            *d++ = mask;
            if (note) *d++ = c[0];
            if (instrument) *d++ = c[1];
            if (volume) *d++ = c[2];
            if (command) {
                *d++ = c[3];
                *d++ = c[4];
            }
        }
        *d++ = 0;
    }
    // Only the low 16 bits of an oversized length fit; the native writer
    // refuses such a pattern anyway.
    const std::size_t length = static_cast<std::size_t>(d - begin) - 8;
    begin[0] = static_cast<uint8_t>(length);
    begin[1] = static_cast<uint8_t>(length >> 8);
    begin[2] = static_cast<uint8_t>(rows);
    begin[3] = static_cast<uint8_t>(rows >> 8);
    std::memset(begin + 4, 0, 4);
    return std::vector<uint8_t>(begin, d);
}

VlPattern convert(const std::vector<uint8_t>& source, PatternFormat format, unsigned channels, unsigned rows,
                  unsigned tempo, unsigned instruments) {
    if (source.size() > kMaxSource) throw CoreError("Module pattern exceeds source segment");
    // Looked up on the first call and kept for later ones; a missing name throws.
    static const uint16_t clear_entry = entry("pe_clearpatterndata");
    static const uint16_t store_entry = entry("pefunction_storepattern");
    // The order is that of the format's numeric value, 0 to 4, because the call below picks the
    // entry by that number.
    static const std::array<uint16_t, 5> routine_entries{
        entry(routine_name(PatternFormat::s3m)), entry(routine_name(PatternFormat::mod)),
        entry(routine_name(PatternFormat::xm)), entry(routine_name(PatternFormat::mtm)),
        entry(routine_name(PatternFormat::six_six_nine))};

    Machine machine(1, 256);
    Core& core = machine.core;
    pattern_bind(core, kCode);
    install_image(core, kCode, kImageOffset, pattern_initial());
    // Bulk copies below give the same bytes as one access per byte wherever
    // the whole range lies in plain memory; elsewhere each byte goes through
    // the machine and fails where such an access fails.
    const auto source_size = static_cast<uint32_t>(source.size());
    if (uint8_t* p = core.plain_bytes(kSource, 0, source_size)) {
        std::memcpy(p, source.data(), source_size);
    } else {
        for (uint32_t i = 0; i < source_size; ++i) core.write(8, kSource, i, source[i]);
    }
    // Names the buffer's segment to the routine. It has to follow install_image, whose image holds
    // 0x9000 in this word.
    core.write(16, kCode, 0x0100, kBuffer);

    // Covers at least the rows read back later, which are 64, or the larger of rows and 32 for XM
    // and 669. A 16-row XM pattern thus has cleared cells to show in rows 16 to 31.
    const unsigned cleared_rows = std::max(rows, 64u);
    bool stored = false;
    core.bind(FarAddress(kCode, clear_entry), [cleared_rows](Core& c) {
        const uint32_t cells = cleared_rows * static_cast<uint32_t>(pattern_channels);
        if (uint8_t* p = c.plain_bytes(kBuffer, 0, cells * 5)) {
            cell_runs::fill_empty(p, cells);
            return;
        }
        for (uint32_t i = 0; i < cells; ++i) {
            const uint32_t at = i * 5;
            c.write(32, kBuffer, at, 0x00FF00FDu);  // 253, 0, 255, 0
            c.write(8, kBuffer, at + 4, 0);
        }
    });
    // Notes the call and copies nothing; the cells stay in the machine's buffer and are read out
    // below.
    core.bind(FarAddress(kCode, store_entry), [&stored](Core&) { stored = true; });

    core.cs = kCode;
    core.ds = kSource;
    core.ss = kStack;
    core.sp = module::kStackPointer;
    core.reset_budget(kBudget);

    // The routines differ in the registers they are given: 669 has the tempo in ah and the last
    // row index in cl (63 for 64 rows), MOD the channel count in ax, XM the rows in ax and the
    // channels in cx. MTM and S3M get no arguments.
    switch (static_cast<uint8_t>(format)) {
    case 3: break;
    case 4:
        core.ah = static_cast<uint8_t>(tempo);
        core.cl = static_cast<uint8_t>(rows - 1);
        break;
    case 1: core.ax = static_cast<uint16_t>(channels); break;
    case 2:
        core.ax = static_cast<uint16_t>(rows);
        core.cx = static_cast<uint16_t>(channels);
        break;
    default: break;
    }
    const uint8_t selector = static_cast<uint8_t>(format);
    core.call_far(FarAddress(kCode, routine_entries[selector >= 1 && selector <= 4 ? selector : 0]));
    // Two signs of a full run: the store service was reached, and the stack pointer is back where
    // it started. Without both, the buffer may hold half a pattern.
    if (!stored || core.sp != module::kStackPointer) throw CoreError("Song pattern converter did not return correctly");

    const bool is_xm = format == PatternFormat::xm;
    std::vector<uint8_t> scanned;
    // Instrument numbers above 99 are taken from the source rather than from the converter's
    // output, so the scan is needed just when the module has that many instruments.
    if (is_xm && instruments > 99 && channels * rows != 0) scanned = scan_xm_instruments(source, channels, rows);

    uint32_t result_rows = 64;
    // XM and 669 keep their own row count but get at least 32: 16 rows become 32, and 48 stay 48.
    // The other formats give 64, whatever rows says.
    if (is_xm || format == PatternFormat::six_six_nine) result_rows = rows >= 32 ? rows : 32;

    VlPattern pattern;
    pattern.rows = result_rows;
    pattern.revision = 0;
    const std::size_t cell_count = static_cast<std::size_t>(result_rows) * pattern_channels;
    pattern.cells = cell_runs::empty(cell_count);
    // The buffer is copied over the cells as one block, which needs PatternCell to be its five
    // bytes without padding.
    static_assert(sizeof(PatternCell) == 5);
    if (const uint8_t* p = core.plain_bytes(kBuffer, 0, static_cast<uint32_t>(cell_count * 5))) {
        std::memcpy(pattern.cells.data(), p, cell_count * 5);
    } else {
        for (std::size_t i = 0; i < cell_count; ++i)
            for (uint32_t k = 0; k < 5; ++k)
                pattern.cells[i][k] = static_cast<uint8_t>(core.read(8, kBuffer, static_cast<uint32_t>(i * 5 + k)));
    }
    if (!scanned.empty()) {
        for (uint32_t r = 0; r < result_rows && r < rows; ++r) {
            for (uint32_t ch = 0; ch < channels && ch < pattern_channels; ++ch) {
                // The scan is laid out by the source's channel count, the pattern by
                // pattern_channels: with 8 source channels, row 2, channel 3 is entry 19 of the
                // scan but cell 131 of the 64-channel pattern. Source channels past
                // pattern_channels were scanned to keep the place in the data and are dropped
                // here.
                const uint8_t ins = scanned[static_cast<std::size_t>(r) * channels + ch];
                // A number beyond the module's instrument count is not taken; the converter's
                // value stands.
                if (ins > 99 && ins <= instruments)
                    pattern.cells[static_cast<std::size_t>(r) * pattern_channels + ch][1] = ins;
            }
        }
    }
    // Packed after the instrument numbers are put in, so both forms of the pattern agree.
    pattern.packed = pack_pattern(pattern.cells, result_rows);
    return pattern;
}

}  // namespace song_import
}  // namespace vl
