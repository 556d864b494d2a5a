// Construction of every dialog kind, the routing of keys, clicks and draws to
// the kind's family, and the question families (yes/no, OK/Cancel, save
// changes, the stereo channel choice and the messages).
#include "ui/dialogs/editor_dialog.hpp"

#include <cctype>
#include <cstdio>
#include <utility>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"
#include "ui/canvas/canvas.hpp"

namespace vl {

// Shared by all dialogs, so the next stereo question opens on the side last focused in an earlier
// one.
uint32_t EditorDialog::stereo_focus_ = 0;

namespace {

// Ties a prompt's text to its sub-kind, which selects both the key handling and the layout, and to
// the button focused at the start; 1 opens on the refusing button.
struct PromptKind {
    const char* text;
    uint32_t sub_kind;
    uint32_t focus;
};

// Looked up by exact text; the first match wins.
constexpr PromptKind prompt_kinds[] = {
    {"New sample length", 114, 0},
    {"Sample amplification (%)", 115, 0},
    {"Swap sample with", 116, 0},
    {"Exchange sample with", 117, 0},
    {"Replace sample with", 118, 0},
    {"Scale all sample global volumes (%)", 119, 0},
    {"Scale all instrument global volumes (%)", 119, 0},
    {"Convert sample?", 120, 0},
    {"Delete sample?", 121, 0},
    {"Center sample?", 122, 0},
    {"Signed/unsigned conversion?", 123, 0},
    {"Cut sample?", 124, 0},
    {"Swap instrument with", 126, 0},
    {"Exchange instrument with", 127, 0},
    {"Replace instrument with", 128, 0},
    {"Copy instrument from", 129, 0},
    {"Delete instrument?", 130, 1},
    {"Enable Instrument mode?", 131, 0},
    {"Overwrite file?", 132, 1},
    {"Not enough free sample slots", 133, 0},
    {"Delete file?", 134, 1},
    {"Initialise instruments?", 135, 0},
    {"Clear message?", 136, 1},
    {"Message too long", 137, 0},
    {"Loading Stereo Sample", 138, 0},
    {"Create host instrument?", 139, 0},
    {"Save sample?", 140, 0},
    {"Save/Rename sample?", 141, 0},
    {"Discard sample changes?", 142, 1},
    {"Delete sample file?", 144, 1},
    {"Exit Vorlune Dirurez?", 146, 0},
};

// 133, 137 and 138 are left out on purpose of this range test: the two messages and the stereo
// choice have their own handling.
bool yes_no_family(uint32_t s) { return (s >= 120 && s <= 124) || (s >= 130 && s <= 132) || (s >= 134 && s <= 136); }
bool ok_cancel_family(uint32_t s) { return (s >= 139 && s <= 142) || s == 144 || s == 146; }

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

// Every constructor calls this first and sets its own values afterwards, since it would wipe them.
// It leaves kind, editor and name alone.
void EditorDialog::reset_fields() {
    open = true;
    accepted = entered = name_edit = typing = percent_bar = false;
    cursor = value = minimum = maximum = sub_kind = 0;
    for (auto& c : clear) c = 1;
    thumbs.clear();
    input.clear();
    prompt.clear();
    // Points at the dialog's own cursor until a caller supplies another, so length_digits can use
    // it without a null test.
    digit_cursor = &cursor;
    focus = 0;
}

EditorDialog::EditorDialog(SaveChanges, PatternEditor& e) : editor(&e) {
    reset_fields();
    kind = 145;
}

EditorDialog::EditorDialog(std::array<uint8_t, 26> sample_name, PatternEditor& e) : editor(&e) {
    reset_fields();
    kind = 143;
    name_edit = true;
    std::size_t length = 0;
    for (std::size_t i = 0; i < 26; ++i) {
        // Zero bytes inside the name become blanks and trailing blanks are cut: "AB", zero, "C"
        // opens as "AB C".
        const uint8_t c = sample_name[i] == 0 ? uint8_t(' ') : sample_name[i];
        name[i] = char(c);
        if (c != ' ') length = i + 1;
    }
    // Fills up to index 26, so a name using all 26 bytes still ends in a zero.
    for (std::size_t i = length; i < 27; ++i) name[i] = 0;
}

EditorDialog::EditorDialog(NewSong flags, PatternEditor& e) : editor(&e) {
    reset_fields();
    kind = 125;
    // Opens on OK, so Enter alone accepts the flags as they were passed in.
    focus = 8;
    clear[0] = flags.patterns;
    clear[1] = flags.samples;
    clear[2] = flags.instruments;
    clear[3] = flags.orders;
}

EditorDialog::EditorDialog(uint32_t id, PatternEditor& e) : editor(&e) {
    reset_fields();
    switch (id) {
    case 0x6000:
        kind = 101;
        thumbs.push_back({818, 26, 30, 0, 200});
        break;
    case 0x6001:
        kind = 102;
        thumbs.push_back({1998, 33, 30, 10, 90});
        break;
    case 0x6008:
        kind = 103;
        // The mask keeps the focus on one of the 64 channels.
        focus = uint32_t(e.channel) & 63;
        break;
    case 0x6009:
        kind = 100;
        thumbs.push_back({1340, 34, 24, 32, 200});
        thumbs.push_back({1342, 34, 27, 0, 199});
        thumbs.push_back({1344, 34, 28, 0, 199});
        break;
    case 0x600C:
        kind = 104;
        // Starts on the row that the editor's own selection word names.
        focus = e.get(866, 16);
        break;
    case 0x6002: kind = 106; break;
    case 0x6003: kind = 107; break;
    case 0x6004: kind = 108; break;
    case 0x6005: kind = 109; break;
    case 0x6006: kind = 110; break;
    case 0x6007: kind = 111; break;
    case 0x600A: kind = 112; break;
    case 0x600B: kind = 113; break;
    default: throw CoreError("Unknown pattern dialog");
    }
}

EditorDialog::EditorDialog(PatternEditor& e, std::string text, uint32_t v, uint32_t lo, uint32_t hi) : editor(&e) {
    reset_fields();
    kind = 200;
    prompt = std::move(text);
    value = v;
    minimum = lo;
    maximum = hi;
    input = std::to_string(v);
    for (const PromptKind& p : prompt_kinds) {
        // The text must match exactly. One that is not in the table keeps sub_kind 0 and becomes
        // the general number prompt.
        if (prompt != p.text) continue;
        sub_kind = p.sub_kind;
        focus = p.focus;
        break;
    }
    // The instrument prompts start empty, so Enter without typing is refused instead of returning
    // the passed value.
    if (sub_kind >= 126 && sub_kind <= 129) input.clear();
    if (sub_kind == 138) focus = stereo_focus_;
    // A passed value of 0 opens the question on No, any other on the first button.
    if (sub_kind == 139) focus = v == 0 ? 1 : 0;
    // Two prompts share sub-kind 119; this flag gives only the instrument one the bar with its
    // entry box, while the other is handled by number_key.
    percent_bar = prompt == "Scale all instrument global volumes (%)";
}

// Written out because of digit_cursor: a plain copy would keep pointing into the source dialog. A
// pointer to the source's own cursor is turned to the new one, and a pointer to an outside cursor
// is kept.
EditorDialog::EditorDialog(const EditorDialog& o)
    : open(o.open), accepted(o.accepted), entered(o.entered), editor(o.editor), name_edit(o.name_edit),
      kind(o.kind), focus(o.focus), thumbs(o.thumbs), typing(o.typing), percent_bar(o.percent_bar),
      input(o.input), prompt(o.prompt), cursor(o.cursor), digit_cursor(o.digit_cursor == &o.cursor ? &cursor
                                                                                                     : o.digit_cursor),
      value(o.value), minimum(o.minimum), maximum(o.maximum), sub_kind(o.sub_kind) {
    std::copy(std::begin(o.name), std::end(o.name), name);
    std::copy(std::begin(o.clear), std::end(o.clear), clear);
}

EditorDialog& EditorDialog::operator=(const EditorDialog& o) {
    if (this != &o) {
        // The copy is made first, so a failed allocation leaves this dialog unchanged.
        EditorDialog copy(o);
        open = copy.open;
        accepted = copy.accepted;
        entered = copy.entered;
        editor = copy.editor;
        std::copy(std::begin(copy.name), std::end(copy.name), name);
        name_edit = copy.name_edit;
        kind = copy.kind;
        focus = copy.focus;
        std::copy(std::begin(copy.clear), std::end(copy.clear), clear);
        thumbs = std::move(copy.thumbs);
        typing = copy.typing;
        percent_bar = copy.percent_bar;
        input = std::move(copy.input);
        prompt = std::move(copy.prompt);
        cursor = copy.cursor;
        // Compares with `o`, not `copy`: the copy's pointer may refer to its own cursor, which is
        // gone when this block ends.
        digit_cursor = o.digit_cursor == &o.cursor ? &cursor : o.digit_cursor;
        value = copy.value;
        minimum = copy.minimum;
        maximum = copy.maximum;
        sub_kind = copy.sub_kind;
    }
    return *this;
}

// The caller learns the outcome from `open` and `accepted`; cancelling leaves `accepted` as it
// was, which is false after construction.
void EditorDialog::finish(bool accept_it) {
    open = false;
    if (accept_it) accepted = true;
}

// ---------------------------------------------------------------------------
// Routing

void EditorDialog::key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt) {
    if (!open) return;
    if (kind == 145) return save_changes_key(scan, ch, shift, ctrl, alt);
    if (kind >= 106 && kind <= 113) {
        if (alt) return;
        if (scan == enter || scan == space) finish(true);
        else if (scan == esc) finish(false);
        return;
    }
    if (kind == 200) {
        if (yes_no_family(sub_kind)) return yes_no_key(scan, ch);
        if (ok_cancel_family(sub_kind)) return ok_cancel_key(scan, ch, shift, ctrl, alt);
        if (sub_kind == 138) return stereo_key(scan, ch, shift, ctrl, alt);
        if (sub_kind == 133 || sub_kind == 137) {
            // A message has nothing to accept, so every key that closes it reports false.
            if (scan == esc || scan == enter || scan == space) finish(false);
            return;
        }
        if (sub_kind == 114) return length_key(scan, ch, shift, ctrl, alt);
        if (sub_kind >= 126 && sub_kind <= 129) return instrument_key(scan, ch, shift, ctrl, alt);
        if (sub_kind == 119 && percent_bar) return percent_key(scan, ch, shift, ctrl, alt);
        // Reached by the general prompt and the sub-kinds not taken above: 115 to 118, and 119
        // without the bar.
        return number_key(scan, ch);
    }
    switch (kind) {
    case 143: return name_key(scan, ch, shift, ctrl, alt);
    case 125: return new_song_key(scan);
    case 100:
    case 101:
    case 102: return thumbs_key(scan, ch, shift, ctrl, alt);
    case 103: return multichannel_key(scan, ch, shift, alt);
    case 104: return undo_key(scan, alt);
    default: return;
    }
}

void EditorDialog::click(int col, int row) {
    if (!open) return;
    // The same test stands in `draw`. Both must change together, or a dialog would be drawn by one
    // family and clicked by the other.
    if (kind == 145 || (kind >= 106 && kind <= 113) ||
        (kind == 200 && (yes_no_family(sub_kind) || ok_cancel_family(sub_kind) || sub_kind == 138 ||
                         sub_kind == 133 || sub_kind == 137)))
        return question_click(col, row);
    value_click(col, row);
}

void EditorDialog::draw(ui::Canvas& canvas) const {
    if (kind == 145 || (kind >= 106 && kind <= 113) ||
        (kind == 200 && (yes_no_family(sub_kind) || ok_cancel_family(sub_kind) || sub_kind == 138 ||
                         sub_kind == 133 || sub_kind == 137)))
        return question_draw(canvas);
    value_draw(canvas);
}

// ---------------------------------------------------------------------------
// Questions

void EditorDialog::save_changes_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt) {
    if (scan == esc) return finish(false);
    if (ctrl || alt) return;
    if (scan == tab || scan == right) {
        // Three buttons in a ring: one step forward, or two with Shift, which is one step back.
        focus = (focus + 1 + (shift ? 1 : 0)) % 3;
        return;
    }
    if (scan == left) {
        focus = (focus + 2) % 3;
        return;
    }
    const int letter = std::toupper(int(ch & 0xFF));
    // The letter is taken from the low byte only, so the ch < 128 test is needed: 0x159 would
    // otherwise pass as 'Y'.
    if (ch < 128 && (letter == 'Y' || letter == 'S')) {
        value = 1;
        return finish(true);
    }
    if (ch < 128 && (letter == 'N' || letter == 'D')) {
        value = 2;
        return finish(true);
    }
    if (ch < 128 && letter == 'C') return finish(false);
    if (scan == enter || scan == space) {
        // The answer is 1 for Save and 2 for Don't save, both accepted, so the caller has to look
        // at `value` to tell them apart. Cancel is not accepted.
        value = focus + 1;
        finish(focus != 2);
    }
}

