/*
 * Turns a painted canvas into the bytes of a test dump and formats the text lines that go with it.
 * The formatting functions touch no file: each returns a finished buffer or string. Both public
 * writers end in write_and_rename, which alone opens a file here, and no state is kept between
 * calls.
 */
#include "app/window/paint_dump.hpp"

#include <cstring>
#include <fstream>
#include <system_error>

namespace vl::shell {

namespace {
void put32(std::vector<uint8_t>& out, uint32_t v) {
    // Lowest byte first whatever the host's byte order: 0x00RRGGBB goes out as BB, GG, RR, 00.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

bool write_and_rename(const std::filesystem::path& path, const char* data, std::size_t size) {
    std::filesystem::path temporary = path;
    // Appended to the full name, so the temporary lies in the target's folder and the rename stays
    // on one volume.
    temporary += ".part";
    {
        // The enclosing block closes the stream before the rename, which Windows would refuse
        // while it is open.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file.write(data, std::streamsize(size));
        if (!file) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}
}  // namespace

std::vector<uint8_t> frame_dump(const ui::Canvas& canvas, const FrameDumpInfo& info) {
    std::vector<uint8_t> out;
    const std::size_t cells = std::size_t(canvas.columns()) * std::size_t(canvas.rows());
    // Checked before the casts, since a negative size would become a huge std::size_t.
    const std::size_t client = info.client_width > 0 && info.client_height > 0
                                   ? std::size_t(info.client_width) * std::size_t(info.client_height)
                                   : 0;
    const bool picture = client != 0 && info.picture.size() == client;
    // 48 is the fixed head: 8 letters, 8 int32 values and 2 uint32 values (8 + 32 + 8).
    out.reserve(48 + canvas.pixels.size() * 4 + cells * 6 + (picture ? client * 4 : 0));
    for (const char c : {'V', 'L', 'F', 'R', 'A', 'M', 'E', '1'}) out.push_back(uint8_t(c));
    for (int32_t v : {info.client_width, info.client_height, info.viewport.left, info.viewport.top,
                      info.viewport.width, info.viewport.height, canvas.width, canvas.height})
        put32(out, uint32_t(v));
    put32(out, info.skin);
    put32(out, info.margin_colour);
    const std::size_t pixels = std::size_t(canvas.width) * std::size_t(canvas.height);
    // The count follows the written width and height, so a short pixel buffer is padded with zeros
    // and later offsets hold.
    for (std::size_t i = 0; i < pixels; ++i) put32(out, i < canvas.pixels.size() ? canvas.pixels[i] & 0xFFFFFFu : 0);
    for (std::size_t i = 0; i < cells; ++i) {
        put32(out, i < canvas.characters.size() ? canvas.characters[i] : 0);
        const uint16_t a = i < canvas.attributes.size() ? canvas.attributes[i] : 0;
        out.push_back(uint8_t(a));
        out.push_back(uint8_t(a >> 8));
    }
    if (picture)
        for (uint32_t p : info.picture) put32(out, p & 0xFFFFFFu);
    return out;
}

bool write_frame_dump(const std::filesystem::path& path, const ui::Canvas& canvas, const FrameDumpInfo& info) {
    const std::vector<uint8_t> bytes = frame_dump(canvas, info);
    return write_and_rename(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string zoom_entries_line(int32_t client_width, int32_t client_height, const std::array<bool, 4>& enabled) {
    std::string line = "client " + std::to_string(client_width) + " " + std::to_string(client_height) + " enabled";
    for (const bool on : enabled) line += on ? " 1" : " 0";
    return line + "\n";
}

bool write_whole_file(const std::filesystem::path& path, const std::string& text) {
    return write_and_rename(path, text.data(), text.size());
}

std::string paint_time_line(uint64_t microseconds, const ui::State& view, bool hi_res) {
    std::string windows;
    // Types 0, 8 and 5 give "0,8,5"; no windows give "-", so the line splits into the same number
    // of fields.
    for (uint32_t i = 0; i < view.info_window_count && i < view.info_windows.size(); ++i)
        windows += (i ? "," : "") + std::to_string(view.info_windows[i].type);
    return "paint " + std::to_string(microseconds) + " page " + std::to_string(view.page) + " view " +
           std::to_string(view.info_visual_mode) + " expanded " + std::to_string(view.info_expanded ? 1 : 0) +
           " windows " + (windows.empty() ? "-" : windows) + " current " + std::to_string(view.info_window) +
           " skin " + (hi_res ? "1" : "0") + "\n";
}

}  // namespace vl::shell
