#pragma once
// Ctrl+S as the user meets it, through the roads the program's window takes
// over its module browser: a song that has its own .vl file is written at
// once; a new song, or one read from another format, asks for a name with the
// system's Save dialog first (offering the .vl name), and writes nothing when
// that is cancelled.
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

}  // namespace savekey
