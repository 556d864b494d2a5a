// WinMM behind the MIDI port.
#include "devices/windows_midi.hpp"

#include <windows.h>
#include <mmsystem.h>

namespace vl {
namespace {

// Carries out the port's calls with WinMM and keeps one input handle and one output handle. The
// open calls fill the handles, the start, stop, reset, send and SysEx calls use them, and the
// close calls clear them. Incoming short messages arrive in a static callback, which finds its
// WindowsMidi through the instance value given at open and passes them to input_data(). SysEx goes
// out by prepare, send and unprepare on one Header, whose MIDIHDR points at the caller's bytes.
template <std::size_t N>
std::string caps_name(const char (&name)[N]) {
    // Stopping at N keeps the scan inside the array when a text fills it without a terminating
    // zero.
    std::size_t n = 0;
    while (n < N && name[n] != 0) ++n;
    return std::string(name, n);
}

class WinMmPort final : public MidiPort {
public:
    // WinMM refers to a prepared MIDIHDR by address, so the same object must stay in place until
    // it is unprepared.
    struct Header final : SysExBuffer {
        MIDIHDR header{};
    };

    ~WinMmPort() override {
        if (in) midiInClose(in);
        if (out) midiOutClose(out);
    }

    uint32_t input_count() override { return midiInGetNumDevs(); }
    uint32_t input_name(uint32_t id, std::string& name) override {
        MIDIINCAPSA caps{};
        const MMRESULT r = midiInGetDevCapsA(id, &caps, sizeof caps);
        if (r == MMSYSERR_NOERROR) name = caps_name(caps.szPname);
        return r;
    }
    uint32_t open_input(uint32_t id, WindowsMidi& owner) override {
        HMIDIIN handle = nullptr;
        const MMRESULT r = midiInOpen(&handle, id, reinterpret_cast<DWORD_PTR>(&input_callback),
                                      reinterpret_cast<DWORD_PTR>(&owner), CALLBACK_FUNCTION);
        // A failed open leaves the stored handle as it was.
        if (r == MMSYSERR_NOERROR) in = handle;
        return r;
    }
    uint32_t start_input() override { return midiInStart(in); }
    uint32_t stop_input() override { return midiInStop(in); }
    uint32_t reset_input() override { return midiInReset(in); }
    uint32_t close_input() override {
        // The handle is forgotten whatever the result, so the destructor does not close it a
        // second time.
        const MMRESULT r = midiInClose(in);
        in = nullptr;
        return r;
    }

    uint32_t output_count() override { return midiOutGetNumDevs(); }
    uint32_t output_name(uint32_t id, std::string& name) override {
        MIDIOUTCAPSA caps{};
        const MMRESULT r = midiOutGetDevCapsA(id, &caps, sizeof caps);
        if (r == MMSYSERR_NOERROR) name = caps_name(caps.szPname);
        return r;
    }
    uint32_t open_output(uint32_t id) override {
        HMIDIOUT handle = nullptr;
        // With CALLBACK_NULL the driver does not announce a finished SysEx; the result of
        // unpreparing tells whether the buffer is still in use.
        const MMRESULT r = midiOutOpen(&handle, id, 0, 0, CALLBACK_NULL);
        if (r == MMSYSERR_NOERROR) out = handle;
        return r;
    }
    uint32_t reset_output() override { return midiOutReset(out); }
    uint32_t close_output() override {
        const MMRESULT r = midiOutClose(out);
        out = nullptr;
        return r;
    }
    uint32_t send_short(uint32_t message) override { return midiOutShortMsg(out, message); }
    uint32_t prepare_sysex(std::vector<uint8_t>& bytes, std::unique_ptr<SysExBuffer>& buffer) override {
        auto h = std::make_unique<Header>();
        // Only the address is stored, so the vector must not be resized or freed before the header
        // is unprepared.
        h->header.lpData = reinterpret_cast<LPSTR>(bytes.data());
        h->header.dwBufferLength = static_cast<DWORD>(bytes.size());
        h->header.dwBytesRecorded = static_cast<DWORD>(bytes.size());
        const MMRESULT r = midiOutPrepareHeader(out, &h->header, sizeof(MIDIHDR));
        // Ownership passes to the caller only on success; otherwise the header is freed here and
        // `buffer` stays unchanged.
        if (r == MMSYSERR_NOERROR) buffer = std::move(h);
        return r;
    }
    uint32_t unprepare_sysex(SysExBuffer& buffer) override {
        return midiOutUnprepareHeader(out, &static_cast<Header&>(buffer).header, sizeof(MIDIHDR));
    }
    uint32_t send_sysex(SysExBuffer& buffer) override {
        return midiOutLongMsg(out, &static_cast<Header&>(buffer).header, sizeof(MIDIHDR));
    }

    std::string error_text(uint32_t code, bool input) override {
        char text[256] = {};
        const MMRESULT r = input ? midiInGetErrorTextA(code, text, sizeof text) : midiOutGetErrorTextA(code, text, sizeof text);
        if (r != MMSYSERR_NOERROR) return {};
        return caps_name(text);
    }
    void notify(uintptr_t window) override {
        // Posting returns without waiting for the window's thread, so the MIDI callback is not
        // held up.
        PostMessageW(reinterpret_cast<HWND>(window), WindowsMidi::notify_message, 0, 0);
    }

private:
    static void CALLBACK input_callback(HMIDIIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                        DWORD_PTR param2) {
        // Messages other than MIM_DATA, such as open, close and long data, end here.
        if (!instance || !handle || message != MIM_DATA) return;
        reinterpret_cast<WindowsMidi*>(instance)->input_data(static_cast<uint32_t>(param1),
                                                             static_cast<uint32_t>(param2));
    }

    HMIDIIN in = nullptr;
    HMIDIOUT out = nullptr;
};

}  // namespace

std::unique_ptr<MidiPort> system_midi_port() { return std::make_unique<WinMmPort>(); }

}  // namespace vl
