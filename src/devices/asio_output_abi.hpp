/*
 * Fixes the binary contract with a driver that lives in its own DLL, so field order, field types
 * and the order of virtual functions must not change. Control first runs from the program into the
 * driver through IAsio. Creating buffers hands over an AsioBufferInfo array, which the driver
 * fills with memory addresses, and an AsioCallbacks table, through which it later calls back.
 */
#pragma once
// The published ASIO driver interface as the program uses it: the COM
// interface of a driver and the records handed across it. Windows sources only
// (the ASIO output's Windows layer and the tests' driver).
#include <windows.h>
#include <unknwn.h>

namespace vl::asio_abi {

using AsioBool = long;
using AsioError = long;
using AsioSampleRate = double;

inline constexpr AsioError ase_ok = 0;
inline constexpr AsioError ase_not_present = -1000;
inline constexpr AsioError ase_hw_malfunction = -999;
inline constexpr AsioError ase_invalid_parameter = -998;
inline constexpr AsioError ase_invalid_mode = -997;
inline constexpr AsioError ase_no_clock = -995;
inline constexpr AsioError ase_no_memory = -994;

// A 64-bit count split into 32-bit halves, high half first: hi 1 and lo 5 mean 4294967301.
struct AsioSamples {
    unsigned long hi, lo;
};
struct AsioTimeStamp {
    unsigned long hi, lo;
};
struct AsioClockSource {
    long index;
    long associated_channel;
    long associated_group;
    AsioBool is_current_source;
    char name[32];
};
// The caller sets channel and is_input to choose the channel; the driver fills in the rest.
struct AsioChannelInfo {
    long channel;
    AsioBool is_input;
    AsioBool is_active;
    long channel_group;
    long type;
    char name[32];
};
// The caller names the channel, and the driver stores the addresses of its two buffer halves.
struct AsioBufferInfo {
    AsioBool is_input;
    long channel_num;
    void* buffers[2];
};
struct AsioTime;  // passed through untouched

struct AsioCallbacks {
    void (*buffer_switch)(long double_buffer_index, AsioBool direct_process);
    void (*sample_rate_did_change)(AsioSampleRate rate);
    long (*asio_message)(long selector, long value, void* message, double* opt);
    AsioTime* (*buffer_switch_time_info)(AsioTime* params, long double_buffer_index, AsioBool direct_process);
};

// Slots after IUnknown's, in order.
struct IAsio : public IUnknown {
    // Returns nonzero on success, the reverse of the AsioError calls, where zero is success.
    virtual AsioBool init(void* sys_handle) = 0;
    virtual void get_driver_name(char* name) = 0;
    virtual long get_driver_version() = 0;
    // No size is passed, so the caller's buffer must have room for the driver's whole text.
    virtual void get_error_message(char* text) = 0;
    virtual AsioError start() = 0;
    virtual AsioError stop() = 0;
    virtual AsioError get_channels(long* inputs, long* outputs) = 0;
    virtual AsioError get_latencies(long* input, long* output) = 0;
    virtual AsioError get_buffer_size(long* minimum, long* maximum, long* preferred, long* granularity) = 0;
    virtual AsioError can_sample_rate(AsioSampleRate rate) = 0;
    virtual AsioError get_sample_rate(AsioSampleRate* rate) = 0;
    virtual AsioError set_sample_rate(AsioSampleRate rate) = 0;
    virtual AsioError get_clock_sources(AsioClockSource* clocks, long* count) = 0;
    virtual AsioError set_clock_source(long reference) = 0;
    virtual AsioError get_sample_position(AsioSamples* position, AsioTimeStamp* stamp) = 0;
    virtual AsioError get_channel_info(AsioChannelInfo* info) = 0;
    virtual AsioError create_buffers(AsioBufferInfo* infos, long channels, long frames, AsioCallbacks* callbacks) = 0;
    virtual AsioError dispose_buffers() = 0;
    virtual AsioError control_panel() = 0;
    virtual AsioError future(long selector, void* opt) = 0;
    virtual AsioError output_ready() = 0;
};

// A 64-bit long, as on most 64-bit Unix systems, would shift the record fields and break the
// layout shared with the driver.
static_assert(sizeof(long) == 4, "the driver interface uses 32-bit longs");

}  // namespace vl::asio_abi
