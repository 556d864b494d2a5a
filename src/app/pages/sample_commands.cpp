/*
 * Runs one Alt-key command in three stages. The first switch takes commands that work on the whole
 * list, the export or the audition mode, the second those that read or change the shown sample,
 * and the table at the end the plain edits. A bounds check stands between the first stage and the
 * rest. Questions come before the audio stop and the stop before the edit, so a cancelled question
 * leaves playback and song as they were. It still returns true, because the key has been used.
 */
#include "app/pages/sample_commands.hpp"

#include <algorithm>
#include <cstdint>

#include "app/pages/sample_controls.hpp"
#include "app/pages/sample_operations.hpp"

namespace vl {
namespace {

using Ops = SampleOperations;

uint32_t read32(const SampleHeader& h, unsigned offset) {
    return uint32_t(h[offset]) | uint32_t(h[offset + 1]) << 8 | uint32_t(h[offset + 2]) << 16 |
           uint32_t(h[offset + 3]) << 24;
}

// Without a prompt hook the question counts as cancelled, and the command does nothing.
bool ask(const SampleCommandHooks& hooks, const char* prompt, unsigned& value, unsigned minimum, unsigned maximum) {
    return hooks.number && hooks.number(prompt, value, minimum, maximum);
}

void stop(const SampleCommandHooks& hooks) { pages::call(hooks.stop_audio); }

// A prompted edit of the current sample. Rows without a value of their own pass 100.
struct Edit {
    unsigned scan;
    const char* prompt;  // null: no question
    Ops::Op op;
};
constexpr Edit edits[] = {
    {0x17, nullptr, Ops::invert},
    {0x1E, "Signed/unsigned conversion?", Ops::toggle_sign},
    {0x20, "Delete sample?", Ops::clear},
    {0x22, nullptr, Ops::reverse},
    {0x23, "Center sample?", Ops::centre},
    {0x26, "Cut sample?", Ops::cut_after_loop},
    {0x30, "Cut sample?", Ops::cut_before_loop},
};

// The status line is set last, so an exception from the edit leaves the old text standing.
void run(PageContext& c, const SampleCommandHooks& hooks, unsigned sample, Ops::Op op, unsigned value) {
    stop(hooks);
    Ops::apply(c.editor, sample, op, value);
    c.status = "Sample operation complete.";
}

}  // namespace

bool sample_alt_key(PageContext& c, const SampleCommandHooks& hooks, bool& multichannel, unsigned scan) {
    PatternEditor& editor = c.editor;
    // The slot the page shows, whatever the pattern page's instrument number
    // became since the page last wrote it.
    const unsigned current = std::min(c.view.sample, 98u);
    switch (scan) {
    case 0x31:
        multichannel = !multichannel;
        c.status = multichannel ? "Multichannel audition enabled" : "Multichannel audition disabled";
        return true;
    case 0xD2:
    case 0xD3:
        stop(hooks);
        if (scan == 0xD2)
            Ops::insert(editor, current);
        else
            Ops::remove(editor, current);
        c.status = "Sample slots updated.";
        return true;
    case 0x24: {
        unsigned p = 100;
        if (!ask(hooks, "Scale all sample global volumes (%)", p, 0, 200)) return true;
        for (VlSample& s : editor.song->samples) {
            // The test against 6400 caps the result at 64: 40 at 150 % gives 60, while 40 at 200 %
            // reaches 8000 and becomes 64. Fractions are dropped, so 33 at 50 % gives 16.
            const unsigned g = s.header[17];
            s.header[17] = uint8_t(g * p >= 6400 ? 64 : g * p / 100);
        }
        // The loop changed the headers directly, not through SampleControls::write_header, so the
        // mirror call and the modified flag have to follow here.
        Ops::mirror(editor);
        editor.modified = true;
        return true;
    }
    case 0x18:
    case 0x14:
    case 0x11: {
        const unsigned format = scan == 0x18 ? 0 : scan == 0x14 ? 2 : 1;
        if (hooks.export_sample) hooks.export_sample(format);
        return true;
    }
    case 0x15: c.status = "C5 calculation is also a stub in the original VL source."; return true;
    case 0x13:
    case 0x1F:
    case 0x2D: {
        const char* prompt = scan == 0x13 ? "Replace sample with" : scan == 0x1F ? "Swap sample with" : "Exchange sample with";
        // The prompt counts slots from 1 and the operations from 0: slot 4 is offered as 5, and
        // the answer 7 is passed on as 6.
        unsigned v = current + 1;
        if (!ask(hooks, prompt, v, 1, 99)) return true;
        stop(hooks);
        if (scan == 0x13)
            Ops::replace(editor, current, v - 1);
        else
            Ops::exchange(editor, current, v - 1, scan == 0x1F);
        c.status = "Sample references/slots updated.";
        return true;
    }
    default: break;
    }

    // The commands below take a reference to the sample, so a slot past the end of the list has to
    // be declined first.
    if (current >= editor.song->samples.size()) return false;
    VlSample& sample = editor.song->samples[current];
    const unsigned length = unsigned(sample.pcm.size());
    const unsigned most = sample.sixteen_bit ? Ops::max_frames_16 : Ops::max_frames_8;
    switch (scan) {
    case 0x4A:
    case 0x4E: {
        const uint32_t c5 = read32(sample.header, 60);
        // Halving stops at 1, since 1 / 2 would give 0. Doubling takes 4999999 to 9999998, the
        // last result within seven digits; from 5000000 on the speed stays unchanged.
        const uint32_t value = scan == 0x4A ? std::max<uint32_t>(c5 / 2, 1) : c5 <= 4999999 ? 2 * c5 : c5;
        SampleControls::set(editor, current, 6, value);
        return true;
    }
    case 0x10: {
        unsigned answer = 1;
        if (!ask(hooks, "Convert sample?", answer, 1, 2)) return true;
        run(c, hooks, current, answer == 2 ? Ops::reinterpret_width : Ops::convert_width, 100);
        return true;
    }
    case 0x12:
    case 0x21: {
        unsigned n = length;
        // The prompt opens with the present length, which is 0 for an empty sample, so a 0 that
        // comes back is turned away as well.
        if (!ask(hooks, "New sample length", n, 1, most) || n == 0) return true;
        run(c, hooks, current, scan == 0x12 ? Ops::resize_interpolated : Ops::resize_plain, std::min(n, most));
        return true;
    }
    case 0x32: {
        unsigned p = Ops::suggested_amplification(sample);
        if (!ask(hooks, "Sample amplification (%)", p, 0, 400)) return true;
        run(c, hooks, current, Ops::amplify, p);
        return true;
    }
    case 0x2E:
        // Clears the file name and the sample name. Bytes 17 to 19 between them stay, as they hold
        // the global volume and the loop flags.
        std::fill(sample.header.begin() + 4, sample.header.begin() + 17, uint8_t(0));
        std::fill(sample.header.begin() + 20, sample.header.begin() + 46, uint8_t(0));
        c.view.text_cursor = 0;
        Ops::mirror(editor);
        editor.modified = true;
        return true;
    default: break;
    }
    // Scan codes are unique in the table, so the first match settles the command.
    for (const Edit& e : edits) {
        if (e.scan != scan) continue;
        unsigned answer = 1;
        if (e.prompt && !ask(hooks, e.prompt, answer, 1, 2)) return true;
        run(c, hooks, current, e.op, 100);
        return true;
    }
    return false;
}

}  // namespace vl
