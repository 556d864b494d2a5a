#pragma once
// Pieces of the atomic file writer that its tests need to see, and the
// importer's packer.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "song/vl_song.hpp"

namespace vl::detail {

// The temporary file beside `target`: "<name>.tmp-<pid>-<ms>-<attempt>".
std::filesystem::path temporary_name(const std::filesystem::path& target, uint64_t process_id, uint64_t ms,
                                     unsigned attempt);

// The process id and the millisecond count that go into temporary names.
uint64_t temporary_process_id();
uint64_t temporary_tick_ms();

// Tests pin the millisecond count to provoke name collisions; nullptr
// restores the system clock.
void set_temporary_tick_source(uint64_t (*source)());

// The operating system's millisecond count (GetTickCount64 on Windows).
uint64_t system_tick_ms();

// Moves the file `from` to `to` only while nothing is at `to`, written through
// to the disk: 0 on success, else the system's error code (errno, or
// GetLastError on Windows). The writer's own last step when it must not replace.
int move_file_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// save_vl without its proving load, for a caller that loads the image at once
// and so meets the same errors there.
std::vector<uint8_t> pack_vl(const VlSong& song);

// load_vl(pack_vl(song), {}), with the same result and refusals: the image
// is made without the sample frames, and the frames and patterns it would hold
// unchanged are moved out of `song` instead of being decoded again.
std::shared_ptr<VlSong> normalise(VlSong&& song);

// load_vl of a file of `size` bytes of which `data` holds all but the sample
// frames, its last part, with the same checks and errors. Every sample the
// file gives frames must be stored plain (conversion 1, one channel): its
// values are moved out of frames.samples (same index, width and frame count)
// for a caller that has decoded them already and need not copy them into
// `data` to have them read back.
std::shared_ptr<VlSong> load_vl_frames_apart(const std::vector<uint8_t>& data, VlSong& frames, uint64_t size);

}  // namespace vl::detail
