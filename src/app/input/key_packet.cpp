/*
 * Turns window key messages into packets and decides when each may be handled. A packet holds the
 * scan byte in bits 0..7, the pressed bit 0x100 and six modifier bits from 0x200 to 0x4000. A key
 * that must wait is stored with a snapshot of the key states, and translation later reads that
 * snapshot instead of the live keyboard. Held keys move from the drag's list to the replay queue,
 * where a posted message fetches them one at a time. Lock keys have a separate filter that
 * compares message times.
 */
#include "app/input/key_packet.hpp"

#include "core/error.hpp"

namespace vl {

using namespace keys;

uint32_t scan_code(int64_t lparam) {
    const uint64_t l = uint64_t(lparam);
    uint32_t scan = uint32_t((l >> 16) & 0xFF);
    // Cursor up arrives as 0x48 with bit 24 set and becomes 0xC8, while keypad 8 stays 0x48.
    if ((l >> 24) & 1) scan = (scan + 0x80) & 0xFF;
    return scan;
}

uint32_t keyboard_modifiers(const KeyStateFn& key_state) {
    // The order fixes the packet bits: entry i sets 0x200 << i, so right Ctrl, entry 3, gives
    // 0x1000. Reordering would break the any_shift, any_ctrl and any_alt masks.
    static constexpr int sided[6] = {vk_lshift, vk_rshift, vk_lcontrol, vk_rcontrol, vk_lmenu, vk_rmenu};
    uint32_t m = 0;
    for (int i = 0; i < 6; ++i)
        if (key_state(sided[i]) < 0) m |= 0x200u << i;
    if (!(m & any_shift) && key_state(vk_shift) < 0) m |= 0x200;
    if (!(m & any_ctrl) && key_state(vk_control) < 0) m |= 0x800;
    if (!(m & any_alt) && key_state(vk_menu) < 0) m |= 0x2000;
    return m;
}

// The states are read now because the modifiers may have been let go by the time the key is
// replayed.
DeferredKey defer_key(uint32_t message, uint64_t wparam, int64_t lparam, const KeyStateFn& key_state) {
    DeferredKey k;
    k.message = message;
    k.wparam = wparam;
    k.lparam = lparam;
    k.ctrl_state = key_state(vk_control);
    k.shift_state = key_state(vk_shift);
    k.caps_state = key_state(vk_capital);
    k.num_state = key_state(vk_numlock);
    k.modifiers = keyboard_modifiers(key_state);
    return k;
}

KeyPacket translate_key(KeyboardTranslation& translation, const KeyboardConfig& config, uint32_t message,
                        int64_t lparam, const DeferredKey* replay, const KeyStateFn& key_state) {
    const uint32_t scan = scan_code(lparam);
    const uint32_t m = replay ? replay->modifiers : keyboard_modifiers(key_state);
    const bool caps = ((replay ? replay->caps_state : key_state(vk_capital)) & 1) != 0;
    const bool num = ((replay ? replay->num_state : key_state(vk_numlock)) & 1) != 0;
    // Left Shift with cursor up pressed gives 0xC8 | 0x200 | 0x100 = 0x3C8.
    const uint32_t packet = scan | m | (is_key_down(message) ? pressed : 0);
    const KeyboardRule* rules = default_keyboard_rules.data();
    size_t count = default_keyboard_rules.size();
    // A loaded configuration replaces the built-in rules entirely, even when its own list is
    // empty.
    if (config.loaded) {
        rules = config.rules.data();
        count = config.rules.size();
    }
    // The result packs two words: the packet in the low 32 bits, the character in the high 32.
    const uint64_t r = translation.translate(packet, caps, num, rules, count);
    return {uint32_t(r), uint32_t(r >> 32)};
}

// Tests the sign bit, key down, where translate_key tests bit 0 of the same state, the toggle.
bool caps_held(const DeferredKey* replay, const KeyStateFn& key_state) {
    const int16_t state = replay ? replay->caps_state : key_state(vk_capital);
    return state < 0;
}

namespace {
bool lock_key(uint64_t wparam) {
    return wparam == uint64_t(vk_capital) || wparam == uint64_t(vk_numlock) || wparam == uint64_t(vk_scroll);
}
}  // namespace

LockKeyPairs::Step LockKeyPairs::take(const HeldKey& key, uint32_t time, const std::optional<QueuedKey>& next) {
    Step step;
    const bool lock = lock_key(key.wparam) && (is_key_down(key.message) || is_key_up(key.message));
    // Held messages can no longer be followed by more of their run once another key or another
    // time arrives, so they are released ahead of this message.
    if (!held_.empty() && (!lock || key.wparam != held_.front().wparam || time != time_)) step.go_on.swap(held_);
    if (!lock) return step;
    // From here the message travels through held_; letting it go on by itself as well would count
    // it twice.
    step.own = false;
    held_.push_back(key);
    time_ = time;
    const bool same_time = next && next->time == time && !is_char(next->message);
    if (same_time && next->wparam == key.wparam) return step;  // more of this key at this time: wait
    // Caps down and up at time 500 followed by another key at 500 leaves nothing; with four held,
    // the first two go on. If the next key is at 510, or none waits, all held messages go on.
    if (same_time && held_.size() >= 2) held_.resize(held_.size() - 2);
    step.go_on.insert(step.go_on.end(), held_.begin(), held_.end());
    held_.clear();
    return step;
}

bool is_alt_enter(uint32_t scan, uint32_t m) {
    // Masking with 0x7F accepts keypad Enter, 0x9C, as well as 0x1C.
    if ((scan & 0x7F) != 0x1C || (m & any_shift)) return false;
    // Right Alt passes even with Ctrl, since AltGr layouts report a left Ctrl along with it.
    return (m & 0x4000) || ((m & 0x2000) && !(m & any_ctrl));
}

// Only the extended cursor codes are listed, so keypad 8 with scan 0x48 keeps the virtual key of
// its message.
uint32_t handler_virtual_key(uint32_t scan, uint64_t wparam) {
    switch (scan) {
    case 0x1C: return vk_return;
    case 0xC7: return vk_home;
    case 0xC8: return vk_up;
    case 0xC9: return vk_prior;
    case 0xCB: return vk_left;
    case 0xCD: return vk_right;
    case 0xCF: return vk_end;
    case 0xD0: return vk_down;
    case 0xD1: return vk_next;
    case 0xD2: return vk_insert;
    case 0xD3: return vk_delete;
    default: return uint32_t(wparam);
    }
}

void record_scan(std::array<uint8_t, 256>& ring, uint32_t& position, uint32_t message, int64_t lparam) {
    const uint64_t l = uint64_t(lparam);
    const uint8_t raw = uint8_t((l >> 16) & 0x7F);
    // The position counts on without wrapping and is reduced only at the write. Releasing cursor
    // up stores 0xE0, then 0xC8.
    if ((l >> 24) & 1) ring[position++ % 256] = 0xE0;
    ring[position++ % 256] = uint8_t(raw | (is_key_down(message) ? 0 : 0x80));
}

void KeyReplay::queue(const DeferredKey& key) {
    replay_keys.push_back(key);
    // Each queued key needs a message to fetch it. After a failed post the whole queue goes,
    // because keys left in it would make hold() queue all later keyboard input behind them.
    if (!seams_.post_replay()) {
        replay_keys.clear();
        throw CoreError("Cannot replay deferred keyboard input");
    }
}

KeyReplay::Hold KeyReplay::hold(uint32_t message, uint64_t wparam, int64_t lparam, const DeferredKey* replay,
                                bool drag_active) {
    if (drag_active) {
        // A replayed key caught by a new drag keeps its first snapshot.
        envelope_keys.push_back(replay ? *replay : defer_key(message, wparam, lparam, seams_.key_state));
        return Hold::swallowed;
    }
    // A key being replayed must pass here, or it would join the end of the queue again and again.
    if (!replay && !replay_keys.empty()) {
        queue(defer_key(message, wparam, lparam, seams_.key_state));
        return Hold::swallowed;
    }
    return Hold::go_on;
}

void KeyReplay::end_drag(bool replay) {
    std::vector<DeferredKey> held;
    // The list is emptied before queueing, so a throw from queue() leaves no keys behind for the
    // next drag.
    held.swap(envelope_keys);
    if (!replay) return;
    for (const DeferredKey& k : held) queue(k);
}

bool KeyReplay::take(DeferredKey& key) {
    if (!seams_.has_focus()) {
        replay_keys.clear();
        return false;
    }
    // Messages posted before the queue was cleared may still arrive; they find it empty and do
    // nothing.
    if (replay_keys.empty()) return false;
    key = replay_keys.front();
    replay_keys.pop_front();
    return true;
}

}  // namespace vl
