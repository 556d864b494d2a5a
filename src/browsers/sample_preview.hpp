#pragma once
// Previewing or loading the sample of a browsed entry: the entry's file (a
// sample file, or the library file for a sample inside a module) is read
// whole and the sample its 96-byte record describes is decoded. The preview
// (slot 99) remembers which entry it holds, so that showing the same entry
// after an edit of its record does not read the file again.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "song/sample_import.hpp"
#include "song/vl_song.hpp"

namespace vl {

// The steps of one load, as callbacks; those the loader does not need do nothing.
class SampleLoad {
public:
    struct Actions {
        std::function<void()> prepare;
        std::function<void()> finished;
        std::function<void()> before_read;
        std::function<void()> close;
        std::function<void()> preview_moved;
        std::function<bool()> open;
        std::function<bool()> decode;
        std::function<void(unsigned offset)> at_data;
        std::function<void(unsigned number)> loaded;
    };
};

class SamplePreview {
public:
    static constexpr uint32_t none = 0xFFFF;
    static constexpr unsigned preview_slot = 99;
    static constexpr uint64_t file_limit = 67108864;

    uint32_t index = none;  // the browser entry the preview holds
    VlSample sample;        // the preview sample
    std::string message;    // why the last load failed

    // Loads the entry at `index` whose file is `file` into slot `slot`.
    // `record` is the caller's record of the entry, `listed` its row as the
    // folder scan identified it. A preview (slot 99) gives back the record's
    // listed data bits, conversion byte and pan and keeps its loop switches;
    // a load into a song slot leaves the record as one channel of signed data;
    // a failed load leaves those bytes as they were. No value: see `message`.
    std::optional<VlSample> load(const std::filesystem::path& file, unsigned slot, unsigned index,
                                 std::array<uint8_t, 96>& record, const std::array<uint8_t, 96>& listed,
                                 SampleImport::Channel channel, const std::function<void()>& before_read,
                                 const std::function<void()>& prepare,
                                 const std::function<SampleImport::Channel()>& ask_channel);
};

}  // namespace vl
