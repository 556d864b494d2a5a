#pragma once
// The frame dump for end-to-end tests: when VL_FRAME_DUMP names a file, every
// paint writes there the canvas it presented and where it put it.
//
// Layout, little-endian: "VLFRAME1"; i32 client width, client height;
// i32 viewport left, top, width, height; i32 canvas width, height; u32 skin
// (0 plain, 1 hi-res); u32 margin colour 0x00RRGGBB; the canvas pixels
// (0x00RRGGBB, rows top down); then per cell, rows top down, u32 character and
// u16 attribute. When the hi-res skin drew its own picture, that picture
// follows: client width x height pixels (0x00RRGGBB, rows top down), exactly
// what the skin copied to the window.
//
// Beside it (the same path + ".zoom") the window keeps, for the same tests,
// the four zoom entries of its system menu (Interface zoom 1x..4x) as it reads
// them back from the menu (GetMenuState) after setting them, with the client
// size it set them for; rewritten whenever either changes, one line:
// "client W H enabled E1 E2 E3 E4\n" (1 enabled, 0 greyed or disabled).
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/canvas/canvas.hpp"
#include "ui/canvas/viewport.hpp"
#include "ui/state/state.hpp"

namespace vl::shell {

inline constexpr const char* frame_dump_variable = "VL_FRAME_DUMP";

struct FrameDumpInfo {
    int32_t client_width = 0;
    int32_t client_height = 0;
    ui::Viewport viewport;
    uint32_t skin = 0;
    uint32_t margin_colour = 0;
    // The hi-res skin's picture of the client area; written only when it holds
    // client width x height pixels (the plain skin has none).
    std::vector<uint32_t> picture;
};

// The dump's bytes.
std::vector<uint8_t> frame_dump(const ui::Canvas& canvas, const FrameDumpInfo& info);
// Writes the dump next to the path and renames it over, so a reader never sees
// half a frame. False when the file cannot be written.
bool write_frame_dump(const std::filesystem::path& path, const ui::Canvas& canvas, const FrameDumpInfo& info);

inline constexpr const char* zoom_entries_suffix = ".zoom";
// The zoom entries' line.
std::string zoom_entries_line(int32_t client_width, int32_t client_height, const std::array<bool, 4>& enabled);
// Writes the text next to the path and renames it over, as the dump.
bool write_whole_file(const std::filesystem::path& path, const std::string& text);

// The paint timing log for the timing script: when VL_PAINT_TIMES names a
// file, every paint appends one line with what it cost (from the start of the
// paint to the return of EndPaint, the frame dump left out) and what
// it showed, so that the script can tell the views apart without a dump:
// "paint US page P view V expanded E windows T0,T1,.. current W skin S"
// (the Windows road adds its phases after it: see log_paint_time).
inline constexpr const char* paint_times_variable = "VL_PAINT_TIMES";

std::string paint_time_line(uint64_t microseconds, const ui::State& view, bool hi_res);

}  // namespace vl::shell
