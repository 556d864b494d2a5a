// The adaptive Sample List page: its geometry at 80 x 50 and in the wide
// modern layout, the settings' values in their copied panels, readable
// stretched labels, the waveform summary of real
// corpus samples against numpy (fixtures/adaptive_expect.py), the summary
// cache, play heads and the number entry's caret.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <tuple>
#include <sstream>

#include "canvas_support.hpp"
#include "editor/pattern_editor.hpp"
#include "song/sample_file.hpp"
#include "ui/adaptive/adaptive_geometry.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

std::string screen_text(const Canvas& c, int col, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += char(test::char_at(c, col + i, row));
    return s;
}

VlSample corpus_sample(const std::string& name) {
    return SampleFile::load(test::read_file(test::corpus_dir() / "samples" / "wav" / name));
}

struct Expected {
    uint32_t view_start = 0, view_end = 0;
    int columns = 0;
    std::vector<std::pair<int32_t, int32_t>> pairs;
};

Expected expected_summary(int index) {
    std::ifstream in(test::ui_data("adaptive_summary.txt"));
    Expected e;
    std::string head, body, name;
    for (int i = 0; i <= index; ++i) {
        std::getline(in, head);
        std::getline(in, body);
    }
    std::istringstream h(head), b(body);
    h >> name >> e.view_start >> e.view_end >> e.columns;
    int32_t lo, hi;
    while (b >> lo >> hi) e.pairs.push_back({lo, hi});
    return e;
}

class AdaptiveSamples : public ::testing::Test {
protected:
    PatternEditor editor;
    State state;
    Canvas canvas;
    void SetUp() override { state.page = page_samples; }
};

TEST_F(AdaptiveSamples, ModernGeometryAt80x50) {
    state.modern = true;
    canvas.render(state, editor, nullptr);
    EXPECT_FALSE(canvas.adaptive_active);  // the shell maps this page with SamplePageLayout
    EXPECT_TRUE(canvas.panels.empty());
    EXPECT_EQ(test::char_at(canvas, 35, 12), vga_boxes[27][0][2].glyph);  // list box right edge
    EXPECT_EQ(test::char_at(canvas, 54, 25), vga_boxes[9][0][0].glyph);   // plot box 54..77 x 25..30
    EXPECT_EQ(test::char_at(canvas, 77, 30), vga_boxes[9][2][2].glyph);
    EXPECT_EQ(canvas.sample_plot.left, 440);
    EXPECT_EQ(canvas.sample_plot.top, 208);
    EXPECT_EQ(canvas.sample_plot.right, 440 + 176);
    EXPECT_EQ(canvas.sample_plot.bottom, 208 + 32);
    EXPECT_EQ(screen_text(canvas, 31, 13, 4), "Play");
    EXPECT_EQ(screen_text(canvas, 38, 14, 14), "Default Volume");  // panel 0 in place
    EXPECT_EQ(test::attr_at(canvas, 60, 27), 13u);
}

TEST_F(AdaptiveSamples, WideModernLayoutAt160x100) {
    state.modern = true;
    canvas.size(1280, 800);
    canvas.render(state, editor, nullptr);
    // list_right 67, plot from column 86 and row 13; the information panel below it.
    EXPECT_EQ(test::char_at(canvas, 67, 12), vga_boxes[27][0][2].glyph);
    EXPECT_EQ(canvas.sample_plot.left, 8 * 87);
    EXPECT_EQ(canvas.sample_plot.top, 8 * 14);
    EXPECT_EQ(canvas.sample_plot.bottom, 8 * 80);
    // Panel 5 at (86, 81), 34 wide: values box from v - 1 = 99, labels right-aligned before it.
    EXPECT_EQ(test::char_at(canvas, 99, 81), vga_boxes[27][0][0].glyph);
    EXPECT_EQ(screen_text(canvas, 91, 82, 8), "Filename");
    EXPECT_EQ(screen_text(canvas, 94, 83, 5), "Speed");
    EXPECT_EQ(screen_text(canvas, 93, 92, 6), "Length");
    EXPECT_EQ(screen_text(canvas, 2, 13 + 84, 2), "85");  // 85 sample rows
    EXPECT_EQ(screen_text(canvas, 2, 13 + 85, 2), "  ");
}

