#pragma once
// Instrument files: native (.vli) read and written, XI read, XM instrument lists.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "song/vl_song.hpp"

namespace vl {

// C5 speeds by the high nibble of an XM finetune.
extern const std::array<uint16_t, 16> xi_fine_tune;
// Entry n = round(2048 x 2^(n/12)).
extern const std::array<uint32_t, 132> xi_pitch_table;

class InstrumentFile {
public:
    struct XmEntry {
        uint32_t offset = 0;
        uint32_t sample_count = 0;
        std::string name;
    };

    InstrumentRecord instrument = default_instrument_record();
    std::vector<VlSample> samples;

    // A native or XI instrument file.
    static InstrumentFile load(const std::vector<uint8_t>& bytes);
    // An instrument header in XI layout plus `sample_count` XM sample headers
    // at `sample_offset` of `file`, their data following them.
    static InstrumentFile xi_convert(const std::vector<uint8_t>& file, const std::vector<uint8_t>& header,
                                     unsigned sample_offset, unsigned sample_count);
    // The instruments of an XM module that have samples.
    static std::vector<XmEntry> xm_entries(const std::vector<uint8_t>& bytes);
    // One of those entries of `bytes` loaded: its header as an XI image, then
    // `xi_convert`. "Invalid XM instrument" when the header is cut short or
    // holds no samples.
    static InstrumentFile load_xm_entry(const std::vector<uint8_t>& bytes, const XmEntry& entry);
    // Instrument slot 0..98 of `song` as a native instrument file.
    static std::vector<uint8_t> save(const VlSong& song, unsigned slot);
};

}  // namespace vl