void EditorDialog::yes_no_key(uint32_t scan, uint32_t ch) {
    if (scan == esc) return finish(false);
    if (scan == left || scan == right || scan == tab) {
        focus ^= 1;
        return;
    }
    if (scan == space || ch == ' ' || scan == 21 || scan == enter || scan == 49) {
        if (scan == 21) focus = 0;
        if (scan == 49) focus = 1;
        if (focus == 0) {
            value = 1;
            finish(true);
        } else {
            value = 2;
            // For "Convert sample?" No is an answer of its own and is accepted with value 2; in
            // the other questions it counts as a refusal.
            finish(sub_kind == 120);
        }
    }
}

void EditorDialog::ok_cancel_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt) {
    // Ctrl or Alt turns off the letters, Esc and focus moves, but Enter below still answers.
    if (!ctrl && !alt) {
        const int letter = ch < 128 ? std::toupper(int(ch)) : 0;
        if (scan == esc && !shift) {
            value = 0;
            return finish(false);
        }
        if (letter == 'C' || letter == 'N') {
            value = 0;
            return finish(false);
        }
        if (letter == 'O' || letter == 'Y') {
            value = 1;
            return finish(true);
        }
        if (scan == tab || ((scan == left || scan == right) && !shift)) {
            focus ^= 1;
            return;
        }
    }
    if (scan == enter) {
        value = focus == 0 ? 1 : 0;
        finish(focus == 0);
    }
}

