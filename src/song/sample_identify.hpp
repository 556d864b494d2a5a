#pragma once
// The emulated module that identifies a sample file from the head of its
// bytes and fills its sample browser row.
//
// Machine layout: the directory-list segment word at 2000:0100, the module's
// signatures at 2000:0200, its 51 entries at 2000:8000; rows at 3000:96*i and
// the file's head (5,536 bytes) at 3000:60000.
#include <array>
#include <cstdint>

#include "core/core.hpp"

namespace vl::sample_info_source {

inline constexpr uint16_t kImageOffset = 0x0200;
inline constexpr uint16_t kEntryCount = 51;
inline constexpr uint16_t kIdentify = 0x8000;
inline constexpr uint16_t kBigEndianDword = 0x802F;
inline constexpr uint16_t kHalveAndStore = 0x8031;
inline constexpr uint16_t kStore = 0x8032;
inline constexpr uint16_t kHeadOffset = 60000;
inline constexpr uint16_t kHeadSize = 5536;

// The 93 bytes of signatures and texts written at segment:0x0200.
extern const std::array<uint8_t, 93> image;

// Writes the image and binds the 51 entry points at segment:0x8000 + k.
void install(Core& core, uint16_t segment);

// The module body entered at label 0x8000 + k.
void execute(Core& core, unsigned label);

}  // namespace vl::sample_info_source
