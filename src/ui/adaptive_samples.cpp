// The Sample List page on a large canvas or in the modern look.
#include "ui/adaptive_geometry.hpp"
#include "ui/canvas.hpp"
#include "ui/render_support.hpp"

namespace vl::ui {

void Canvas::adaptive_samples(const State& state, PatternEditor& editor, const VlSong* song) {
    (void)editor;
    (void)song;
    box(0, 0, 79, 49, 4);
    (void)state;
    not_built(*this, "Sample list");
}

}  // namespace vl::ui
