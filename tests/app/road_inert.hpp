#pragma once
// The roads refuse to be built with a hook missing; a test rig fills the
// hooks its test does not watch with ones that do nothing and decline every
// key and click, so that each test sets only what it looks at.
#include <functional>
#include <utility>

#include "app/input/input_roads.hpp"

namespace roadtest {

template <class F, class G>
void inert(F& hook, G&& value) {
    if (!hook) hook = std::forward<G>(value);
}

// The empty answer of the hook's result type: nothing, false, 0, an empty
// string or record.
template <class R, class... A>
void inert(std::function<R(A...)>& hook) {
    if (!hook) hook = [](A...) { return R(); };
}

inline void fill_inert(vl::RoadShell& s) {
    // The few whose do-nothing answer is not the empty one: the replay may
    // run, the window has the focus, and a point is on no channel header and
    // not the Info page's.
    inert(s.post_replay, [] { return true; });
    inert(s.has_focus, [] { return true; });
    inert(s.editor.header_channel, [](int, int) { return -1; });
    inert(s.pages.info_press, [](int, int, bool) { return -2; });
    vl::for_each_road_hook(s, [](const char*, auto& hook) { inert(hook); });
}

}  // namespace roadtest
