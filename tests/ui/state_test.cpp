// Screen state defaults, copies that share their objects, and the waveform
// editor's move assignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

TEST(ScreenState, DefaultsOfANewState) {
    const State s;
    EXPECT_EQ(s.page, page_pattern);
    EXPECT_EQ(s.info_visual_mode, 1);
    // Fields that hold an index start at -1, which no element can have; info_hover_part starts at
    // 0 instead.
    EXPECT_EQ(s.hover_channel, -1);
    EXPECT_EQ(s.info_hover_tab, -1);
    EXPECT_EQ(s.hover_col, -1);
    EXPECT_EQ(s.hover_row, -1);
    EXPECT_EQ(s.info_hover_channel, -1);
    EXPECT_EQ(s.info_hover_part, 0);
    EXPECT_EQ(s.info_solo_channel, -1);
    EXPECT_EQ(s.dragged_bar, -1);
    EXPECT_EQ(s.preview_sample, -1);
    EXPECT_EQ(s.preview_offset, 0u);
    EXPECT_EQ(s.play_speed, 6u);
    EXPECT_EQ(s.play_tempo, 125u);
    EXPECT_EQ(s.play_global_volume, 128u);
    // isinf accepts both signs, so the sign is checked separately.
    EXPECT_TRUE(std::isinf(s.meters.loudness) && s.meters.loudness < 0);
    EXPECT_FALSE(s.meters.loudness_valid);

    // Type, top and height stand at indexes 0, 2 and 3 of a row. All five windows have defaults
    // although the count below starts at 3.
    const uint32_t windows[5][4] = {{0, 0, 12, 20}, {8, 0, 32, 3}, {5, 0, 35, 15}, {0, 0, 12, 20}, {0, 0, 12, 20}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.info_windows[i].type, windows[i][0]) << i;
        EXPECT_EQ(s.info_windows[i].top, windows[i][2]) << i;
        EXPECT_EQ(s.info_windows[i].height, windows[i][3]) << i;
    }
    EXPECT_EQ(s.info_window_count, 3u);

    EXPECT_EQ(s.variables.focus, 14u);
    EXPECT_EQ(s.variables_drag, -1);
    EXPECT_EQ(s.orders.focus, 10u);
    EXPECT_EQ(s.orders_drag, -1);
    EXPECT_EQ(s.palette_focus, 53);
    EXPECT_EQ(s.palette_drag, -1);
    EXPECT_EQ(s.help.rows, 32u);
    EXPECT_EQ(s.help.context, 0u);

    EXPECT_EQ(s.browser_controls.dragged, -1);
    EXPECT_EQ(s.browser_controls.entry_limit, 25);
    EXPECT_EQ(s.sample_controls.dragged, -1);
    EXPECT_EQ(s.sample_controls.entry_limit, 25);

    EXPECT_EQ(s.instrument_state.focus, 4u);
    EXPECT_EQ(s.instrument_state.key_sample, 1u);
    EXPECT_EQ(s.instrument_state.dragged, -1);
    // Byte 1 is the node count. Nodes start at byte 6 and take three bytes, a value and then a
    // tick with its low byte first, so the default is a flat line at 32 from tick 0 to tick 100.
    for (const auto& copy : s.instrument_state.envelope.copies) {
        EXPECT_EQ(copy[1], 2) << "two nodes";
        EXPECT_EQ(copy[6], 32) << "node 0 value";
        EXPECT_EQ(copy[7] | copy[8] << 8, 0) << "node 0 tick";
        EXPECT_EQ(copy[9], 32) << "node 1 value";
        EXPECT_EQ(copy[10] | copy[11] << 8, 100) << "node 1 tick";
        // One sum covers the bytes not checked above: 0, 2 to 5, and 12 onwards.
        int rest = 0;
        for (std::size_t i = 12; i < copy.size(); ++i) rest += copy[i];
        EXPECT_EQ(rest + copy[0] + copy[2] + copy[3] + copy[4] + copy[5], 0);
    }

    EXPECT_EQ(s.midi.focus, 7);
    EXPECT_EQ(s.midi.output_focus, 9);
    EXPECT_EQ(s.midi.zxx_top, 128);
    EXPECT_EQ(s.wave_editor.sample, -1);
    EXPECT_EQ(s.wave_editor.view_valid, 1);
    EXPECT_EQ(s.wave_editor.scrub_frame, -1);
    EXPECT_EQ(s.message, nullptr) << "no message editor yet";
    EXPECT_EQ(s.nfo_document, nullptr);
}

