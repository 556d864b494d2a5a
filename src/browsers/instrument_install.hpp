#pragma once
// Putting a loaded instrument with its samples into the edited song. The
// song's own files know nothing of the editor, so this lives with the
// instrument browser, which is its only caller.
#include "editor/pattern_editor.hpp"
#include "song/instrument_file.hpp"

namespace vl {

// Installs `file` into instrument slot `slot` (0..98): frees the sample slots
// that only the replaced instrument used, copies the file's samples into the
// lowest free slots, renumbers its note map to them and commits the record.
// Every check comes first: a failure (vl::CoreError) changes nothing.
// Playback must be stopped, since the song's sample vector is replaced.
void install_instrument(const InstrumentFile& file, PatternEditor& editor, unsigned slot);

}  // namespace vl
