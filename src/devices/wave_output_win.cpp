// waveOut backend: the default device (WAVE_MAPPER), a fixed ring of three blocks
// of 512 frames, each with its own WAVEHDR.
#include "devices/audio_backends.hpp"
#include "devices/wave_clock.hpp"

#include <windows.h>
#include <mmsystem.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vl {
namespace {

// Together 1536 frames, about 34.8 ms at 44,100 Hz. describe() spells out "3x512", so that text
// has to change along with these constants.
constexpr uint32_t wave_blocks = 3;
constexpr uint32_t wave_block_frames = 512;

void require(MMRESULT code, const char* what) {
    if (code == MMSYSERR_NOERROR) return;
    char text[256] = {};
    // If WinMM has no text for the code, the bare number is reported.
    if (waveOutGetErrorTextA(code, text, sizeof text) != MMSYSERR_NOERROR || text[0] == 0)
        std::snprintf(text, sizeof text, "WinMM error %u", static_cast<unsigned>(code));
    throw std::runtime_error(std::string(what) + ": " + text);
}

// A block is prepared, submitted, reported by block_done() once the driver has returned it, and
// released by complete_block(). Its header and samples live in `blocks` inside this object; the
// driver holds pointers to them while they are queued, so they must neither move nor be freed
// before close() has reset the device.
class WaveOutOutput final : public AudioOutput {
public:
    ~WaveOutOutput() override { close(); }

    const char* backend_name() const override { return "waveOut"; }

    std::vector<Device> enumerate() override { return {Device{"", "Default waveOut device", true}}; }

    Format open(const std::string& device, Format requested, uint64_t callback_handle,
                uint32_t callback_flags) override {
        // The reason FallbackOutput passes an empty device name when it falls back.
        if (!device.empty()) throw std::runtime_error("waveOut backend supports only the default device");
        // Makes reopening possible: the previous device is shut down before its blocks are cleared
        // below.
        close();
        WAVEFORMATEX wf{};
        wf.wFormatTag = WAVE_FORMAT_PCM;
        wf.nChannels = static_cast<WORD>(requested.channels);
        wf.nSamplesPerSec = requested.sample_rate;
        wf.wBitsPerSample = 16;
        wf.nBlockAlign = static_cast<WORD>(requested.channels * 2);
        wf.nAvgBytesPerSec = wf.nBlockAlign * requested.sample_rate;
        wf.cbSize = 0;
        HWAVEOUT opened = nullptr;
        require(waveOutOpen(&opened, WAVE_MAPPER, &wf, static_cast<DWORD_PTR>(callback_handle), 0,
                            callback_flags),
                "Open default audio device");
        // Stored only after success, so a failed open leaves a null handle and close() has nothing
        // to do.
        wave_handle = opened;
        format = requested;
        for (auto& b : blocks) b = Block{};
        // A newly opened device counts from zero, so the position history of the previous one must
        // not carry over.
        clock.restart();
        return format;
    }

    void pause() override { require(waveOutPause(wave_handle), "Pause audio queue"); }
    void restart() override { require(waveOutRestart(wave_handle), "Start audio"); }
    void reset() override { require(waveOutReset(wave_handle), "Reset audio"); }

    void close() override {
        if (!wave_handle) return;
        // The reset makes the driver return queued blocks. Without it, unpreparing a header still
        // in the queue fails, and so does closing the device.
        waveOutReset(wave_handle);
        for (auto& b : blocks) {
            if (!b.prepared) continue;
            waveOutUnprepareHeader(wave_handle, &b.header, sizeof b.header);
            b.prepared = false;
            b.queued = false;
        }
        waveOutClose(wave_handle);
        wave_handle = nullptr;
    }

    uint32_t block_count() const override { return wave_blocks; }
    uint32_t block_frames() const override { return wave_block_frames; }
    int16_t* block_pcm(uint32_t i) override { return at(i).pcm.data(); }

    void prepare_block(uint32_t i) override {
        Block& b = at(i);
        std::memset(&b.header, 0, sizeof b.header);
        b.header.lpData = reinterpret_cast<LPSTR>(b.pcm.data());
        // Length in bytes: 512 frames x 2 samples x 2 bytes = 2048.
        b.header.dwBufferLength = sizeof b.pcm;
        require(waveOutPrepareHeader(wave_handle, &b.header, sizeof b.header), "Prepare audio buffer");
        b.prepared = true;
    }

    void submit_block(uint32_t i) override {
        Block& b = at(i);
        // waveOutWrite accepts only a prepared header, so prepare_block(i) has to come first.
        // `queued` is set only if the driver took the block.
        require(waveOutWrite(wave_handle, &b.header, sizeof b.header), "Audio queue");
        b.queued = true;
    }

    // The header stays prepared; it is unprepared in close().
    void complete_block(uint32_t i) override { at(i).queued = false; }

    bool block_done(uint32_t i) override {
        if (i >= wave_blocks) return false;
        const Block& b = blocks[i];
        // The driver changes the flags outside this code's control, so the volatile read forces a
        // fresh load when the host polls.
        const DWORD flags = static_cast<volatile const DWORD&>(b.header.dwFlags);
        // WHDR_DONE stays set after playback, so `queued` is what stops a completed block from
        // being reported again.
        return b.prepared && b.queued && (flags & WHDR_DONE) && !(flags & WHDR_INQUEUE);
    }

    // The token is the address of the block's WAVEHDR, the value WinMM passes with its block-done
    // notification. Zero and unknown addresses give -1.
    int32_t block_index(uintptr_t token) const override {
        for (uint32_t i = 0; i < wave_blocks; ++i)
            if (token != 0 && token == reinterpret_cast<uintptr_t>(&blocks[i].header)) return static_cast<int32_t>(i);
        return -1;
    }

    uintptr_t token(uint32_t i) const override { return reinterpret_cast<uintptr_t>(&at(i).header); }
    uintptr_t handle() const override { return reinterpret_cast<uintptr_t>(wave_handle); }

    uint64_t played_frames() override {
        MMTIME time{};
        time.wType = TIME_SAMPLES;
        require(waveOutGetPosition(wave_handle, &time, sizeof time), "Audio position");
        // A driver may answer in another time format than requested and says so in wType; the
        // union must not be read as samples then.
        if (time.wType != TIME_SAMPLES) throw std::runtime_error("Audio device does not report sample positions");
        // Adds the difference modulo 2^32: from 0xFFFFFF00 to 0x00000100 counts as 512 frames.
        // This holds as long as the position is read at least once per wrap.
        return clock.extend(time.u.sample);
    }

    std::string describe() const override {
        return "waveOut default device, " + std::to_string(format.sample_rate) + " Hz, 3x512 frames";
    }

private:
    struct Block {
        WAVEHDR header{};
        std::array<int16_t, wave_block_frames * 2> pcm{};
        bool prepared = false;
        bool queued = false;
    };

    // Bounds check for the methods that throw on a bad index; block_done() tests the range itself
    // and returns false.
    Block& at(uint32_t i) {
        if (i >= wave_blocks) throw std::out_of_range("waveOut block index out of range");
        return blocks[i];
    }
    const Block& at(uint32_t i) const {
        if (i >= wave_blocks) throw std::out_of_range("waveOut block index out of range");
        return blocks[i];
    }

    HWAVEOUT wave_handle = nullptr;
    Format format{44100, 2};
    std::array<Block, wave_blocks> blocks{};
    WavePositionClock clock;
};

}  // namespace

AudioOutputPtr create_wave_output() { return std::make_unique<WaveOutOutput>(); }

}  // namespace vl
