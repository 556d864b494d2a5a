/*
 * Checks the bookkeeping between song blocks and a WASAPI device buffer, with the device's fill
 * level (padding) passed in as plain numbers. A block is free until stage fills it, next_pumpable
 * offers it once a whole block fits, mark_pumped gives it its place in the written frames, and
 * complete_block frees it again. What has been heard is the written count minus the padding, and
 * block_done compares that with the end of the block.
 */
#include "devices/wasapi_stream_model.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vl {
namespace {

using test::failure_of;
using Model = WasapiStreamModel;

// Four blocks when they fit, else the first of 3, 2, 1 that divides the
// buffer: 1,326 and 6 frames divide by both 3 and 2 and take three blocks.
TEST(WasapiStreamModel, ChooseTilesTheDeviceBuffer) {
    struct Case {
        uint32_t buffer, count, frames;
    };
    // 441 leaves a remainder with 4 but not with 3, so it becomes 3 blocks of 147; 1030 fails with
    // 4 and 3 and becomes 2 of 515. 1001 is divisible by none of them and stays one block.
    for (const Case& c : {Case{448, 4, 112}, Case{441, 3, 147}, Case{1030, 2, 515}, Case{1001, 1, 1001},
                          Case{3, 3, 1}, Case{2, 2, 1}, Case{512, 4, 128}, Case{1326, 3, 442}, Case{6, 3, 2}}) {
        SCOPED_TRACE(c.buffer);
        const auto g = Model::choose(44100, 44100, c.buffer, 2, false);
        EXPECT_EQ(g.block_count, c.count);
        EXPECT_EQ(g.block_frames, c.frames);
        EXPECT_EQ(g.block_count * g.block_frames, c.buffer);
    }
}

TEST(WasapiStreamModel, ChooseAndConstructorRejectBrokenGeometry) {
    const std::string rate = "Audio stream must use the engine rate; device SRC belongs to Windows";
    // Unequal rates and a zero rate, buffer or channel count all give the same text.
    EXPECT_EQ(failure_of([] { Model::choose(44100, 48000, 448, 2, false); }), rate);
    EXPECT_EQ(failure_of([] { Model::choose(44100, 44100, 0, 2, false); }), rate);
    EXPECT_EQ(failure_of([] { Model::choose(0, 0, 448, 2, false); }), rate);
    EXPECT_EQ(failure_of([] { Model::choose(44100, 44100, 448, 0, false); }), rate);
    const std::string small = "WASAPI block is smaller than one song frame";
    Model::Geometry g = Model::choose(44100, 44100, 448, 2, false);
    // The constructor checks the geometry again, because a caller can change its fields after
    // choose. A rate mismatch gives the block-size text here too.
    g.block_frames = 0;
    EXPECT_EQ(failure_of([&] { Model m(g); }), small);
    g = Model::choose(44100, 44100, 448, 2, false);
    g.device_rate = 48000;
    EXPECT_EQ(failure_of([&] { Model m(g); }), small);
}

std::vector<uint8_t> fixture(const std::string& name) { return test::read_file(test::data_dir() / "devices" / name); }

TEST(WasapiStreamModel, ConversionPerChannelCountAndSampleType) {
    const std::vector<uint8_t> input = fixture("wasapi_input.bin");
    // Four bytes are one stereo frame of two 16-bit samples.
    const uint32_t frames = static_cast<uint32_t>(input.size() / 4);
    std::vector<int16_t> pcm(frames * 2);
    std::memcpy(pcm.data(), input.data(), input.size());
    for (uint32_t channels : {1u, 2u, 4u}) {
        for (bool is_float : {false, true}) {
            SCOPED_TRACE(std::to_string(channels) + (is_float ? " float" : " s16"));
            // A buffer of four times the input makes four blocks, each exactly as long as the
            // input.
            Model::Geometry g = Model::choose(44100, 44100, frames * 4, channels, is_float);
            ASSERT_EQ(g.block_frames, frames);
            Model m(g);
            // Staging block 2 and not block 0 shows that the area's offset is right as well as its
            // contents.
            m.stage(2, pcm.data());
            const std::vector<uint8_t> expected = fixture("wasapi_" + std::to_string(channels) + "ch_" +
                                                          (is_float ? "float" : "s16") + ".bin");
            ASSERT_EQ(m.staged_bytes(), expected.size());
            EXPECT_EQ(std::vector<uint8_t>(m.staged_pcm(2), m.staged_pcm(2) + m.staged_bytes()), expected);
            // The other blocks' areas are untouched.
            EXPECT_EQ(std::vector<uint8_t>(m.staged_pcm(0), m.staged_pcm(0) + m.staged_bytes()),
                      std::vector<uint8_t>(m.staged_bytes(), 0));
        }
    }
}

TEST(WasapiStreamModel, BlocksReachTheDeviceInStagingOrder) {
    Model m(Model::choose(44100, 44100, 448, 2, false));
    std::vector<int16_t> pcm(112 * 2, 0);
    for (uint32_t i : {2u, 0u, 3u}) m.stage(i, pcm.data());
    std::vector<uint32_t> order;
    // Padding stays 0, so space never runs out and the loop ends when nothing is staged. Positions
    // follow this order and not the index: block 2 covers 0 to 112, block 0 covers 112 to 224 and
    // block 3 covers 224 to 336.
    for (uint32_t next; (next = m.next_pumpable(0)) != Model::none;) {
        m.mark_pumped(next);
        order.push_back(next);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 0, 3}));
    EXPECT_EQ(m.block(2).start, 0u);
    EXPECT_EQ(m.block(0).start, 112u);
    EXPECT_EQ(m.block(3).end, 336u);
    EXPECT_EQ(m.written(), 336u);
}

