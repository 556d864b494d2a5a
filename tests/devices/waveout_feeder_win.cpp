// A minimal waveOut feeder that shares no code with the backend or the host:
// N blocks of F frames on the default device, each written back the moment
// WinMM reports it done (event callback, a thread that waits on nothing else).
// Frame k carries (k mod 30000) + 1 on both sides, so every gap and every
// repeated or lost frame shows in the capture. Driven by waveout_feeder_gaps.py,
// which sets the geometry and the sound set-up; without it the test stays out.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vl::test {
namespace {

uint32_t env_number(const char* name) {
    const char* v = std::getenv(name);
    return v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 0;
}

TEST(WaveOutFeeder, FeedsCountingFrames) {
    const char* dir = std::getenv("VL_FEEDER_DIR");
    if (!dir) GTEST_SKIP() << "needs the sound set-up of waveout_feeder_gaps.py";
    const uint32_t count = env_number("VL_FEEDER_BLOCKS"), frames = env_number("VL_FEEDER_FRAMES");
    const uint64_t total = uint64_t{env_number("VL_FEEDER_SECONDS")} * 44100;
    ASSERT_TRUE(count >= 1 && count <= 64 && frames >= 1);

    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = 2;
    wf.nSamplesPerSec = 44100;
    wf.wBitsPerSample = 16;
    wf.nBlockAlign = 4;
    wf.nAvgBytesPerSec = 4 * 44100;
    HWAVEOUT wave = nullptr;
    ASSERT_EQ(waveOutOpen(&wave, WAVE_MAPPER, &wf, reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT),
              MMSYSERR_NOERROR);
    std::vector<std::vector<int16_t>> pcm(count, std::vector<int16_t>(2 * std::size_t{frames}));
    std::vector<WAVEHDR> headers(count);
    uint64_t written = 0;
    auto fill_and_write = [&](uint32_t i) {
        for (uint32_t k = 0; k < frames; ++k) {
            const int16_t v = static_cast<int16_t>((written + k) % 30000 + 1);
            pcm[i][2 * k] = pcm[i][2 * k + 1] = v;
        }
        written += frames;
        EXPECT_EQ(waveOutWrite(wave, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    };
    waveOutPause(wave);
    for (uint32_t i = 0; i < count; ++i) {
        headers[i] = WAVEHDR{};
        headers[i].lpData = reinterpret_cast<LPSTR>(pcm[i].data());
        headers[i].dwBufferLength = 4 * frames;
        ASSERT_EQ(waveOutPrepareHeader(wave, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        fill_and_write(i);
    }
    waveOutRestart(wave);
    uint32_t next = 0;  // blocks finish in the order written
    while (written < total) {
        WaitForSingleObject(event, 5);
        while ((headers[next].dwFlags & WHDR_DONE) && written < total) {
            fill_and_write(next);
            next = (next + 1) % count;
        }
    }
    Sleep(static_cast<DWORD>(1000 * uint64_t{count} * frames / 44100 + 300));
    waveOutReset(wave);
    for (auto& h : headers) waveOutUnprepareHeader(wave, &h, sizeof h);
    waveOutClose(wave);
    CloseHandle(event);
    std::ofstream(std::string(dir) + "\\result.txt") << "written=" << written << "\n";
}

}  // namespace
}  // namespace vl::test
