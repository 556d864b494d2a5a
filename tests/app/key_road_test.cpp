// The keyboard road's portable core: packets from key messages and a fake
// keyboard, the translation's Alt+keypad entry across messages, the virtual
// keys the handlers see, holding keys back during a drag and replaying them
// in order with the states of their moment, and the per-message pointers.
#include <gtest/gtest.h>

#include <map>

#include "app/input/global_keys.hpp"
#include "app/input/key_packet.hpp"
#include "support/test_support.hpp"

namespace {

using namespace vl::keys;

// The keys held and the lock toggles, as GetKeyState reports them.
struct FakeKeyboard {
    std::map<int, int16_t> states;
    void down(std::initializer_list<int> keys) {
        for (int k : keys) states[k] = int16_t(states[k] | int16_t(0x8000));
    }
    void up(std::initializer_list<int> keys) {
        for (int k : keys) states[k] = int16_t(states[k] & 1);
    }
    void toggle(int key, bool on) { states[key] = int16_t((states[key] & int16_t(0x8000)) | (on ? 1 : 0)); }
    vl::KeyStateFn fn() {
        return [this](int vk) {
            auto it = states.find(vk);
            return it == states.end() ? int16_t(0) : it->second;
        };
    }
};

int64_t lp(uint32_t scan, bool extended = false, bool repeat = false, bool up = false) {
    return int64_t(1 | (uint64_t(scan) << 16) | (uint64_t(extended) << 24) | (uint64_t(repeat) << 30) |
                   (uint64_t(up) << 31));
}

TEST(KeyPacket, TableOfKeysWithTheirStates) {
    struct Case {
        const char* what;
        uint32_t scan;
        bool extended;
        std::initializer_list<int> held;
        bool caps, num;
        uint32_t packet, character;
    };
    const Case cases[] = {
        {"Shift+A", 0x1E, false, {vk_lshift, vk_shift}, false, false, 0x31E, 'A'},
        {"Caps A", 0x1E, false, {}, true, false, 0x11E, 'A'},
        {"Shift+A under Caps", 0x1E, false, {vk_lshift, vk_shift}, true, false, 0x31E, 'a'},
        {"right Ctrl+Home", 0x47, true, {vk_rcontrol, vk_control}, false, true, 0x11C7, 0},
        {"unsided Shift+A", 0x1E, false, {vk_shift}, false, false, 0x31E, 'A'},
        {"right Shift+A", 0x1E, false, {vk_rshift, vk_shift}, false, false, 0x51E, 'A'},
        {"unsided Ctrl+Alt+Del", 0x53, true, {vk_control, vk_menu}, false, false, 0x29D3, 0},
        {"keypad Enter (no rule of its own)", 0x1C, true, {}, false, true, 0x11C, 0},
        {"keypad 8 without Num Lock", 0x48, false, {}, false, false, 0x1C8, 0},
        {"keypad 8 with Num Lock", 0x48, false, {}, false, true, 0x148, '8'},
    };
    for (const Case& c : cases) {
        FakeKeyboard kb;
        kb.down(c.held);
        kb.toggle(vk_capital, c.caps);
        kb.toggle(vk_numlock, c.num);
        vl::KeyboardTranslation t;
        const vl::KeyPacket k = vl::translate_key(t, {}, wm_keydown, lp(c.scan, c.extended), nullptr, kb.fn());
        EXPECT_EQ(k.packet, c.packet) << c.what;
        EXPECT_EQ(k.character, c.character) << c.what;
        // The release carries no pressed bit.
        const vl::KeyPacket r = vl::translate_key(t, {}, wm_keyup, lp(c.scan, c.extended, true, true), nullptr, kb.fn());
        EXPECT_EQ(r.packet, c.packet & ~pressed) << c.what;
    }
}

TEST(KeyPacket, ScanCodeAndModifiersOfTheirOwn) {
    EXPECT_EQ(vl::scan_code(lp(0x1E)), 0x1Eu);
    EXPECT_EQ(vl::scan_code(lp(0x1C, true)), 0x9Cu);
    EXPECT_EQ(vl::scan_code(lp(0x53, true, true, true)), 0xD3u);
    FakeKeyboard kb;
    EXPECT_EQ(vl::keyboard_modifiers(kb.fn()), 0u);
    kb.down({vk_shift});
    EXPECT_EQ(vl::keyboard_modifiers(kb.fn()), 0x200u);
    kb.down({vk_rshift, vk_rmenu, vk_menu, vk_control});
    // Sided bits win over the unsided fallback; Ctrl without a side is left Ctrl.
    EXPECT_EQ(vl::keyboard_modifiers(kb.fn()), 0x400u | 0x4000u | 0x800u);
}

TEST(KeyPacket, AltWithKeypadDigitsTypesOnAltRelease) {
    FakeKeyboard kb;
    kb.toggle(vk_numlock, true);
    kb.down({vk_lmenu, vk_menu});
    vl::KeyboardTranslation t;
    const auto key = [&](uint32_t message, uint32_t scan, bool up) {
        return vl::translate_key(t, {}, message, lp(scan, false, false, up), nullptr, kb.fn());
    };
    EXPECT_EQ(key(wm_syskeydown, 0x38, false).character, 0u);  // Alt itself
    EXPECT_EQ(key(wm_syskeydown, 0x4D, false).character, 0u);  // keypad 6
    EXPECT_EQ(key(wm_syskeyup, 0x4D, true).character, 0u);
    EXPECT_EQ(key(wm_syskeydown, 0x4C, false).character, 0u);  // keypad 5
    EXPECT_EQ(key(wm_syskeyup, 0x4C, true).character, 0u);
    kb.up({vk_lmenu, vk_menu});
    const vl::KeyPacket release = key(wm_keyup, 0x38, true);
    EXPECT_EQ(release.character, uint32_t('A'));
    EXPECT_EQ(release.packet & pressed, 0u);  // the road hands it on as a key-down with its character
}

TEST(KeyPacket, HandlersSeeTheVirtualKeyOfTheTranslatedScan) {
    // Keypad keys without Num Lock are renumbered into the cursor block by the
    // translation; whatever wParam the message had, the handlers see the
    // cursor keys.
    FakeKeyboard kb;
    const struct {
        uint32_t scan;
        uint32_t vk;
    } cursor[] = {{0x47, vk_home}, {0x48, vk_up},    {0x49, vk_prior}, {0x4B, vk_left}, {0x4D, vk_right},
                  {0x4F, vk_end},  {0x50, vk_down},  {0x51, vk_next},  {0x52, vk_insert}, {0x53, vk_delete}};
    vl::KeyboardConfig config;  // a loaded file with one rule of its own
    config.loaded = true;
    config.rules = {{0x1E, 0, 'q'}};
    for (const auto& c : cursor) {
        vl::KeyboardTranslation t;
        const vl::KeyPacket k = vl::translate_key(t, config, wm_keydown, lp(c.scan), nullptr, kb.fn());
        EXPECT_EQ(k.packet & 0xFF, c.scan + 0x80);
        EXPECT_EQ(vl::handler_virtual_key(k.packet & 0xFF, 0x60 + c.scan), c.vk) << std::hex << c.scan;
    }
    EXPECT_EQ(vl::handler_virtual_key(0x1C, 0x0D), uint32_t(vk_return));
    // 0xCA, 0xCC and 0xCE and every other scan keep the message's key.
    for (uint32_t scan : {0xCAu, 0xCCu, 0xCEu, 0x1Eu, 0x9Cu}) EXPECT_EQ(vl::handler_virtual_key(scan, 0x77), 0x77u);
    // The file's rule replaced the built-in character of A.
    vl::KeyboardTranslation t;
    EXPECT_EQ(vl::translate_key(t, config, wm_keydown, lp(0x1E), nullptr, kb.fn()).character, uint32_t('q'));
}

TEST(KeyPacket, AltEnterAndScanRing) {
    EXPECT_TRUE(vl::is_alt_enter(0x1C, 0x2000));
    EXPECT_TRUE(vl::is_alt_enter(0x9C, 0x4000 | 0x800));
    EXPECT_FALSE(vl::is_alt_enter(0x1C, 0x2000 | 0x800));
    EXPECT_FALSE(vl::is_alt_enter(0x1C, 0x2000 | 0x200));
    EXPECT_FALSE(vl::is_alt_enter(0x1D, 0x2000));

    std::array<uint8_t, 256> ring{};
    uint32_t pos = 254;
    vl::record_scan(ring, pos, wm_keydown, lp(0x1E));
    vl::record_scan(ring, pos, wm_keyup, lp(0x48, true, false, true));
    EXPECT_EQ(pos, 257u);
    EXPECT_EQ(ring[254], 0x1E);
    EXPECT_EQ(ring[255], 0xE0);
    EXPECT_EQ(ring[0], 0xC8);  // wrapped, released
}

struct ReplayFixture : ::testing::Test {
    FakeKeyboard kb;
    int posts = 0;
    bool post_ok = true;
    bool focus = true;
    vl::KeyReplay road{{kb.fn(), [this] {
                            ++posts;
                            return post_ok;
                        },
                        [this] { return focus; }}};
};

TEST_F(ReplayFixture, KeysTypedDuringADragComeBackInOrderWithTheirStates) {
    // Shift+A, then B under Caps, then C under Num Lock, all during the drag.
    kb.down({vk_lshift, vk_shift});
    EXPECT_EQ(road.hold(wm_keydown, 'A', lp(0x1E), nullptr, true), vl::KeyReplay::Hold::swallowed);
    kb.up({vk_lshift, vk_shift});
    kb.toggle(vk_capital, true);
    EXPECT_EQ(road.hold(wm_keydown, 'B', lp(0x30), nullptr, true), vl::KeyReplay::Hold::swallowed);
    kb.toggle(vk_capital, false);
    kb.toggle(vk_numlock, true);
    EXPECT_EQ(road.hold(wm_keydown, 0x68, lp(0x48), nullptr, true), vl::KeyReplay::Hold::swallowed);
    kb.toggle(vk_numlock, false);
    EXPECT_EQ(posts, 0);
    road.end_drag(true);
    EXPECT_EQ(posts, 3);
    EXPECT_TRUE(road.envelope_keys.empty());
    // A key from the keyboard while the three wait queues behind them.
    kb.down({vk_lcontrol, vk_control});
    EXPECT_EQ(road.hold(wm_keydown, 'D', lp(0x20), nullptr, false), vl::KeyReplay::Hold::swallowed);
    kb.up({vk_lcontrol, vk_control});
    EXPECT_EQ(posts, 4);

    const uint32_t expected[][2] = {{0x31E, 'A'}, {0x130, 'B'}, {0x148, '8'}, {0x920, 0x04}};
    vl::KeyboardTranslation t;
    for (const auto& e : expected) {
        vl::DeferredKey key;
        ASSERT_TRUE(road.take(key));
        // The replayed message passes the hold-back test: it is the replay itself.
        EXPECT_EQ(road.hold(key.message, key.wparam, key.lparam, &key, false), vl::KeyReplay::Hold::go_on);
        const vl::KeyPacket k = vl::translate_key(t, {}, key.message, key.lparam, &key, kb.fn());
        EXPECT_EQ(k.packet, e[0]);
        EXPECT_EQ(k.character, e[1]);
    }
    vl::DeferredKey none;
    EXPECT_FALSE(road.take(none));
}

TEST_F(ReplayFixture, FocusLossAndFailedPostsDropTheQueue) {
    road.hold(wm_keydown, 'A', lp(0x1E), nullptr, true);
    road.hold(wm_keyup, 'A', lp(0x1E, false, true, true), nullptr, true);
    road.end_drag(true);
    ASSERT_EQ(road.replay_keys.size(), 2u);
    focus = false;
    vl::DeferredKey key;
    EXPECT_FALSE(road.take(key));
    EXPECT_TRUE(road.replay_keys.empty());

    focus = true;
    road.hold(wm_keydown, 'A', lp(0x1E), nullptr, true);
    road.end_drag(true);
    post_ok = false;
    EXPECT_EQ(vl::test::failure_of([&] { road.hold(wm_keydown, 'B', lp(0x30), nullptr, false); }),
              "Cannot replay deferred keyboard input");
    EXPECT_TRUE(road.replay_keys.empty());
    // Keys still held in a running drag are not touched by the failure.
    road.hold(wm_keydown, 'C', lp(0x2E), nullptr, true);
    EXPECT_EQ(vl::test::failure_of([&] { road.end_drag(true); }), "Cannot replay deferred keyboard input");
    EXPECT_TRUE(road.replay_keys.empty());
    // A drag ended without replay drops what it held and posts nothing.
    post_ok = true;
    const int before = posts;
    road.hold(wm_keydown, 'E', lp(0x12), nullptr, true);
    road.end_drag(false);
    EXPECT_EQ(posts, before);
    EXPECT_TRUE(road.replay_keys.empty());
}

TEST_F(ReplayFixture, AReplayedKeyHeldAgainKeepsItsOwnStates) {
    kb.down({vk_lshift, vk_shift});
    road.hold(wm_keydown, 'A', lp(0x1E), nullptr, true);
    kb.up({vk_lshift, vk_shift});
    road.end_drag(true);
    vl::DeferredKey key;
    ASSERT_TRUE(road.take(key));
    // A second drag starts before the replay message arrives: the replay is
    // held again as it was, not with today's states.
    EXPECT_EQ(road.hold(key.message, key.wparam, key.lparam, &key, true), vl::KeyReplay::Hold::swallowed);
    ASSERT_EQ(road.envelope_keys.size(), 1u);
    EXPECT_EQ(road.envelope_keys[0].modifiers, 0x200u);
}

TEST(ReplayPointers, EachMessageStartsCleanAndRestoresOnEveryWayOut) {
    vl::ReplayPointers p;
    const vl::DeferredKey replayed{};
    const vl::KeyPacket packet{};
    p.next_replay_key = &replayed;
    {
        vl::ReplayPointers::Scope outer(p);
        EXPECT_EQ(p.replay_key, &replayed);
        EXPECT_EQ(p.next_replay_key, nullptr);
        p.input_packet = &packet;
        try {
            vl::ReplayPointers::Scope inner(p);  // a message sent while this one runs
            EXPECT_EQ(p.replay_key, nullptr);
            EXPECT_EQ(p.input_packet, nullptr);
            throw std::runtime_error("handler failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(p.replay_key, &replayed);
        EXPECT_EQ(p.input_packet, &packet);
    }
    EXPECT_EQ(p.replay_key, nullptr);
    EXPECT_EQ(p.input_packet, nullptr);
}

TEST(KeyPacket, CapsHeldIsTheKeyItselfNotItsToggle) {
    FakeKeyboard kb;
    kb.toggle(vk_capital, true);
    EXPECT_FALSE(vl::caps_held(nullptr, kb.fn()));
    kb.down({vk_capital});
    EXPECT_TRUE(vl::caps_held(nullptr, kb.fn()));
    vl::DeferredKey k;
    k.caps_state = 1;
    EXPECT_FALSE(vl::caps_held(&k, kb.fn()));
}

}  // namespace
