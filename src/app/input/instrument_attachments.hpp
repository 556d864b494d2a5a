#pragma once
// The instrument list pages (F4) on the input roads: their packets and
// characters, keys and the audition's releases, and F4 itself. Portable, so
// a key's way to the instrument editor and the host runs natively.
#include <functional>

#include "app/input/input_roads.hpp"
#include "app/pages/instrument_page.hpp"

namespace vl {

struct InstrumentAttachParts {
    std::function<PageContext()> context;  // a fresh context for each call
    AuditionState& audition;
    uint32_t& play_channel;
    InstrumentPageHooks hooks = {};
};

// A press or a drag move on pages 2..5 (the attached `instrument_mouse`).
bool instrument_mouse(PageContext& c, const RoadSongPages::InstrumentPointer& pointer);

// Fills the instrument entries of `shell.pages` and `shell.commands.instrument_list`.
// Like the roads, refuses (std::logic_error naming it) a prompt hook left
// empty: without `number` or `dialog` the pages' questions and number prompts,
// and so Swap, Exchange, Replace, Copy, Delete, the volume scaling and a save
// over a file, would do nothing.
void attach_instrument_pages(RoadShell& shell, InstrumentAttachParts parts);

}  // namespace vl