TEST(WasapiStreamModel, OnlyWholeBlocksAreWrittenIntoFreeSpace) {
    Model m(Model::choose(44100, 44100, 448, 2, false));
    std::vector<int16_t> pcm(112 * 2, 0);
    m.stage(1, pcm.data());
    EXPECT_EQ(m.next_pumpable(448), Model::none);
    // Subtracting 5000 from 448 in unsigned arithmetic would wrap to a huge free space.
    EXPECT_EQ(m.next_pumpable(5000), Model::none);  // above the buffer: full
    EXPECT_EQ(m.next_pumpable(337), Model::none);   // 111 frames free
    EXPECT_EQ(m.next_pumpable(336), 1u);            // exactly one block free
    m.mark_pumped(1);
    EXPECT_EQ(m.next_pumpable(0), Model::none);  // nothing staged
}

TEST(WasapiStreamModel, PaddingTellsWhichBlocksWereHeard) {
    Model m(Model::choose(44100, 44100, 448, 2, false));
    std::vector<int16_t> pcm(112 * 2, 0);
    m.stage(0, pcm.data());
    m.stage(1, pcm.data());
    m.mark_pumped(m.next_pumpable(0));
    m.mark_pumped(m.next_pumpable(112));
    struct Case {
        uint32_t padding;
        bool first, second;
        uint64_t played;
    };
    // 224 frames are written. Padding 113 means 111 were heard, one short of the end of block 0;
    // padding 112 completes it. A padding above the written count gives 0 frames and not a wrapped
    // number.
    for (const Case& c : {Case{224, false, false, 0}, Case{113, false, false, 111}, Case{112, true, false, 112},
                          Case{0, true, true, 224}, Case{100000, false, false, 0}}) {
        SCOPED_TRACE(c.padding);
        EXPECT_EQ(m.block_done(0, c.padding), c.first);
        EXPECT_EQ(m.block_done(1, c.padding), c.second);
        EXPECT_EQ(m.played_song_frames(c.padding), c.played);
    }
    EXPECT_FALSE(m.block_done(2, 0));  // never written
    EXPECT_FALSE(m.block_done(9, 0));  // out of range
}

TEST(WasapiStreamModel, BlockLifecycleErrorsLeaveTheStateAlone) {
    Model m(Model::choose(44100, 44100, 448, 2, false));
    std::vector<int16_t> pcm(112 * 2, 7);
    EXPECT_EQ(failure_of([&] { m.mark_pumped(0); }), "WASAPI block was not staged for delivery");
    EXPECT_EQ(failure_of([&] { m.mark_pumped(4); }), "WASAPI block was not staged for delivery");
    EXPECT_EQ(failure_of([&] { m.stage(4, pcm.data()); }), "WASAPI block is not free for staging");
    m.stage(0, pcm.data());
    EXPECT_EQ(failure_of([&] { m.stage(0, pcm.data()); }), "WASAPI block is not free for staging");
    m.mark_pumped(0);
    // A written block stays occupied until complete_block, even though its data has already gone
    // to the device.
    EXPECT_EQ(failure_of([&] { m.stage(0, pcm.data()); }), "WASAPI block is not free for staging");
    EXPECT_EQ(m.written(), 112u);
    m.complete_block(17);  // ignored
    m.complete_block(0);
    EXPECT_EQ(m.block(0).state, Model::state_free);
    EXPECT_EQ(m.block(0).sequence, 0u);
    // The block ended at frame 112 and all 112 were heard, but a free block never counts as done.
    EXPECT_FALSE(m.block_done(0, 0));
    m.stage(0, pcm.data());
    // Completing clears the block's own number but not the running count, so the second staging
    // gets 2.
    EXPECT_EQ(m.block(0).sequence, 2u);
}

TEST(WasapiStreamModel, EmptyBufferRunsCountOnceAndNotWhileDraining) {
    Model m(Model::choose(44100, 44100, 448, 2, false));
    // Three empty readings in a row are one event. Only a reading above 0 ends the run, so the 0
    // after 112 counts again.
    for (uint32_t p : {0u, 0u, 0u}) m.note_padding(p, true, false);
    EXPECT_EQ(m.empty_events, 1u);
    m.note_padding(112, true, false);
    m.note_padding(0, true, false);
    EXPECT_EQ(m.empty_events, 2u);
    m.note_padding(112, true, true);
    for (uint32_t p : {0u, 0u}) m.note_padding(p, true, true);
    m.note_padding(0, false, false);  // stopped: expected to be empty
    EXPECT_EQ(m.empty_events, 2u);
    // The counter stops at its maximum and does not wrap to 0.
    m.empty_events = 0xFFFFFFFFu;
    m.note_padding(0, true, false);
    EXPECT_EQ(m.empty_events, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace vl
