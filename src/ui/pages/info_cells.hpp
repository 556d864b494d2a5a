#pragma once
// The Info page's pattern views; cell texts come from the pattern page's formatter.

namespace vl {
struct VlSong;
}

namespace vl::ui {

class Canvas;
struct State;

// A window of type 1..7 placed at rows top..last with `height` rows: frame,
// channel header and, while a song plays, the rows around the playing one.
void info_pattern_view(Canvas& canvas, const State& state, const VlSong* song, int window, int type, int top,
                       int last, int height);

}  // namespace vl::ui
