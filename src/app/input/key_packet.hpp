#pragma once
// The keyboard road without the window system: the key packet with its side
// bits, the raw scan ring and key-down table, holding keys back during a
// drag and replaying them afterwards in order, the translation through the
// keyboard rules, and the virtual key the handlers see. Key states, posting
// and the focus come in through function objects so that the road runs and
// is tested natively; the window procedure only fills them in.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "app/config/keyboard_translation.hpp"

namespace vl {

// Window messages and virtual keys the road looks at (the window system's values).
namespace keys {
inline constexpr uint32_t wm_keydown = 0x0100;
inline constexpr uint32_t wm_keyup = 0x0101;
inline constexpr uint32_t wm_char = 0x0102;
inline constexpr uint32_t wm_syskeydown = 0x0104;
inline constexpr uint32_t wm_syskeyup = 0x0105;
inline constexpr uint32_t wm_syschar = 0x0106;
inline constexpr uint32_t wm_key_replay = 0x8014;

inline constexpr int vk_return = 0x0D;
inline constexpr int vk_shift = 0x10;
inline constexpr int vk_control = 0x11;
inline constexpr int vk_menu = 0x12;
inline constexpr int vk_capital = 0x14;
inline constexpr int vk_escape = 0x1B;
inline constexpr int vk_prior = 0x21;
inline constexpr int vk_next = 0x22;
inline constexpr int vk_end = 0x23;
inline constexpr int vk_home = 0x24;
inline constexpr int vk_left = 0x25;
inline constexpr int vk_up = 0x26;
inline constexpr int vk_right = 0x27;
inline constexpr int vk_down = 0x28;
inline constexpr int vk_insert = 0x2D;
inline constexpr int vk_delete = 0x2E;
inline constexpr int vk_numlock = 0x90;
inline constexpr int vk_scroll = 0x91;
inline constexpr int vk_lshift = 0xA0;
inline constexpr int vk_rshift = 0xA1;
inline constexpr int vk_lcontrol = 0xA2;
inline constexpr int vk_rcontrol = 0xA3;
inline constexpr int vk_lmenu = 0xA4;
inline constexpr int vk_rmenu = 0xA5;

inline constexpr uint32_t pressed = 0x100;
inline constexpr uint32_t any_shift = 0x600;
inline constexpr uint32_t any_ctrl = 0x1800;
inline constexpr uint32_t any_alt = 0x6000;

inline bool is_key_down(uint32_t m) { return m == wm_keydown || m == wm_syskeydown; }
inline bool is_key_up(uint32_t m) { return m == wm_keyup || m == wm_syskeyup; }
inline bool is_char(uint32_t m) { return m == wm_char || m == wm_syschar; }
inline bool is_repeat(int64_t lparam) { return (uint64_t(lparam) >> 30) & 1; }
}  // namespace keys

// GetKeyState of one virtual key: the sign bit while down, bit 0 the toggle.
using KeyStateFn = std::function<int16_t(int virtual_key)>;

// The scan byte of a key message: bits 16..23, plus 0x80 for an extended key.
uint32_t scan_code(int64_t lparam);

// The modifier bits of the packet from the live key states; a modifier whose
// side cannot be told counts as the left one.
uint32_t keyboard_modifiers(const KeyStateFn& key_state);

// A key message held back or waiting for replay, with the states of its moment.
struct DeferredKey {
    uint32_t message = 0;
    uint64_t wparam = 0;
    int64_t lparam = 0;
    int16_t ctrl_state = 0;
    int16_t shift_state = 0;
    int16_t caps_state = 0;
    int16_t num_state = 0;
    uint32_t modifiers = 0;
};

DeferredKey defer_key(uint32_t message, uint64_t wparam, int64_t lparam, const KeyStateFn& key_state);

// A translated key: the packet and the character word (0 none).
struct KeyPacket {
    uint32_t packet = 0;
    uint32_t character = 0;
};

// The packet of a key-down or key-up and its translation by the rules (the
// loaded KEYBOARD.CFG, else the built-in ones). Modifiers, Caps and Num come
// from the replayed key when there is one, else from the live states.
KeyPacket translate_key(KeyboardTranslation& translation, const KeyboardConfig& config, uint32_t message,
                        int64_t lparam, const DeferredKey* replay, const KeyStateFn& key_state);

// Whether Caps Lock is held at this moment (the editor's key-held query).
bool caps_held(const DeferredKey* replay, const KeyStateFn& key_state);

// A key message waiting in the window's queue, with its time (the window
// system's message time in milliseconds).
struct QueuedKey {
    uint32_t message = 0;
    uint64_t wparam = 0;
    uint32_t time = 0;
};

// Wine keeps Caps Lock, Num Lock and Scroll Lock in step with the X server
// by sending a pair of messages of the key, both at the time of the next other
// key event and just before it: a press and a release when the key is up, its
// release and its press again while it is held. Where the X server keeps no
// lock state for the key, that follows every press. A real press and release
// can carry one time too (a program sending keys, or Wine stamping alike the
// keys of a program that reads them late), so the lock key's messages that
// share one time are held back until the queue shows what follows them: when
// another key's message at their time comes next, the last two held are the
// system's pair and are dropped; every other held message counts.
class LockKeyPairs {
public:
    struct HeldKey {
        uint32_t message = 0;
        uint64_t wparam = 0;
        int64_t lparam = 0;
    };
    struct Step {
        std::vector<HeldKey> go_on;  // held messages that count now, in order
        bool own = true;             // whether this message itself goes on, after them
    };

