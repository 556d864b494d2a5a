// The skin change animation's numbers, the frame dump's bytes and the zoom
// entries' line beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/window/paint_dump.hpp"
#include "app/window/skin_transition.hpp"
#include "support/test_support.hpp"

namespace vl {
namespace {

// The expected factors fit the smaller side divided by 24, rounded down and held within 16 to 40.
// The block size grows from 1 to the factor plus 1 at 600 ms and is back at 1 by 1200 ms: 800 x
// 600 gives 600 / 24 = 25, so a peak of 26.
TEST(SkinFade, BlocksPeakAtTheMiddleByTheSmallerSide) {
    struct Case {
        int w, h, factor, peak;
    };
    // The odd sizes sit at the limits: 383 gives 15 and is raised to 16, 384 gives exactly 16, 983
    // gives 40, and 984 gives 41, which is cut to 40.
    const Case cases[] = {{400, 300, 16, 17}, {800, 600, 25, 26}, {1920, 1080, 40, 41},
                          {640, 383, 16, 17}, {984, 2000, 40, 41}, {983, 983, 40, 41}, {384, 500, 16, 17}};
    for (const Case& c : cases) {
        EXPECT_EQ(skin_fade::block_factor(c.w, c.h), c.factor) << c.w << "x" << c.h;
        EXPECT_EQ(skin_fade::block_size(600, c.w, c.h), c.peak) << c.w << "x" << c.h;
        EXPECT_EQ(skin_fade::block_size(0, c.w, c.h), 1);
        EXPECT_EQ(skin_fade::block_size(1200, c.w, c.h), 1);
    }
    // 300 ms: sin^2 = 1/2 of 25 -> 12 + 1.
    EXPECT_EQ(skin_fade::block_size(300, 800, 600), 13);
}

TEST(SkinFade, OnlyOldBefore216AndOnlyNewAfter984) {
    for (uint64_t t : {0u, 100u, 215u, 216u}) EXPECT_EQ(skin_fade::alpha(t), 0) << t;
    for (uint64_t t : {984u, 985u, 1100u, 1199u}) EXPECT_EQ(skin_fade::alpha(t), 255) << t;
    // Half of 255 is 127.5, so 128 also pins the rounding; truncation would give 127.
    EXPECT_EQ(skin_fade::alpha(600), 128);  // half faded at the middle
    EXPECT_NEAR(skin_fade::eased(600), 0.5, 1e-12);
    uint8_t last = 0;
    // Every millisecond of the fade is compared with the one before, so a step back or a wrap in
    // the 8-bit value shows up as a drop.
    for (uint64_t t = 216; t <= 984; ++t) {
        EXPECT_GE(skin_fade::alpha(t), last) << t;
        last = skin_fade::alpha(t);
    }
    // Either of two things ends the animation: 1200 ms have passed, or the two sizes differ, as
    // 801 against 800 does after only 10 ms.
    EXPECT_FALSE(skin_fade::finished(1199, 800, 600, 800, 600));
    EXPECT_TRUE(skin_fade::finished(1200, 800, 600, 800, 600));
    EXPECT_TRUE(skin_fade::finished(10, 801, 600, 800, 600));
}

// Reads four bytes, lowest first, whatever the host's byte order. Each byte is widened before its
// shift so that the top one cannot run into an int's sign bit. The index is not checked, so
// callers assert the buffer's size first.
uint32_t at32(const std::vector<uint8_t>& b, std::size_t o) {
    return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}

TEST(FrameDump, HoldsTheFramePixelsAndCells) {
    ui::Canvas canvas;
    canvas.size(648, 408);
    canvas.fill(0, 0, canvas.width, canvas.height, 2);
    canvas.text(3, 2, "AB", 0x4E);
    // This is the last pixel, index 264383 of 264384, so finding it at the end of the pixel block
    // shows that the rows are stored whole and in order.
    canvas.pixels[std::size_t(407) * 648 + 647] = 0x123456;
    shell::FrameDumpInfo info{1300, 850, ui::Viewport::adaptive(1300, 850, 0, true), 0, 0xABCDEF, {}};
    // A folder of this process's own: builds tested side by side run this test at the same time.
    const auto dir = vl::test::temp_dir("frame_dump");
    const auto path = dir / "frame.bin";
    ASSERT_TRUE(shell::write_frame_dump(path, canvas, info));
    std::vector<uint8_t> b;
    {
        std::ifstream file(path, std::ios::binary);  // closed before the folder is removed
        b.assign(std::istreambuf_iterator<char>(file), {});
    }
    const std::size_t pixels = 648u * 408u, cells = 81u * 51u;
    // A 48-byte header, 4 bytes for each pixel and 6 for each 8 x 8 cell: 48 + 1057536 + 24786 =
    // 1082370 bytes. The test stops here on a mismatch because the reads below rely on this
    // length.
    ASSERT_EQ(b.size(), 48 + pixels * 4 + cells * 6);
    EXPECT_EQ(std::memcmp(b.data(), "VLFRAME1", 8), 0);
    const int32_t header[] = {1300, 850, 2, 1, 1296, 848, 648, 408};  // adaptive 1,300 x 850: image at (2, 1)
    for (int i = 0; i < 6; ++i) EXPECT_EQ(int32_t(at32(b, 8 + 4 * i)), header[i]) << i;
    EXPECT_EQ(at32(b, 32), 648u);
    EXPECT_EQ(at32(b, 36), 408u);
    EXPECT_EQ(at32(b, 40), 0u);
    EXPECT_EQ(at32(b, 44), 0xABCDEFu);
    EXPECT_EQ(at32(b, 48), canvas.color(2));
    EXPECT_EQ(at32(b, 48 + (pixels - 1) * 4), 0x123456u);
    // Cells are stored row by row, so column 3 of row 2 is cell 2 * 81 + 3 = 165, which starts 990
    // bytes into the cell block. Its character takes 4 bytes and its attribute the next 2.
    const std::size_t cell = 48 + pixels * 4 + (2u * 81u + 3u) * 6;
    EXPECT_EQ(at32(b, cell), uint32_t('A'));
    EXPECT_EQ(b[cell + 4] | b[cell + 5] << 8, 0x4E);
    EXPECT_EQ(at32(b, cell + 6), uint32_t('B'));
    EXPECT_FALSE(std::filesystem::exists(dir / "frame.bin.part"));
    vl::test::remove_tree(dir);
    // The parent folder does not exist, so the write has to report failure.
    EXPECT_FALSE(shell::write_frame_dump(dir / "missing" / "frame.bin", canvas, info));
}

TEST(FrameDump, TheHiResSkinsPictureFollowsTheCellsOnlyWhenItCoversTheClient) {
    ui::Canvas canvas;  // 640 x 400
    shell::FrameDumpInfo info{5, 3, ui::Viewport::hi_res(5, 3, 0, false), 1, 0, {}};
    // The default canvas has 80 x 50 cells, and everything up to their end takes 48 + 1024000 +
    // 24000 = 1048048 bytes; a picture starts right there.
    const std::size_t base = 48 + 640u * 400u * 4 + 80u * 50u * 6;
    EXPECT_EQ(shell::frame_dump(canvas, info).size(), base) << "no picture, nothing appended";
    info.picture.assign(15, 0x00112233u);
    info.picture[0] = 0xFF445566u;  // the unused top byte is not written
    info.picture[14] = 0x00ABCDEFu;
    const std::vector<uint8_t> b = shell::frame_dump(canvas, info);
    ASSERT_EQ(b.size(), base + 15 * 4);
    EXPECT_EQ(at32(b, 40), 1u);
    EXPECT_EQ(at32(b, base), 0x445566u);
    EXPECT_EQ(at32(b, base + 4), 0x112233u);
    EXPECT_EQ(at32(b, base + 14 * 4), 0xABCDEFu);
    // 14 pixels no longer match the 5 x 3 client, so the dump falls back to its length without a
    // picture.
    info.picture.pop_back();  // a picture of another size than the client is left out
    EXPECT_EQ(shell::frame_dump(canvas, info).size(), base);
}

TEST(ZoomEntriesReport, OneLineOfTheClientAndTheEntriesWrittenWhole) {
    EXPECT_EQ(shell::zoom_entries_line(1280, 800, {true, true, false, false}), "client 1280 800 enabled 1 1 0 0\n");
    EXPECT_EQ(shell::zoom_entries_line(2560, 1600, {true, true, true, true}), "client 2560 1600 enabled 1 1 1 1\n");
    const auto dir = vl::test::temp_dir("zoom_entries");
    const auto path = dir / (std::string("frame.bin") + shell::zoom_entries_suffix);
    ASSERT_TRUE(shell::write_whole_file(path, "client 640 400 enabled 1 0 0 0\n"));
    ASSERT_TRUE(shell::write_whole_file(path, "client 641 400 enabled 1 0 0 0\n"));  // replaced, not appended
    std::string text;
    {
        // Binary mode compares the line end as it was written, with no newline translation on
        // reading.
        std::ifstream file(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(file), {});
    }
    EXPECT_EQ(text, "client 641 400 enabled 1 0 0 0\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "frame.bin.zoom.part"));
    vl::test::remove_tree(dir);
    EXPECT_FALSE(shell::write_whole_file(dir / "missing" / "frame.bin.zoom", "x"));
}

}  // namespace
}  // namespace vl