// A 16-bit sample with a ping-pong loop and every setting away from its default.
std::shared_ptr<VlSong> song_with_settings() {
    auto song = std::make_shared<VlSong>();
    VlSample s;
    s.header = default_sample_header();
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s.header[std::size_t(at + i)] = uint8_t(v >> (8 * i));
    };
    const std::string file = "KICK.WAV";
    std::copy(file.begin(), file.end(), s.header.begin() + 4);
    s.header[17] = 32;           // global volume
    s.header[18] = 0x02 | 0x10 | 0x40;  // 16-bit, loop on, ping-pong
    s.header[19] = 48;           // default volume
    s.header[47] = 0x80 | 20;    // pan in use, 20
    put32(48, 5000);
    put32(52, 100);
    put32(56, 2000);
    put32(60, 22050);
    s.header[76] = 5, s.header[77] = 7, s.header[78] = 9;
    s.sixteen_bit = true;
    s.pcm.assign(5000, 0);
    song->samples.push_back(std::move(s));
    return song;
}

TEST_F(AdaptiveSamples, SettingsValuesTravelWithTheirPanels) {
    // 130 x 75 in the plain look: list_right 55, P = 56, D = 25; the panels
    // land at rows 12, 25, 38, 53 and 67 (bars) and column 74 (information).
    const auto song = song_with_settings();
    canvas.size(1040, 600);
    canvas.render(state, editor, song.get());
    struct Value {
        int col, row;
        const char* text;
    };
    // The sample page's own places (columns 38..73, rows 13..46) moved with their panel.
    const Value values[] = {
        {84, 13, "KICK.WAV"}, {84, 14, "0022050"}, {84, 15, "On Ping Pong"}, {84, 16, "0000100"},
        {84, 17, "0002000"},  {84, 18, "Off"},     {84, 22, "16 bits"},      {84, 23, "00005000"},
        {68, 16, "048"},      {68, 29, "032"},     {58, 42, "On "},          {68, 43, "020"},
        {68, 57, "005"},      {68, 71, "007"},     {93, 71, "009"},
    };
    for (const Value& v : values)
        EXPECT_EQ(screen_text(canvas, v.col, v.row, int(std::strlen(v.text))), v.text) << v.col << "," << v.row;
    EXPECT_EQ(test::attr_at(canvas, 84, 14), 2u);
    // The pixels came along with the cells.
    const Canvas& ref = *canvas.reference;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(test::pixel_at(canvas, 84 * 8 + x, 14 * 8 + y), test::pixel_at(ref, 64 * 8 + x, 14 * 8 + y));

    // The modern look relays the information panel: values from column
    // v = x + W * 10 / 24 at most up to the box's right edge, labels before it.
    state.modern = true;
    for (const auto& [size, x, y, W] : {std::tuple{std::pair{640, 400}, 54, 12, 24},
                                        std::tuple{std::pair{1280, 800}, 86, 81, 34}}) {
        canvas.size(size.first, size.second);
        canvas.render(state, editor, song.get());
        const int v = x + W * 10 / 24;
        EXPECT_EQ(screen_text(canvas, v, y + 1, 8), "KICK.WAV") << W;
        EXPECT_EQ(screen_text(canvas, v, y + 2, 7), "0022050") << W;
        EXPECT_EQ(screen_text(canvas, v, y + 3, 12), "On Ping Pong") << W;
        EXPECT_EQ(test::attr_at(canvas, v, y + 2), 2u) << W;
        EXPECT_EQ(screen_text(canvas, v - 5, y + 3, 4), "Loop") << W;
        EXPECT_EQ(test::attr_at(canvas, v - 5, y + 3), 32u) << W;
        EXPECT_EQ(screen_text(canvas, v, y + 11, 8), "00005000") << W;
    }
}

TEST_F(AdaptiveSamples, StretchedPanelKeepsLabelsReadable) {
    // At 174 columns the vibrato panels (24 wide) are stretched to 40.
    state.modern = true;
    canvas.size(174 * 8, 480);
    canvas.render(state, editor, nullptr);
    const SamplePageLayout g(174, 60, true);
    ASSERT_EQ(g.panels[6].stretch, 40);
    const Canvas& ref = *canvas.reference;
    const std::string label = "Vibrato Waveform";
    int o = -1;
    for (int k = 0; k + int(label.size()) <= 24 && o < 0; ++k)
        if (screen_text(ref, 54 + k, 33, int(label.size())) == label) o = k;
    ASSERT_GE(o, 0);
    const int at = g.panels[6].col + std::min(40 - int(label.size()), o * 40 / 24);
    EXPECT_EQ(screen_text(canvas, at, g.panels[6].row + 2, int(label.size())), label);
    // No stray copies of its letters in the stretched row.
    const std::string row = screen_text(canvas, g.panels[6].col, g.panels[6].row + 2, 40);
    EXPECT_EQ(row.find('V'), std::size_t(at - g.panels[6].col));
    EXPECT_EQ(row.rfind('V'), std::size_t(at - g.panels[6].col));
}