    // A key message read at `time`, the queue's next key message then being `next`.
    Step take(const HeldKey& key, uint32_t time, const std::optional<QueuedKey>& next);

private:
    std::vector<HeldKey> held_;
    uint32_t time_ = 0;
};

// Alt+Enter (full screen): Enter or keypad Enter with right Alt, or left Alt
// without Ctrl, and no Shift.
bool is_alt_enter(uint32_t scan, uint32_t modifiers);

// The virtual key the handlers see: cursor-block scan bytes and Enter give
// their own virtual key, so that keyboard rules reach them too.
uint32_t handler_virtual_key(uint32_t scan, uint64_t wparam);

// The raw scan event of a key from the keyboard: 0xE0 first for an extended
// key, then the low 7 bits, with 0x80 for anything but a key-down.
void record_scan(std::array<uint8_t, 256>& ring, uint32_t& position, uint32_t message, int64_t lparam);

// Holding back and replaying keys. Every key message that passes the early
// filters goes through `hold`; WM_APP+0x14 goes through `take`.
class KeyReplay {
public:
    struct Seams {
        KeyStateFn key_state;
        std::function<bool()> post_replay;  // posts one WM_APP+0x14; false when that failed
        std::function<bool()> has_focus;
    };

    explicit KeyReplay(Seams seams) : seams_(std::move(seams)) {}

    enum class Hold { go_on, swallowed };

    // During a drag the key is held; from the keyboard while others wait, it
    // queues behind them. A failed post empties the queue and throws
    // CoreError "Cannot replay deferred keyboard input".
    Hold hold(uint32_t message, uint64_t wparam, int64_t lparam, const DeferredKey* replay, bool drag_active);

    // The end of a drag: with replay the held keys join the queue in order,
    // one posted message each; without it they are dropped.
    void end_drag(bool replay);

    // The replay message: the oldest waiting key, when the window has the
    // focus. Without the focus the queue is emptied and nothing comes back.
    bool take(DeferredKey& key);

    void focus_lost() { replay_keys.clear(); }
    void clear() {
        envelope_keys.clear();
        replay_keys.clear();
    }

    std::vector<DeferredKey> envelope_keys;
    std::deque<DeferredKey> replay_keys;

private:
    void queue(const DeferredKey& key);
    Seams seams_;
};

// The road's per-message pointers: the key being replayed by this message
// and the one the replay step hands to the message it sends. A scope saves
// and restores them around one message, on every way out.
struct ReplayPointers {
    const DeferredKey* replay_key = nullptr;
    const DeferredKey* next_replay_key = nullptr;
    const KeyPacket* input_packet = nullptr;

    class Scope {
    public:
        explicit Scope(ReplayPointers& p)
            : p_(p), saved_replay_(p.replay_key), saved_packet_(p.input_packet) {
            p.replay_key = p.next_replay_key;
            p.next_replay_key = nullptr;
            p.input_packet = nullptr;
        }
        ~Scope() {
            p_.replay_key = saved_replay_;
            p_.input_packet = saved_packet_;
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ReplayPointers& p_;
        const DeferredKey* saved_replay_;
        const KeyPacket* saved_packet_;
    };
};

}  // namespace vl
