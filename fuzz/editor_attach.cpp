// Native module bytes through the reader into the pattern editor: whatever the
// reader accepts, the editor attaches and decodes, pattern by pattern, without
// a failure; each decoded pattern, encoded again, reads back through the
// reader as the same cells, and a flush leaves a stream the reader takes.
// (A stream that repeats a value before giving one is read differently: the
// reader starts its memory at zero, the editor at the empty cell; real files
// never do that, and the corpus test compares the cells of real files.)
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"
#include "song/vl_song.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::shared_ptr<vl::VlSong> song;
    try {
        song = vl::load_vl(std::vector<uint8_t>(data, data + size));
    } catch (const vl::CoreError&) {
        return 0;
    }
    vl::PatternEditor editor;
    // A stream the reader took needs no dialog; only our own packing may come
    // out longer than the file's and be refused as too long.
    bool too_long = false;
    editor.dialog_handler = [&](unsigned id) -> bool {
        if (id != vl::pe::dialog::too_long) std::abort();
        too_long = true;
        return true;
    };
    editor.attach(song);
    for (uint32_t p = 0; p < song->patterns.size(); ++p) {
        const vl::VlPattern& want = song->patterns[p];
        editor.core.ax = static_cast<uint16_t>(p);
        editor.call("Music_GetPattern");
        editor.call("ClearEncodingInfo");
        editor.core.ds = 0x8000;
        editor.core.si = 0;
        editor.call("DecodePattern");
        if (editor.get(272, 16) + 1 != want.rows) std::abort();
        std::vector<vl::PatternCell> decoded(want.rows * 64);
        for (uint32_t i = 0; i < decoded.size(); ++i)
            for (uint32_t k = 0; k < 5; ++k) decoded[i][k] = static_cast<uint8_t>(editor.core.read(8, 0x9000, 5 * i + k));
        editor.core.ds = 0x2000;
        too_long = false;
        editor.call("getpatternlength");
        if (too_long) continue;
        const uint16_t length = editor.core.dx;
        editor.core.es = 0x8000;
        editor.core.di = 0;
        editor.call("encodepattern");
        std::vector<uint8_t> stream(length + 8u);
        for (uint32_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(editor.core.read(8, 0x8000, i));
        if (vl::unpack_vl_pattern(stream, 0).cells != decoded) std::abort();
    }
    editor.attach(song);
    too_long = false;
    editor.flush();
    if (!too_long && vl::unpack_vl_pattern(editor.song->patterns[0].packed, 0).cells != editor.song->patterns[0].cells)
        std::abort();
    return 0;
}
