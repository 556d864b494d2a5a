// The four template routines: in template mode a note key stamps the
// clipboard block onto the pattern at the cursor, transposed so that the
// block's first note becomes the note played. They overwrite, mix into
// empty pattern fields, mix the block's filled fields, or write notes only.
#include <array>

#include "editor/editor_data.hpp"
#include "editor/editor_routines.hpp"
#include "editor/pattern_editor.hpp"

namespace vl::pe {
namespace {

// Each mode decides, field by field, whether the block's cell or the pattern's cell wins in stamp,
// where b is the block's cell and p the pattern's.
enum class Mode { overwrite, mix_pattern, mix_clipboard, notes_only };

// t(n): a note moved by the transposition; past 119 it becomes empty.
uint8_t transposed(uint8_t n, uint8_t shift) {
    // The sum wraps in a byte, so a shift of 253 moves down by 3: 60 becomes 57, while 2 becomes
    // 255 and so turns into 253, the empty note. Values above 119 are not pitches and pass
    // unchanged.
    if (n > 119) return n;
    const uint8_t v = static_cast<uint8_t>(n + shift);
    return v > 119 ? 253 : v;
}

// templatesetup works out the geometry and returns it in registers, which are copied to locals
// before the loops. The block is cut at the end offset and at channel 63.
void stamp(Core& c, Mode mode) {
    const uint16_t ds_ = c.ds, es_ = c.es;
    c.call_far(FarAddress(D, symbol("templatesetup")));
    const uint8_t shift = c.ah;
    const uint32_t width = c.dx, height = c.cx, first = c.bx, end = c.bp;
    const uint16_t block = c.ds, buffer = c.es;
    c.tick();
    const uint8_t mask = static_cast<uint8_t>(c.read(8, D, ds::edit_mask));
    const uint8_t instrument = static_cast<uint8_t>(c.read(8, D, ds::current_instrument));
    const uint8_t volume = static_cast<uint8_t>(c.read(8, D, ds::last_volume));
    const uint8_t command = static_cast<uint8_t>(c.read(8, D, ds::last_effect));
    const uint8_t parameter = static_cast<uint8_t>(c.read(8, D, ds::last_parameter));
    uint32_t row_start = c.di;
    uint32_t source = c.si;
    for (uint32_t i = 0; i < height && row_start < end; ++i, row_start += kRowBytes) {
        // The source offset advances for skipped channels too; otherwise a block running past
        // channel 63 would read its next row from the wrong place.
        for (uint32_t j = 0; j < width; ++j, source += 5) {
            if (first + j >= 64) continue;
            std::array<uint8_t, 5> b{}, p{};
            const uint32_t target = row_start + j * 5;
            for (unsigned k = 0; k < 5; ++k) {
                c.tick();
                b[k] = static_cast<uint8_t>(c.read(8, block, source + k));
                p[k] = static_cast<uint8_t>(c.read(8, buffer, target + k));
            }
            // Command and parameter count as one field, so a mix never pairs the command of one
            // cell with the parameter of the other.
            const bool p_pair = p[3] != 0 || p[4] != 0, b_pair = b[3] != 0 || b[4] != 0;
            switch (mode) {
            case Mode::overwrite:
                p = b;
                p[0] = transposed(b[0], shift);
                break;
            case Mode::mix_pattern:
                if (p[0] == 253) p[0] = transposed(b[0], shift);
                if (p[1] == 0) p[1] = b[1];
                if (p[2] == 255) p[2] = b[2];
                if (!p_pair) p[3] = b[3], p[4] = b[4];
                break;
            case Mode::mix_clipboard:
                if (b[0] != 253) p[0] = transposed(b[0], shift);
                if (b[1] != 0) p[1] = b[1];
                if (b[2] != 255) p[2] = b[2];
                if (b_pair) p[3] = b[3], p[4] = b[4];
                break;
            case Mode::notes_only:
                if (b[0] > 119) {
                    p[0] = b[0];
                } else {
                    const uint8_t v = static_cast<uint8_t>(b[0] + shift);
                    // The pattern's cell stays untouched when the moved note leaves the range,
                    // whereas the other modes would put 253.
                    if (v > 119) continue;
                    p[0] = v;
                    // The remaining fields come from the last values typed, as far as the edit
                    // mask allows, and not from the block.
                    if (mask & 1) p[1] = instrument;
                    if (mask & 2) p[2] = volume;
                    if (mask & 4) p[3] = command, p[4] = parameter;
                }
                break;
            }
            for (unsigned k = 0; k < 5; ++k) {
                c.tick();
                c.write(8, buffer, target + k, p[k]);
            }
        }
    }
    // The setup call left DS on the block's segment and ES on the buffer's, so the caller's values
    // are put back.
    c.ds = ds_;
    c.es = es_;
}

}  // namespace

// Entry numbers count from kEntryBase. An entry that is none of the four returns false and leaves
// the machine as it was.
bool template_execute(Core& core, unsigned entry) {
    static const uint16_t overwrite = symbol("pe_templateoverwrite"), mix_pattern = symbol("pe_templatemixpattern"),
                          mix_clipboard = symbol("pe_templatemixclipboard"),
                          notes_only = symbol("pe_templatenotesonly");
    const unsigned at = module::kEntryBase + entry;
    if (at == overwrite) stamp(core, Mode::overwrite);
    else if (at == mix_pattern) stamp(core, Mode::mix_pattern);
    else if (at == mix_clipboard) stamp(core, Mode::mix_clipboard);
    else if (at == notes_only) stamp(core, Mode::notes_only);
    else return false;
    return true;
}

}  // namespace vl::pe