// In the modern look the pan toggle's button frame (13 cells, 3 pixels into
// the row below it) crosses neither the pan bar nor its value: every cell of
// the value still shows exactly its glyph, so the skin draws it as text.
TEST_F(AdaptiveSamples, PanToggleFrameLeavesThePanBarAndItsValueClear) {
    const auto song = song_with_settings();  // pan 20, in use
    state.modern = true;
    for (const auto& [w, h] : {std::pair{640, 400}, std::pair{1280, 800}}) {
        canvas.size(w, h);
        canvas.render(state, editor, song.get());
        const SamplePageLayout g(w / 8, h / 8, w > 895);
        const auto& pan = g.panels[2];
        const int x = pan.col, y = pan.row;
        EXPECT_EQ(screen_text(canvas, x + 2, y + 4, 13), "   Pan: On   ") << w;
        // The toggle's frame: pixels (8(x + 2) - 1 .. 8(x + 15), 8(y + 4) - 4 .. 8(y + 4) + 11).
        const int fx0 = 8 * (x + 2) - 1, fx1 = 8 * (x + 15), fy1 = 8 * (y + 4) + 11;
        int value_row = -1, value_col = -1;
        for (int r = y + 5; r < y + 8 && value_row < 0; ++r)
            for (int c = x; c + 3 <= x + 18; ++c)
                if (screen_text(canvas, c, r, 3) == "020") value_row = r, value_col = c;
        ASSERT_GE(value_row, 0) << w;
        std::array<unsigned char, 8> bits{};
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(canvas.skin_cell(value_col + k, value_row, bits)) << w << " digit " << k;
            const bool under = 8 * (value_col + k) <= fx1 && 8 * (value_col + k + 1) > fx0 && 8 * value_row <= fy1;
            EXPECT_FALSE(under) << w;
        }
        // The bar's track lies wholly below the frame's bottom edge, and no
        // cell of the row under the toggle keeps the plain bar's glyphs.
        EXPECT_GT(8 * value_row + 2, fy1) << w;
        for (int c = x + 1; c < x + 17; ++c) EXPECT_EQ(test::char_at(canvas, c, y + 5), uint32_t(' ')) << w << "," << c;
    }
}

TEST_F(AdaptiveSamples, SummaryMatchesNumpyForCorpusSamples) {
    auto song = std::make_shared<VlSong>();
    song->samples.push_back(corpus_sample("alsa-utils__Front_Left.wav"));
    song->samples.push_back(corpus_sample("gambas3-examples__Wallhit.wav"));
    ASSERT_FALSE(song->samples[1].sixteen_bit);
    state.modern = true;
    canvas.size(1300, 850);
    for (int index : {0, 2}) {
        state.sample = index == 0 ? 0 : 1;
        const Expected e = expected_summary(index);
        canvas.render(state, editor, song.get());
        ASSERT_TRUE(canvas.sample_plot.summary);
        ASSERT_EQ(canvas.sample_plot.right - canvas.sample_plot.left, e.columns);
        EXPECT_EQ(*canvas.sample_plot.summary, e.pairs) << index;
        EXPECT_EQ(canvas.sample_plot.editor.view_end, e.view_end);
    }
    // A zoomed view taken from the waveform editor on the 80 x 50 plot.
    const Expected e = expected_summary(1);
    state.sample = 0;
    state.wave_editor.sample = 0;
    state.wave_editor.length = uint32_t(song->samples[0].pcm.size());
    state.wave_editor.view_start = e.view_start;
    state.wave_editor.view_end = e.view_end;
    Canvas small;
    small.render(state, editor, song.get());
    ASSERT_TRUE(small.sample_plot.summary);
    EXPECT_EQ(*small.sample_plot.summary, e.pairs);
}