TEST(ScreenState, CopySharesTheMessageEditorAndTheNfoDocument) {
    State s;
    auto art = std::make_shared<AnsiArt>();
    art->rows.push_back({{0x2588, 0xFF0000, 0}});
    art->width = 1;
    s.nfo_document = art;
    // The message editor's type lives with its page; a stand-in owner shows the sharing.
    auto owner = std::make_shared<int>(7);
    // The aliasing constructor shares the owner's reference count while the stored pointer is
    // null. Comparing `message` pointers would therefore show nothing, and the test watches
    // owner.use_count() instead.
    s.message = std::shared_ptr<MessageEditor>(owner, nullptr);
    s.sample_record = std::make_shared<VlSample>();
    s.file_names = {"A.VL", "B.VL"};
    s.wave_editor.markers = {1, 2, 3};
    s.page = page_info;

    // Counted once `s` holds its references, so a rise of exactly one, from 2 to 3, is due to the
    // copy.
    const long art_uses = art.use_count(), owner_uses = owner.use_count();
    const State copy = s;
    EXPECT_EQ(copy.nfo_document.get(), art.get());
    EXPECT_EQ(art.use_count(), art_uses + 1);
    EXPECT_EQ(owner.use_count(), owner_uses + 1);
    EXPECT_EQ(copy.sample_record.get(), s.sample_record.get());
    EXPECT_EQ(copy.page, page_info);
    EXPECT_EQ(copy.file_names, s.file_names);
    EXPECT_NE(copy.file_names.data(), s.file_names.data()) << "vectors are copied, not shared";
    EXPECT_EQ(copy.wave_editor.markers, s.wave_editor.markers);
}

TEST(ScreenState, WaveEditorMoveAssignmentMovesItsBuffers) {
    SampleWaveEditor source;
    source.sample = 4;
    source.cursor = 1234;
    source.markers = {10, 20, 30};
    source.clipboard = {1, -1, 2};
    SampleWaveEditor::Edit edit;
    edit.removed = {5, 6};
    // make_shared passes these on in parentheses, so this is three elements of value 9, not the
    // list 3, 9.
    edit.data_before = std::make_shared<const std::vector<int16_t>>(3, int16_t(9));
    source.undo.push_back(edit);
    source.redo.push_back(edit);
    source.scrub_frame = 77;
    // Moving a vector hands over its heap block. The same addresses in the target afterwards prove
    // that the buffers were moved and not copied.
    const uint32_t* markers = source.markers.data();
    const int16_t* clip = source.clipboard.data();
    const auto* undo = source.undo.data();

    SampleWaveEditor target;
    target.markers = {99};
    auto held = std::make_shared<const std::vector<int16_t>>(1, int16_t(1));
    SampleWaveEditor::Edit old;
    old.data_after = held;
    target.undo.push_back(std::move(old));
    // One reference is the local, the other sits in the target's undo list. Had push_back copied
    // `old` instead of moving it, there would be three.
    ASSERT_EQ(held.use_count(), 2);

    target = std::move(source);
    EXPECT_EQ(target.sample, 4);
    EXPECT_EQ(target.cursor, 1234u);
    EXPECT_EQ(target.scrub_frame, 77);
    EXPECT_EQ(target.markers.data(), markers);
    EXPECT_EQ(target.clipboard.data(), clip);
    EXPECT_EQ(target.undo.data(), undo);
    EXPECT_EQ(target.redo.size(), 1u);
    // `source` is still alive here, so an assignment that merely swapped the two would keep the
    // old edit in it and leave the count at 2.
    EXPECT_EQ(held.use_count(), 1) << "the target's previous edits are released";

    Canvas::SamplePlot plot, other;
    plot.play_heads = {1, 2};
    plot.summary = std::make_shared<const std::vector<std::pair<int32_t, int32_t>>>(4);
    const auto* heads = plot.play_heads.data();
    other = std::move(plot);
    EXPECT_EQ(other.play_heads.data(), heads);
    // A count of 1 shows that `plot` gave up its reference; a copy would make it 2.
    EXPECT_EQ(other.summary.use_count(), 1);
}

TEST(ScreenState, CatalogPageStartsReadyOnTheModlandRoot) {
    State s;
    EXPECT_EQ(s.catalog.status, "Ready");
    EXPECT_EQ(s.catalog.source_url, "https://ftp.modland.com/pub/modules/");
    EXPECT_EQ(s.catalog.last_row(), 0u);
    // On a wider canvas the border covers it all while the list keeps its 80-column place.
    Canvas wide;
    wide.size(1280, 400);
    // Fills the canvas with a marker so that a cell the page fails to write shows up in the count
    // below.
    for (std::size_t i = 0; i < wide.characters.size(); ++i) wide.characters[i] = 'x';
    wide.online_catalog(s);
    EXPECT_EQ(std::count(wide.characters.begin(), wide.characters.end(), uint32_t('x')), 0);
    // The canvas is 160 columns wide, so this is cell 13 * 160 + 2 = 2082. If the page were
    // centred as the start-up screen is, its text would begin 40 columns further right.
    EXPECT_EQ(wide.characters[std::size_t(13) * wide.columns() + 2], unsigned('.'));
    EXPECT_EQ(wide.characters[std::size_t(2) * wide.columns() + 2], unsigned('O'));
}

}  // namespace
}  // namespace vl::ui