void EditorDialog::stereo_key(uint32_t scan, uint32_t ch, bool shift, bool ctrl, bool alt) {
    if (scan == enter) {
        // Left answers 64 and right 192. Esc has no branch in this method, so the question stays
        // open until a side is chosen.
        value = focus == 1 ? 192 : 64;
        return finish(true);
    }
    if (ctrl || alt) return;
    const int letter = ch < 128 ? std::toupper(int(ch)) : 0;
    if (letter == 'L') {
        value = 64;
        return finish(true);
    }
    if (letter == 'R') {
        value = 192;
        return finish(true);
    }
    if (scan == tab || ((scan == left || scan == right) && !shift)) {
        focus ^= 1;
        // Only moving the focus by key or clicking a side is remembered; answering with L or R
        // leaves the stored side as it was.
        stereo_focus_ = focus;
    }
}

void EditorDialog::question_click(int col, int row) {
    if (kind == 145) {
        if (!in(row, 29, 31)) return;
        if (in(col, 20, 31)) focus = 0;
        else if (in(col, 33, 46)) focus = 1;
        else if (in(col, 48, 59)) focus = 2;
        else return;
        // A click sets the focus and then replays Enter, so the answer values are decided in one
        // place. The gaps between the buttons return before this.
        return key(enter, 13, false, false, false);
    }
    if (kind >= 106 && kind <= 113) {
        if (in(row, 30, 32) && in(col, 35, 44)) finish(true);
        return;
    }
    if (sub_kind == 133 || sub_kind == 137) {
        if (in(row, 29, 31) && in(col, 35, 44)) finish(false);
        return;
    }
    if (sub_kind == 138) {
        if (!in(row, 26, 28)) return;
        if (in(col, 30, 39)) focus = 0;
        else if (in(col, 40, 50)) focus = 1;
        else return;
        stereo_focus_ = focus;
        return key(enter, 13, false, false, false);
    }
    if (!in(row, 29, 31)) return;
    const bool yes_no = yes_no_family(sub_kind);
    // The left button starts one column earlier in the yes/no layouts. Column 40 lies between the
    // buttons and does nothing.
    if (in(col, yes_no ? 29 : 30, 39)) focus = 0;
    else if (in(col, 41, 50)) focus = 1;
    else return;
    key(enter, 13, false, false, false);
}

