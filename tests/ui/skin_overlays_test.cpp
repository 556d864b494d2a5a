// The skin's LED meters with their holds, the labels, help cards and channel
// tabs, the modern header with its readouts, and the mix-volume fader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "canvas_support.hpp"
#include "skin_support.hpp"
#include "ui/skin/skin_buffer.hpp"

namespace vl::ui::skin {
namespace {

using test::RecordingSurface;
using test::SkinCall;
using test::view;

// Red ends up in the low byte and blue in the third: a palette entry of 63, 0, 0 becomes 0x0000FF.
// The tests compute expected colours here instead of asking colour(), so the two check each other.
Colour gdi(unsigned n) {
    const PaletteColour p = palette_presets[2].colours[n];
    auto w = [](unsigned v) { return (v * 4) + (v / 16); };
    return w(p.r) | w(p.g) << 8 | w(p.b) << 16;
}

TEST(SkinMeters, PeakToLevelMatchesTheFloat32Reference) {
    std::ifstream in(test::ui_data("skin_peaks.txt"));
    if (!in) GTEST_SKIP() << "the fixture script has not run";
    std::string bits;
    unsigned level = 0, count = 0;
    while (in >> bits >> level) {
        // The fixture stores a peak as the hex bits of a float, so no decimal rounding comes
        // between the file and the value. memcpy moves the bits into the float unchanged.
        const uint32_t u = uint32_t(std::stoul(bits, nullptr, 16));
        float p;
        std::memcpy(&p, &u, 4);
        EXPECT_EQ(peak_level(p), level) << p;
        ++count;
    }
    // Reading stops at the first entry that does not parse, so the count makes sure that an empty
    // or cut-off fixture does not pass.
    EXPECT_GT(count, 1000u);
    // Not-a-number has no place in an ordered comparison, so it needs a defined result: level 0.
    EXPECT_EQ(peak_level(std::nanf("")), 0u);
}

TEST(SkinMeters, SegmentsGapsAndZones) {
    // The surface is 2 pixels wider than the bar on both sides, so index 2 + i of the returned row
    // is pixel i of the bar, and the margins show drawing that leaves it. Row 1 is read because
    // the bar covers rows 1 and 2.
    auto bar = [](int w, unsigned level, unsigned peak, Colour warn, Colour clip) {
        BufferSurface b(w + 4, 4, {1, 1});
        segments(b, {2, 1, 2 + w, 3}, level, peak, rgb(250, 0, 0), rgb(0, 0, 250), warn, clip);
        std::vector<uint32_t> row;
        for (int x = 0; x < w + 4; ++x) row.push_back(b.at(x, 1));
        return row;
    };
    // Unlit segments show a tenth of their colour: 250 / 10 = 25 = 0x19. The same holds for the
    // zones further down, 200 / 10 = 0x14 and 120 / 10 = 0x0C.
    const uint32_t on = 0xFA0000, dim = 0x190000, black = 0, none = 0;
    // 80 pixels: ten segments of 6 lit pixels and a 2-pixel gap each.
    const auto eighty = bar(80, 64, 0, 0, 0);
    for (int i = 0; i < 80; ++i) EXPECT_EQ(eighty[2 + i], i % 8 < 6 ? on : black) << i;
    EXPECT_EQ(eighty[0], none);
    EXPECT_EQ(eighty[83], none);
    // 7 pixels: one segment of 5.
    const auto seven = bar(7, 32, 0, 0, 0);
    EXPECT_EQ(std::vector<uint32_t>(seven.begin() + 2, seven.begin() + 9),
              (std::vector<uint32_t>{on, on, on, dim, dim, black, black}));
    // Level 64 over 128 pixels: on to 7/8, warn for 6/64, clip for the last 2/64.
    const Colour warn = rgb(0, 200, 0), clip = rgb(0, 0, 120);
    // The warn zone starts at 128 * 7 / 8 = 112 and the clip zone at 128 * 62 / 64 = 124. The last
    // segment covers pixels 120 to 125, so it changes colour inside; 126 falls in its gap.
    const auto full = bar(128, 64, 0, warn, clip);
    EXPECT_EQ(full[2 + 105], on);
    EXPECT_EQ(full[2 + 113], 0x00C800u);
    EXPECT_EQ(full[2 + 121], 0x00C800u);
    EXPECT_EQ(full[2 + 124], 0x000078u);
    EXPECT_EQ(full[2 + 126], black);
    const auto dark = bar(128, 0, 0, warn, clip);
    EXPECT_EQ(dark[2 + 105], dim);
    EXPECT_EQ(dark[2 + 113], 0x001400u);
    EXPECT_EQ(dark[2 + 125], 0x00000Cu);
    // Peak markers: 62 in the clip colour, 61 in the marker colour, 0 none.
    EXPECT_EQ(bar(128, 0, 62, warn, clip)[2 + 124], 0x000078u);
    EXPECT_EQ(bar(128, 0, 62, warn, clip)[2 + 125], 0x000078u);
    EXPECT_EQ(bar(128, 0, 61, warn, clip)[2 + 122], 0x0000FAu);
    EXPECT_EQ(bar(128, 0, 61, 0, 0)[2 + 122], 0x0000FAu);
    EXPECT_EQ(bar(128, 0, 62, warn, 0)[2 + 124], 0x0000FAu);  // no clip colour: the marker colour
    EXPECT_EQ(bar(128, 0, 64, 0, 0)[2 + 126], 0x0000FAu);     // the marker stays inside
    RecordingSurface r;
    // With a peak of 0 there is no marker, so its colour must not turn up in the calls.
    segments(r, {0, 0, 128, 4}, 10, 0, rgb(1, 1, 1), rgb(2, 2, 2), 0, 0);
    for (const auto& call : r.calls) EXPECT_NE(call.colour, rgb(2, 2, 2));
    // The calls of the first bar are still in r, so an unchanged total shows that an empty bar
    // draws nothing. Level 10 reaches 10 * 128 / 64 = 20 pixels, which touches the segments at 0,
    // 8 and 16.
    segments(r, {5, 0, 5, 4}, 10, 10, 1, 2, 0, 0);
    EXPECT_EQ(r.calls.size(), 1u + 16 + 3);  // black, 16 dim, 3 lit; nothing for the empty bar
}

// Times are in nanoseconds, and the calls build on each other, so their order matters. Between the
// falls the time since the last step counts: at 1515 ms just 14 ms have passed since 1501 and the
// hold stays, at 1522 it is 21 ms and it drops.
TEST(SkinMeters, HoldKeepsHalfASecondThenFallsAStepPer20ms) {
    SkinState st;
    const int64_t ms = 1'000'000;
    EXPECT_EQ(update_hold(st, 3, 64, 1000 * ms), 64u);
    EXPECT_EQ(update_hold(st, 3, 0, 1200 * ms), 64u);
    EXPECT_EQ(update_hold(st, 3, 0, 1500 * ms), 64u);  // exactly 0.5 s: still held
    EXPECT_EQ(update_hold(st, 3, 0, 1501 * ms), 63u);
    EXPECT_EQ(update_hold(st, 3, 0, 1515 * ms), 63u);
    EXPECT_EQ(update_hold(st, 3, 0, 1522 * ms), 62u);
    EXPECT_EQ(update_hold(st, 3, 0, 1543 * ms), 61u);
    EXPECT_EQ(update_hold(st, 3, 40, 1544 * ms), 61u);
    EXPECT_EQ(update_hold(st, 3, 61, 1545 * ms), 61u);  // a rise to the hold resets it
    // The reset at 1545 starts a new half second, which ends at 2045: at 2040 the hold is still
    // there, at 2046 it falls.
    EXPECT_EQ(update_hold(st, 3, 0, 2040 * ms), 61u);
    EXPECT_EQ(update_hold(st, 3, 60, 2046 * ms), 60u);  // falls no lower than the level
    EXPECT_EQ(update_hold(st, 3, 60, 2090 * ms), 60u);
    // Another slot stays untouched.
    EXPECT_EQ(st.hold_level[4], 0u);
}

TEST(SkinMeters, LevelMetersMapInsetAndIgnoreSlotsBeyondTheHolds) {
    Canvas c;
    c.level_meters.push_back({80, 40, 160, 48, 32, 2, 5});
    // Slot 200 lies beyond the 64 holds. Its bar is drawn without a marker, and the array must not
    // be written.
    c.level_meters.push_back({80, 56, 160, 64, 40, 200, 1});
    SkinState st;
    // The hold is 100 ms old when the meter is drawn, within the half second, so it stays at 50
    // although the level is 32. Its marker sits at 160 + 50 * 160 / 64 = 285.
    st.hold_level[2] = 50;
    st.hold_time[2] = 0;
    RecordingSurface s;
    draw_level_meters(s, c, Mapping{view(0, 0, 1280, 800), 640, 400}, st, 100'000'000);
    const auto fills = s.of(SkinCall::fill);
    EXPECT_EQ(fills[0].rect, (Rect{160, 80, 320, 96}));
    EXPECT_EQ(fills[0].colour, gdi(0));
    EXPECT_EQ(fills[1].rect, (Rect{160, 83, 320, 93}));  // 16 / 5 = 3 pixels off each edge
    EXPECT_EQ(st.hold_level[2], 50u);
    bool marker = false, second_marker = false;
    for (const auto& f : fills) {
        if (f.rect == Rect{160 + 50 * 160 / 64, 83, 162 + 50 * 160 / 64, 93} && f.colour == gdi(3)) marker = true;
        // The second meter starts at 56 * 2 = 112, and its inset of 3 puts the bar at 115. A
        // 2-pixel fill in the marker colour there would be a hold it must not have.
        if (f.rect.top == 115 && f.rect.right - f.rect.left == 2 && f.colour == gdi(3)) second_marker = true;
    }
    EXPECT_TRUE(marker);
    EXPECT_FALSE(second_marker);
    EXPECT_EQ(st.hold_level, (std::array<uint32_t, 64>{0, 0, 50}));
}

TEST(SkinLabels, OrderLabelsAndHelpCards) {
    // The column is a third of the canvas columns, rounded down twice: 719 / 8 = 89 and 89 / 3 =
    // 29, while 720 gives 90 / 3 = 30.
    EXPECT_EQ(help_key_column(640), 26);
    EXPECT_EQ(help_key_column(720), 30);
    EXPECT_EQ(help_key_column(719), 29);
    Canvas c;
    // An order label is given as column, row, width and height in cells. At 16 window pixels per
    // cell, 2 + 4 columns end at 96 and 3 + 1 rows at 64.
    c.order_labels.push_back({2, 3, 4, 1, "012", 0x23});
    c.help_cards.push_back({10, "F1", ""});
    c.help_cards.push_back({12, "", "Plain line"});
    c.help_cards.push_back({14, "Ctrl-A", "Selects all"});
    const Viewport v = view(0, 0, 1280, 800);
    const Mapping map{v, 640, 400};
    RecordingSurface s;
    draw_order_labels(s, c, map);
    draw_help_cards(s, c, map, metrics_for(v, 640, 400));
    // The order label makes two calls, the plain line one, and the card with key and text three:
    // box, key and text. The card with a key but no text adds none.
    ASSERT_EQ(s.calls.size(), 2u + 1 + 3);
    EXPECT_EQ(s.calls[0].rect, (Rect{32, 48, 96, 64}));
    EXPECT_EQ(s.calls[0].colour, gdi(2));
    EXPECT_EQ(s.calls[1].font, Font::label);
    EXPECT_EQ(s.calls[1].colour, gdi(3));
    EXPECT_EQ(s.calls[1].align, Align::centre);
    EXPECT_EQ(s.calls[2].chars, u"Plain line");
    // A card is two rows high, 192 to 224, and runs from column 4 to column 76. Without a key, the
    // text takes the whole width.
    EXPECT_EQ(s.calls[2].rect, (Rect{64, 192, 1216, 224}));
    EXPECT_EQ(s.calls[2].align, Align::left);
    EXPECT_EQ(s.calls[3].kind, SkinCall::round_rect);
    EXPECT_EQ(s.calls[3].rect, (Rect{64, 226, 26 * 16, 253}));
    EXPECT_EQ(s.calls[3].colour, gdi(1));
    EXPECT_EQ(s.calls[3].colour2, divide(gdi(2), 3));
    EXPECT_EQ(s.calls[4].rect, (Rect{68, 226, 26 * 16 - 4, 253}));
    // The description starts one column after the end of the key's text, which itself stops 4
    // pixels inside the box.
    EXPECT_EQ(s.calls[5].rect, (Rect{26 * 16 - 4 + 16, 224, 1216, 256}));
    EXPECT_EQ(s.calls[5].align, Align::wrapped);
}

TEST(SkinLabels, ChannelTabsDividersAndUnderline) {
    Canvas c;
    c.pattern_labels.push_back({40, 128, 320, "Channel 1", 0, 0, 0});
    c.pattern_labels.push_back({136, 224, 320, "Channel 2", 1, 1, 0});
    c.pattern_labels.push_back({232, 320, 320, "Channel 3", 0, 0, 1});
    const Viewport v = view(0, 0, 1600, 1000);
    const Metrics m = metrics_for(v, 640, 400);
    RecordingSurface s;
    draw_pattern_labels(s, c, Mapping{v, 640, 400}, m);
    // The tabs are told apart by colour alone: dividers by this mix, and the underline row by what
    // is not the dark tab background.
    const Colour mid = blend(gdi(2), 2, 0, 1), dark = divide(gdi(2), 9);
    std::vector<Rect> dividers, underlines;
    for (const auto& call : s.of(SkinCall::fill)) {
        if (call.colour == mid) dividers.push_back(call.rect);
        if (call.rect.top == 298 && call.colour != dark) underlines.push_back(call.rect);
    }
    // Tabs span y 280..300; columns end at 800.
    EXPECT_EQ(dividers, (std::vector<Rect>{{338, 280, 340, 800}, {100, 280, 102, 800}, {578, 280, 580, 800}}));
    ASSERT_EQ(underlines.size(), 2u);
    EXPECT_EQ(underlines[0], (Rect{346, 298, 574, 299}));
    // The last tab has no neighbour to end at and takes the same width as the others: 580 + 240 -
    // 6 = 814.
    EXPECT_EQ(underlines[1], (Rect{586, 298, 814, 299}));
    const auto texts = s.of(SkinCall::text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].rect, (Rect{106, 280, 334, 298}));
    EXPECT_EQ(texts[0].colour, gdi(0));
    EXPECT_EQ(texts[1].colour, gdi(1));  // disabled
    // Underline colours: the cursor channel in colour 3, the hovered one in colour 1.
    for (const auto& call : s.of(SkinCall::fill)) {
        if (call.rect == underlines[0]) {
            EXPECT_EQ(call.colour, gdi(3));
        }
        if (call.rect == underlines[1]) {
            EXPECT_EQ(call.colour, gdi(1));
        }
    }
}

TEST(SkinHeader, RowsReadoutsAndFader) {
    // Rows are one and a half cells high, 20 * 3 / 2 = 30. At a cell height of 8 that would be 12,
    // and the row is 14 instead.
    EXPECT_EQ(header_rows(20).first, 30);
    EXPECT_EQ(header_rows(20).height, 30);
    EXPECT_EQ(header_rows(8).first, 12);
    EXPECT_EQ(header_rows(8).height, 14);
    MeterCopy m;
    // The louder side counts: 20 * log10(0.6) = -4.4. The same readings are carried on from check
    // to check, so clip is set while the hold is still 0 and has to win over -inf.
    m.hold = {0.4f, 0.6f};
    EXPECT_EQ(peak_readout(m).text, "PK -4.4");
    EXPECT_EQ(peak_readout(m).colour, 2u);
    m.hold = {0.5f, 0.1f};
    EXPECT_EQ(peak_readout(m).text, "PK -6.0");
    EXPECT_EQ(peak_readout(m).colour, 1u);
    m.hold = {0, 0};
    EXPECT_EQ(peak_readout(m).text, "PK -inf");
    m.clip = {0, 1};
    EXPECT_EQ(peak_readout(m).text, "CLIP");
    EXPECT_EQ(peak_readout(m).colour, 4u);
    // Until a loudness is marked valid, dots stand in its place.
    EXPECT_EQ(loudness_readout(m).text, "LUFS-S ...");
    m.loudness_valid = true;
    EXPECT_EQ(loudness_readout(m).text, "LUFS-S -inf");
    // -14.25 can be stored exactly, so it is a true tie, and it comes out with the even digit,
    // -14.2.
    m.loudness = -14.25f;
    EXPECT_EQ(loudness_readout(m).text, "LUFS-S -14.2");
    // A value of 128 is 0 dB, and the readout is 20 * log10(value / 128). The position is held
    // within 0..1 but the readout is not: 200 reads 3.9 dB with the knob at the end, and 1 reads
    // -42.1 dB with the knob at the start.
    struct Case {
        uint32_t value;
        double position;
        const char* text;
    } cases[] = {{128, 1.0, "0.0dB"}, {64, 6.0 / 7.0, "-6.0dB"}, {0, 0.0, "-inf dB"}, {200, 1.0, "3.9dB"},
                 {1, 0.0, "-42.1dB"}};
    for (const Case& k : cases) {
        EXPECT_NEAR(fader_position(k.value), k.position, 0.002) << k.value;
        EXPECT_EQ(fader_readout(k.value), k.text);
    }
}

TEST(SkinHeader, FaderKnobSitsOnTheTrack) {
    Canvas c;
    const Viewport v = view(0, 0, 1600, 1000);
    const Metrics m = metrics_for(v, 640, 400);
    for (uint32_t value : {128u, 64u, 0u}) {
        // The band maps to 250..750 by 20..40, which the track and the readout share. The knob's
        // centre travels 357 pixels, from x = 257 at position 0 to 614 at position 1, the last
        // pixel of the track.
        c.header_band = {100, 8, 300, 16, value};
        RecordingSurface s;
        draw_fader(s, c, Mapping{v, 640, 400}, m);
        const auto fills = s.of(SkinCall::fill);
        ASSERT_EQ(fills.size(), 5u);
        EXPECT_EQ(fills[0].rect, (Rect{257, 32, 615, 35}));
        const int32_t x = 257 + int32_t(357 * fader_position(value));
        // The knob reaches 4 pixels to both sides of its centre, 9 in all, and stands 2 above and
        // below the track. Its right edge is the last fill, in colour 1.
        EXPECT_EQ(fills[1].rect, (Rect{x - 4, 30, x + 5, 37})) << value;  // 20 / 5 = 4
        EXPECT_EQ(fills[1].colour, gdi(2));
        EXPECT_EQ(fills[4].rect, (Rect{x + 4, 30, x + 5, 37}));
        EXPECT_EQ(fills[4].colour, gdi(1));
        EXPECT_EQ(s.of(SkinCall::text)[0].rect, (Rect{625, 20, 750, 40}));
    }
}

TEST(SkinHeader, PanelFieldsMetersAndMeterArea) {
    Canvas c;
    auto& h = c.header_presentation;
    h.shown = true;
    h.sample = "Sample 01 Bassline";
    h.time = "0:01:02";
    c.header_extras.width = 1;
    c.header_extras.meters.hold = {0.4f, 0.6f};
    c.header_extras.meters.peak = {1.0f, 0.5f};
    c.header_extras.meters.clip = {0, 1};
    const Viewport v = view(0, 0, 1600, 1000);
    const Metrics m = metrics_for(v, 640, 400);
    SkinState st;
    RecordingSurface s;
    draw_header(s, c, Mapping{v, 640, 400}, m, st);
    // left 40, right 1580, W 1540; top 20; rows of 30 from 50.
    EXPECT_EQ(s.calls[0].rect, (Rect{40, 20, 1580, 220}));
    const SkinCall* word = s.text_of(u"Sample");
    ASSERT_TRUE(word);
    // The panel is divided into 76 columns, and the product comes before the division: 36 * 1540 /
    // 76 = 729, so the word starts at 769.
    EXPECT_EQ(word->rect, (Rect{40 + 36 * 1540 / 76, 50, 40 + 47 * 1540 / 76, 80}));
    // The sample text arrives as one string. Its first word is drawn separately from the rest, so
    // both parts are looked up.
    ASSERT_TRUE(s.text_of(u"01 Bassline"));
    const SkinCall* song = s.text_of(u"Song Name");
    ASSERT_TRUE(song);
    EXPECT_EQ(song->align, Align::right);
    EXPECT_EQ(song->font, Font::label);
    EXPECT_EQ(s.text_of(u"Time  0:01:02")->rect, (Rect{40 + 58 * 1540 / 76, 200, 1580, 220}));
    const int32_t mx0 = 40 + 58 * 1540 / 76;
    EXPECT_EQ(st.meter_area, (Rect{mx0, 120, 1580, 200}));
    EXPECT_EQ(s.text_of(u"CLIP")->colour, gdi(4));
    EXPECT_EQ(s.text_of(u"LUFS-S ...")->rect, (Rect{mx0, 120, 1580, 140}));
    // The right channel alone has clipped, so the mark sits at the end of the lower bar.
    bool clip_mark = false;
    for (const auto& f : s.of(SkinCall::fill))
        clip_mark = clip_mark || (f.rect == Rect{1575, 171, 1579, 199} && f.colour == rgb(232, 83, 66));
    EXPECT_TRUE(clip_mark);
    ASSERT_TRUE(s.text_of(u"!"));

    // Without the panel: the meters alone in their own rectangle, no readouts.
    h.shown = false;
    // These are x, y, width and height, unlike the edges in header_band: 320 + 100 maps to 1050
    // and 8 + 16 to 60. The two bars split the height, so the first ends at 40. The empty braces
    // also reset the meter values.
    c.header_extras = {320, 8, 100, 16, {}};
    RecordingSurface alone;
    draw_header(alone, c, Mapping{v, 640, 400}, m, st);
    EXPECT_EQ(st.meter_area, (Rect{800, 20, 1050, 60}));
    EXPECT_EQ(alone.calls[0].rect, (Rect{800, 20, 1050, 40}));
    EXPECT_FALSE(alone.text_of(u"PK -inf"));
    EXPECT_FALSE(alone.text_of(u"LUFS-S ..."));
    // With neither panel nor width nothing is drawn, and the stored area is emptied so that the
    // old one does not linger in the state.
    c.header_extras.width = 0;
    RecordingSurface none;
    draw_header(none, c, Mapping{v, 640, 400}, m, st);
    EXPECT_TRUE(none.calls.empty());
    EXPECT_EQ(st.meter_area, Rect{});
}

TEST(SkinHeader, MetersEndWhereTheMixFaderAndItsReadoutBegin) {
    Canvas c;
    c.header_presentation.shown = true;
    c.header_extras.width = 1;
    c.header_extras.meters.peak = {1.0f, 1.0f};
    c.header_band = {486, 70, 632, 80, 64};  // the band of a 640-pixel canvas
    const Viewport v = view(0, 0, 1600, 1000);
    const Metrics m = metrics_for(v, 640, 400);
    SkinState st;
    RecordingSurface meters, fader;
    draw_header(meters, c, Mapping{v, 640, 400}, m, st);
    draw_fader(fader, c, Mapping{v, 640, 400}, m);
    const int32_t mx0 = 40 + 58 * 1540 / 76;
    // Without a band this area ends at 200, as in the test above; the fader's band cuts it short.
    EXPECT_EQ(st.meter_area, (Rect{mx0, 120, 1580, 175}));  // the band's top, 70, maps to 175
    const Rect readout = fader.of(SkinCall::text)[0].rect;
    ASSERT_EQ(readout.top, 175);
    // The tests on left and top skip the panel's background, which starts at 40, and the loudness
    // row above 140, so just the meters' own fills are counted.
    int below = 0;
    for (const auto& f : meters.of(SkinCall::fill))
        if (f.rect.left >= mx0 && f.rect.top >= 140 && f.rect.bottom > readout.top) ++below;
    EXPECT_EQ(below, 0);  // no bar, segment or mark under the fader's track and readout
    for (const auto& f : fader.of(SkinCall::fill)) EXPECT_GE(f.rect.top, 175 - 2);  // the knob stands 2 above the track
}

}  // namespace
}  // namespace vl::ui::skin
