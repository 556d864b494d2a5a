#pragma once
// Ctrl+S as the user meets it, through the roads the program's window takes
// over its module browser: a song that has its own .vl file is written at
// once; a new song, or one read from another format, asks for a name with the
// system's Save dialog first (offering the .vl name), and writes nothing when
// that is cancelled. On the Save Module page it takes the name typed there.
#include <gtest/gtest.h>

#include <filesystem>

#include "program_road_rig.hpp"

namespace savekey {

inline void ctrl_s_saves_at_once_or_asks() {
    namespace fs = std::filesystem;
    programrig::Program p;
    p.view().page = vl::ui::page_variables;
    const auto ctrl_s = [&p] { p.t.key('S', 0x1F, {vl::keys::vk_control, vl::keys::vk_lcontrol}); };
    // A new song: the dialog asks, starting from the untitled name.
    const fs::path chosen = p.root / "first.vl";
    p.save_answer = chosen;
    ctrl_s();
    ASSERT_EQ(p.save_dialogs.size(), 1u);
    EXPECT_EQ(fs::path(p.save_dialogs[0]).filename(), fs::path("untitled.vl"));
    EXPECT_TRUE(fs::exists(chosen));
    EXPECT_EQ(p.t.rig.status, "VL saved.");
    // Its own .vl file now: written again at once, without a question.
    fs::remove(chosen);
    ctrl_s();
    EXPECT_EQ(p.save_dialogs.size(), 1u);
    EXPECT_TRUE(fs::exists(chosen));
    // Read from another format: never written over its source unasked.
    p.browser->filename = p.root / "tune.mod";
    p.save_answer.reset();
    ctrl_s();
    ASSERT_EQ(p.save_dialogs.size(), 2u);
    EXPECT_EQ(fs::path(p.save_dialogs[1]).filename(), fs::path("tune.vl"));
    EXPECT_FALSE(fs::exists(p.root / "tune.vl"));
    EXPECT_FALSE(fs::exists(p.root / "tune.mod"));
}

// On the Save Module page (F10) Ctrl+S saves as Enter there does, under the
// page's Filename field: a song read from another format is written at once
// under the name typed, without the Save dialog; a field without a usable
// name writes nothing and sends the user to it.
inline void ctrl_s_on_the_save_page_takes_its_filename() {
    namespace fs = std::filesystem;
    programrig::Program p;
    const std::initializer_list<int> ctrl = {vl::keys::vk_control, vl::keys::vk_lcontrol};
    const auto ctrl_s = [&] { p.t.key('S', 0x1F, ctrl); };
    p.browser->filename = p.root / "tune.xm";
    p.t.key(0x79, 0x44);  // F10
    ASSERT_EQ(p.view().page, vl::ui::page_save_module);
    p.t.key('A', 0x1E, ctrl);  // the whole field, replaced by what is typed
    for (const auto& [ch, scan] : {std::pair{'m', 0x32u}, std::pair{'i', 0x17u}, std::pair{'x', 0x2Du}})
        p.type(ch, scan);
    ASSERT_EQ(p.view().module_filename, "mix");
    ctrl_s();
    EXPECT_TRUE(p.save_dialogs.empty());
    EXPECT_TRUE(fs::exists(p.root / "mix.vl"));
    EXPECT_FALSE(fs::exists(p.root / "tune.vl"));
    EXPECT_EQ(p.browser->filename, p.root / "mix.vl");
    EXPECT_EQ(p.t.rig.status, "VL saved.");
    // A wildcard is no name: nothing is written and the field takes the focus.
    p.view().module_filename = "*.vl";
    p.view().module_focus = 0;
    fs::remove(p.root / "mix.vl");
    ctrl_s();
    EXPECT_TRUE(p.save_dialogs.empty());
    EXPECT_FALSE(fs::exists(p.root / "mix.vl"));
    EXPECT_EQ(p.view().module_focus, 4u);
    EXPECT_EQ(p.t.rig.status, "Enter a filename below, then press Enter.");
}

}  // namespace savekey