TEST_F(AdaptiveSamples, SummaryCacheFollowsItsInputs) {
    auto song = std::make_shared<VlSong>();
    song->samples.push_back(corpus_sample("alsa-utils__Front_Left.wav"));
    state.modern = true;
    const uint32_t length = uint32_t(song->samples[0].pcm.size());
    state.wave_editor.sample = 0;
    state.wave_editor.length = length;
    state.wave_editor.view_end = length;
    canvas.render(state, editor, song.get());
    const auto first = canvas.sample_plot.summary;
    canvas.render(state, editor, song.get());
    EXPECT_EQ(canvas.sample_plot.summary, first);  // unchanged: the same vector
    state.wave_editor.view_start = 100;
    canvas.render(state, editor, song.get());
    EXPECT_NE(canvas.sample_plot.summary, first);
    // The waveform editor's lists alone are no change of the frames.
    const auto before = canvas.sample_plot.summary;
    state.wave_editor.undo.emplace_back();
    canvas.render(state, editor, song.get());
    EXPECT_EQ(canvas.sample_plot.summary, before);
    // A value changed in place keeps the data pointer and the length; its
    // raised revision shows the edit at the next paint.
    VlSample& sample = song->samples[0];
    const int16_t* data = sample.pcm.data();
    sample.pcm[200] = 32767;
    ++sample.revision;
    ASSERT_EQ(sample.pcm.data(), data);
    canvas.render(state, editor, song.get());
    EXPECT_NE(canvas.sample_plot.summary, before);
    EXPECT_EQ(canvas.sample_plot.summary->at(0).second, 32767);
    // A sample of the same length assigned over it keeps the data pointer and,
    // read from a file, carries revision 0 like the first: its frames show.
    VlSample other = corpus_sample("alsa-utils__Front_Left.wav");
    std::reverse(other.pcm.begin(), other.pcm.end());
    sample.revision = other.revision;
    canvas.render(state, editor, song.get());
    const auto edited = canvas.sample_plot.summary;
    sample = other;
    ASSERT_EQ(sample.pcm.data(), data);
    canvas.render(state, editor, song.get());
    EXPECT_NE(canvas.sample_plot.summary, edited);
    EXPECT_EQ(*canvas.sample_plot.summary, *summarise_frames(other, 100, length, int(canvas.sample_plot.summary->size())));
    // The plain look draws from the same cache: an in-place edit there shows too.
    state.modern = false;
    canvas.size(1040, 560);
    canvas.render(state, editor, song.get());
    const auto plain = canvas.pixels;
    canvas.render(state, editor, song.get());
    EXPECT_EQ(canvas.pixels, plain);
    std::fill(sample.pcm.begin(), sample.pcm.end(), int16_t(0));
    ++sample.revision;
    canvas.render(state, editor, song.get());
    EXPECT_NE(canvas.pixels, plain);
}

TEST_F(AdaptiveSamples, PlayHeadsAndPreviewSlot) {
    auto song = std::make_shared<VlSong>();
    song->samples.resize(2);
    song->samples[1].pcm.assign(1000, 0);
    song->samples[1].header[18] = 1;
    state.modern = true;
    state.sample = 1;
    state.voice_summary[0] = {};
    state.voice_summary[0].present = 1;
    state.voice_summary[0].sample = 2;
    state.voice_summary[0].position = 400;
    state.voice_summary[1].present = 1;
    state.voice_summary[1].sample = 2;
    state.voice_summary[1].position = 1000;  // past the end: skipped
    state.voice_summary[2].present = 0;
    state.voice_summary[2].sample = 2;
    state.voice_summary[3].present = 1;
    state.voice_summary[3].sample = 100;  // the preview slot
    state.voice_summary[3].position = 50;
    state.voice_summary[4].present = 1;
    state.voice_summary[4].sample = 1;  // another sample
    state.preview_sample = 1;
    state.preview_offset = 20;
    canvas.render(state, editor, song.get());
    EXPECT_EQ(canvas.sample_plot.play_heads, (std::vector<uint32_t>{400, 70}));
    state.preview_sample = 0;
    canvas.render(state, editor, song.get());
    EXPECT_EQ(canvas.sample_plot.play_heads, (std::vector<uint32_t>{400}));
}

TEST_F(AdaptiveSamples, NumberEntryCaretAfterFourDigits) {
    state.modern = true;
    state.sample_controls.number_entry_open = true;
    state.sample_controls.number_entry_text = {'1', '2', '3', '4'};
    canvas.size(800, 600);
    canvas.render(state, editor, nullptr);
    const int dc = (100 - 80) / 2, dr = (75 - 50) / 2;
    EXPECT_EQ(screen_text(canvas, 44 + dc, 26 + dr, 4), "1234");
    EXPECT_EQ(test::char_at(canvas, 48 + dc, 26 + dr), 32u);
    EXPECT_EQ(test::attr_at(canvas, 48 + dc, 26 + dr), 48u);
    // The reference drawing has no popup.
    EXPECT_NE(screen_text(*canvas.reference, 32, 26, 11), "Enter Value");
}

}  // namespace
}  // namespace vl::ui
