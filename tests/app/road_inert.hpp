#pragma once
// The roads refuse to be built with a hook missing; a test rig fills the
// hooks its test does not watch with ones that do nothing and decline every
// key and click, so that each test sets only what it looks at.
#include <string>

#include "app/input/input_roads.hpp"

namespace roadtest {

template <class F, class G>
void inert(F& hook, G&& value) {
    if (!hook) hook = std::forward<G>(value);
}

inline void fill_inert(vl::RoadShell& s) {
    const auto none = [](auto&&...) {};
    const auto no = [](auto&&...) { return false; };
    const auto zero = [](auto&&...) { return 0; };
    inert(s.key_state, [](int) { return int16_t(0); });
    inert(s.post_replay, [] { return true; });
    inert(s.has_focus, [] { return true; });
    inert(s.resend, [](uint32_t, uint64_t, int64_t) { return intptr_t(0); });
    inert(s.default_proc, [](uint32_t, uint64_t, int64_t) { return intptr_t(0); });
    inert(s.system_menu, none);
    inert(s.sys_command, none);
    inert(s.invalidate, none);
    inert(s.title, none);
    inert(s.play_requested, none);
    inert(s.sync_controls, none);
    inert(s.set_focus, none);
    inert(s.holds_capture, no);
    inert(s.set_capture, none);
    inert(s.warp_pointer, no);
    inert(s.release_capture, none);
    inert(s.update_pointer, none);
    inert(s.export_running, no);
    inert(s.fullscreen, no);
    inert(s.leave_fullscreen, none);
    inert(s.toggle_fullscreen, none);
    inert(s.screen_to_client, none);
    inert(s.driver_screen, none);
    inert(s.load_module_page, none);
    inert(s.dialog_open, no);
    inert(s.dialog_key, none);
    inert(s.dialog_click, none);

    vl::RoadEditor& e = s.editor;
    inert(e.key_packet, no);
    inert(e.set_key_held, none);
    inert(e.info_line, [] { return std::string(); });
    inert(e.release_shift, none);
    inert(e.change_density, none);
    inert(e.scroll_channels, none);
    inert(e.option_value, [](uint32_t) { return 0u; });
    inert(e.hi_res_layout, no);
    inert(e.header_channel, [](int, int) { return -1; });
    inert(e.toggle_channel, no);
    inert(e.command, none);
    inert(e.follow_playback, none);
    inert(e.step_pattern, no);
    inert(e.set, none);

    vl::RoadBrowser& b = s.browser;
    inert(b.key_down, no);
    inert(b.character, no);
    inert(b.list_key, no);
    inert(b.load_messages_key, no);
    inert(b.mouse_down, no);
    inert(b.mouse_drag, no);
    inert(b.mouse_up, none);
    inert(b.double_click, no);
    inert(b.focus, none);
    inert(b.wheel, none);
    inert(b.open_song, none);
    inert(b.rescan, none);
    inert(b.import_escape, no);
    inert(b.instrument_key, no);
    inert(b.instrument_import, none);
    inert(b.instrument_click, none);
    inert(b.instrument_wheel, none);

    vl::RoadSamplePages& m = s.samples;
    inert(m.key, no);
    inert(m.sort, none);
    inert(m.mouse_down, zero);
    inert(m.right_down, no);
    inert(m.double_click, no);
    inert(m.drag, no);
    inert(m.mouse_up, none);
    inert(m.wheel, none);
    inert(m.list_click, none);

    vl::GlobalCommandHooks& c = s.commands;
    inert(c.toggle_channel, none);
    inert(c.editor_command, none);
    inert(c.editor_info, [] { return std::string(); });
    inert(c.preview, none);
    inert(c.toggle_order_update, no);
    inert(c.stop_audio, none);
    inert(c.play, none);
    inert(c.editor_get, [](uint32_t, unsigned) { return 0u; });
    inert(c.mouse_toggle, none);
    inert(c.quit, none);
    inert(c.open_help, none);
    inert(c.info_page, none);
    inert(c.driver_screen, none);
    inert(c.load_module_page, none);
    inert(c.save_module_page, none);
    inert(c.sample_library, none);
    inert(c.refresh_midi_input, none);
    inert(c.refresh_folders, none);
    inert(c.new_song, none);
    inert(c.save_song, none);
    inert(c.instrument_list, none);
    inert(c.instrument_import, none);

    inert(s.navigate, none);
    inert(s.page_packet_key, no);
    inert(s.info_key, no);
    inert(s.orders_key, none);
    inert(s.control_mouse, no);

    vl::RoadSongPages& p = s.pages;
    inert(p.message_character, no);
    inert(p.message_alt_key, no);
    inert(p.message_key, no);
    inert(p.sample_alt_key, no);
    inert(p.sample_key, no);
    inert(p.sample_key_down, none);
    inert(p.sample_key_up, none);
    inert(p.sample_release, none);
    inert(p.sample_mouse, zero);
    inert(p.sample_list_press, zero);
    inert(p.instrument_packet, no);
    inert(p.instrument_key, no);
    inert(p.instrument_release, none);
    inert(p.instrument_mouse, no);
    inert(p.envelope_escape, no);
    inert(p.envelope_key, no);
    inert(p.envelope_finish, none);
    inert(p.message_wheel, none);
    inert(p.midi_key, no);
    inert(p.midi_click, none);
    inert(p.master_mouse, no);
    inert(p.master_wheel, no);
    inert(p.info_press, [](int, int, bool) { return -2; });  // not the page's
    inert(p.info_double_click, no);
    inert(p.info_volume_drag, none);
    inert(p.info_wheel, no);
    inert(p.hover, [](int, int) { return vl::RoadSongPages::Hover{}; });
    inert(p.hand_pointer, none);

    vl::RoadShellPages& k = s.screens;
    inert(k.menu_action, none);
    inert(k.menu_escape, none);
    inert(k.options_key, none);
    inert(k.options_click, none);
    inert(k.release_audition_notes, none);
    inert(k.nfo_place, [] { return vl::NfoPlace{}; });
    inert(k.catalog_key, no);
    inert(k.catalog_char, no);
    inert(k.catalog_wheel, no);
    inert(k.catalog_click, no);

    vl::RoadPatternMouse& t = s.pattern;
    inert(t.begin, no);
    inert(t.click, none);
    inert(t.follow, none);
    inert(t.context_menu, no);
    inert(t.paste_menu, none);
    inert(t.size_all_pointer, none);
}

}  // namespace roadtest
