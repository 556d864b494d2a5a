#pragma once
// Listing of the samples inside a library file: a module (S3M, native, XM,
// PTM, MTM, 669, FAR, MOD) or an instrument bank (KRZ, GUS patch). The format
// readers are emulated routines that read the file through DOS file services
// and write one browser row per usable sample.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/module.hpp"

namespace vl {

namespace sample_library_source {

inline constexpr unsigned kRoutineCount = 72;
inline constexpr uint16_t kPitchService = 0x9000;

// Reader start labels by library type code minus 32 (11 used, 5 zero).
extern const std::array<uint32_t, 16> entries;

// Binds the module's 72 routines at segment:0x8000 + i.
void install(Core& core, unsigned segment);
// The module body, run from `label` to the routine's return.
void execute(Core& core, unsigned label);

}  // namespace sample_library_source

class SampleLibrary {
public:
    using Row = std::array<uint8_t, 96>;

    // An entered library as the sample browser keeps it.
    struct Contents {
        std::vector<uint8_t> bytes;
        std::vector<Row> rows;
    };

    static constexpr uint64_t kBudget = 2'000'000;
    static constexpr uint32_t kMaxFile = 0x4000000;
    static constexpr unsigned kMaxRows = 620;

    // The reader's machine for one listing: memory, tables, services and
    // registers set up, ready to run the reader of the library's type.
    class Reading {
    public:
        Reading(const std::vector<uint8_t>& bytes, const Row& library_row);
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

        // Runs the reader with the owner's budget and returns the rows.
        std::vector<Row> run();

        Core& core() { return machine_.core; }
        EmsMemory& memory() { return machine_.memory; }
        uint16_t reader() const { return reader_; }

    private:
        Machine machine_;  // 1 EMS page, 256 handles, frame at 0xD000
        const std::vector<uint8_t>& bytes_;
        Row library_row_;
        uint16_t reader_ = 0;
        uint64_t position_ = 0;

        void dos(Core& core);
    };

    // One "Directory" row followed by a row per usable sample.
    static std::vector<Row> inspect(const std::vector<uint8_t>& bytes, const Row& row);
};

}  // namespace vl