void EditorDialog::question_draw(ui::Canvas& canvas) const {
    if (kind == 145) {
        canvas.box(18, 25, 61, 32, 3);
        canvas.text(27, 27, "Save changes to song?", 32);
        static const struct {
            int left, right;
            const char* label;
        } buttons[3] = {{20, 31, "Save"}, {33, 46, "Don't save"}, {48, 59, "Cancel"}};
        for (uint32_t i = 0; i < 3; ++i) {
            const auto& b = buttons[i];
            canvas.box(b.left, 29, b.right, 31, 8);
            const int length = int(std::char_traits<char>::length(b.label));
            // Centres the label within its box: "Save" in 20..31 starts at 20 + (11 - 4 + 1) / 2 =
            // 24, leaving three blank cells on each side.
            canvas.text(b.left + (b.right - b.left - length + 1) / 2, 30, b.label, focus == i ? 35 : 32);
        }
        return;
    }
    if (kind >= 106 && kind <= 113) {
        canvas.layout(int(kind));
        return;
    }
    // The layouts are numbered by sub-kind, so a new question needs a layout of the same number.
    // The code below only redraws the focused button in its highlight colour.
    canvas.layout(int(sub_kind));
    if (sub_kind == 133 || sub_kind == 137) {
        canvas.text(36, 30, "   OK", 35);
        return;
    }
    if (sub_kind == 138) {
        if (focus == 0) canvas.text(31, 27, "  Left  ", 35);
        else canvas.text(41, 27, "  Right  ", 35);
        return;
    }
    if (ok_cancel_family(sub_kind)) {
        if (focus == 0) canvas.text(31, 30, "   OK", 35);
        else canvas.text(42, 30, sub_kind == 139 ? "   No" : " Cancel", 35);
        return;
    }
    // Yes/no family.
    if (sub_kind == 120 || sub_kind == 122) {
        if (focus == 0) canvas.text(31, 30, "  Yes  ", 48);
        else canvas.text(42, 30, "  No   ", 48);
    } else if (sub_kind >= 121 && sub_kind <= 124) {
        // Reached by 121, 123 and 124, since 122 is taken by the branch above.
        if (focus == 0) canvas.text(31, 30, "  OK   ", 48);
        else canvas.text(42, 30, "Cancel ", 48);
    } else {
        if (focus == 0) canvas.text(31, 30, "   OK", 35);
        else canvas.text(42, 30, sub_kind == 135 ? "   No" : " Cancel", 35);
    }
}

}  // namespace vl
