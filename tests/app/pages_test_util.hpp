#pragma once
// A page context over a real pattern editor, screen state and canvas, with a
// host seam that records what the pages asked of it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/pages/page_context.hpp"

namespace pagetest {

struct Rig {
    vl::PatternEditor editor;
    vl::ui::State view;
    vl::ui::Canvas canvas;
    vl::PageHost host;
    vl::PageMemory memory;
    std::string status;
    vl::PageContext context{editor, view, canvas, host, memory, status};
    std::vector<std::string> calls;

    Rig() {
        host.preview = [this] { calls.push_back("preview"); };
        host.sync_document = [this] { calls.push_back("sync"); };
        host.capture_mouse = [this] { calls.push_back("capture"); };
    }
    uint8_t header(unsigned offset) const { return editor.song->header[offset]; }
    // The song segment byte as the editor's machine holds it.
    uint32_t segment(unsigned offset) { return editor.core.read(8, 0x4000, offset); }
    uint32_t changed() const { return editor.get(875, 8); }
    void clear_marks() {
        editor.modified = false;
        editor.set(875, 0, 8);
    }
    // Sets a header byte in the song and its segment mirror without marks.
    void put(unsigned offset, unsigned value) {
        editor.song->header[offset] = uint8_t(value);
        editor.core.write(8, 0x4000, offset, value);
    }
};

// The characters of `count` cells from (col, row), marked where they leave the canvas.
inline std::string cells_text(const vl::ui::Canvas& c, int col, int row, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        const int x = col + int(i);
        if (x < 0 || x >= c.columns() || row < 0 || row >= c.rows()) return s + "<off the canvas>";
        s += char(c.characters[std::size_t(row) * std::size_t(c.columns()) + std::size_t(x)]);
    }
    return s;
}

}  // namespace pagetest
