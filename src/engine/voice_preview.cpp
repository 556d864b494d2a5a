// Previews (a pattern cell or a sample heard on its own), the loop refresh
// after loop points were edited, and the direct refresh of one voice's final
// volume and pan.
#include <array>

#include "engine/audio.hpp"
#include "engine/voice.hpp"
#include "engine/voice_detail.hpp"

namespace vl::audio {

using namespace voice_detail;

namespace {

// What the preview entries save and restore around their work.
struct SavedRegisters {
    explicit SavedRegisters(Core& core)
        : c(core),
          regs{core.eax, core.ecx, core.edx, core.ebx, core.esp, core.ebp, core.esi, core.edi},
          ds(core.ds),
          es(core.es) {}
    // esp is saved but left as it stands. Nothing restores by itself when the object goes out of
    // scope, so each way out of an entry has to call this.
    void restore() {
        c.eax = regs[0];
        c.ecx = regs[1];
        c.edx = regs[2];
        c.ebx = regs[3];
        c.ebp = regs[5];
        c.esi = regs[6];
        c.edi = regs[7];
        c.ds = ds;
        c.es = es;
    }
    Core& c;
    std::array<uint32_t, 8> regs;
    uint16_t ds, es;
};

// With IF off, a maskable interrupt cannot come in while a channel and its voice are only half
// written.
void interrupts(Core& core, bool on) {
    core.tick();
    core.flag(Cpu::IF, on);
}

}  // namespace

// Takes the channel in al, the preview flags in dh and a five-byte cell at ds:si: note,
// instrument, volume and a command word. The cell is copied into the channel record as if a row
// had been read, and kPreInitCommand then does the playing.
void play_note(Core& core) {
    SavedRegisters saved(core);
    const uint8_t channel = core.al;
    const uint8_t preview = core.dh;
    const uint16_t di = hc::record(channel & 63);
    const Seg ms(core, core.cs);
    // The cell belongs to the caller's ds, so it is read in full before ds is switched to the
    // segment in cs.
    const Seg cell(core, core.ds);
    const uint16_t si = core.si;
    core.di = di;
    core.es = ms.rw(mv::song_segment);
    interrupts(core, false);

    // Each field has its own empty value: 253 for the note, 0 for the instrument, 255 for the
    // volume and 0 for the command. An empty note, instrument or volume leaves the record's old
    // value and its mask bit clear, so note 60 with nothing else gives mask 1.
    uint8_t mask = 0;
    const uint8_t note = cell.rb(si);
    if (note != 253) {
        ms.wb(di + hc::note, note);
        mask |= 1;
    }
    const uint8_t instrument = cell.rb(si + 1);
    if (instrument != 0) {
        ms.wb(di + hc::instrument, instrument);
        mask |= 2;
    }
    const uint8_t volume = cell.rb(si + 2);
    if (volume != 255) {
        ms.wb(di + hc::volume, volume);
        mask |= 4;
    }
    const uint16_t command = cell.rw(si + 3);
    if (command != 0) mask |= 8;

    core.ds = core.cs;
    ms.ww(di + hc::command, command);
    ms.ww(di + hc::last_command, command);
    ms.wb(di + hc::mask, mask);
    // The old flags are cut down first and the caller's seven bits added after; the other way
    // round, the mask could remove them.
    ms.andw(di + hc::flags, hc::row_start_keep);
    ms.orb(di + hc::flags, preview & 127);
    ms.wb(di + hc::preview_countdown, ms.rw(mv::speed) & 0xFF);

    near_call(core, kPreInitCommand);

    // Bit 7 of dh asks for the neutral setting. It has to wait until after the call, since the
    // voice is chosen there and gets its pan and volume from the channel.
    if ((ms.rb(di + hc::flags) & hc::has_voice) && (preview & 0x80)) {
        // Heard in the middle at full channel volume, whatever the channel says.
        const uint16_t v = ms.rw(di + hc::voice);
        ms.wb(v + vr::pan, 32);
        ms.wb(v + vx::base_pan, 32);
        ms.wb(v + vr::channel_volume, 64);
    }
    ms.ww(mv::read_row, 0xFFFE);
    interrupts(core, true);
    saved.restore();
}

// Takes the note in al, the sample in ah and the channel in cx. For ax 0x053C that is note 60 with
// sample 5. It calls kInitNoCommand directly, so it must fill in the translated note itself.
void play_sample(Core& core) {
    SavedRegisters saved(core);
    const uint16_t note_and_sample = core.ax;
    const Seg ms(core, core.cs);
    core.ds = core.cs;
    core.es = ms.rw(mv::song_segment);
    const uint16_t di = hc::record(core.cx & 63);
    core.di = di;
    interrupts(core, false);

    // Note and instrument are marked but no volume, so init_no_command starts the note and takes
    // the sample's default volume. Instrument 255 keeps it from looking up an instrument for the
    // envelope restart.
    ms.wb(di + hc::mask, 3);
    ms.wb(di + hc::note, note_and_sample & 0xFF);
    ms.wb(di + hc::instrument, 255);
    ms.ww(di + hc::translated_note, note_and_sample);
    ms.orw(di + hc::flags, hc::sample_preview | hc::play_muted);

    near_call(core, kInitNoCommand);

    if (ms.rb(di + hc::flags) & hc::has_voice) {
        // A sample heard on its own: centred, full volume, cut by the next note.
        const uint16_t v = ms.rw(di + hc::voice);
        ms.wb(v + vr::pan, 32);
        ms.wb(v + vx::base_pan, 32);
        ms.wb(v + vr::channel_volume, 64);
        ms.wb(v + vr::new_note_action, 0);
        // A word write, so the byte after dup_type is cleared as well.
        ms.ww(v + vx::dup_type, 0);
    }
    ms.andw(di + hc::flags, 0x7FFF);
    ms.ww(mv::read_row, 0xFFFE);
    interrupts(core, true);
    saved.restore();
}

// Chooses the loop again for each playing voice, so that edited loop points reach notes that
// already sound.
void reget_loop_information(Core& core) {
    SavedRegisters saved(core);
    const Seg ms(core, core.cs);
    core.ds = core.cs;
    core.es = ms.rw(mv::song_segment);
    const unsigned voices = ms.rw(mv::voice_count);
    // The second limit keeps the walk inside the voice table even if the stored count is larger.
    for (unsigned n = 0; n < voices && n < vr::count; ++n) {
        const uint16_t v = vr::record(n);
        if ((ms.rw(v + vr::flags) & vr::playing) == 0) continue;
        // Interrupts are held off for one voice at a time, which leaves the handler room to run
        // between voices.
        interrupts(core, false);
        core.si = v;
        near_call(core, kGetLoopInformation);
        // Set for each playing voice, even when get_loop_information finds the loop unchanged.
        ms.orw(v + vr::flags, vr::volume_changed);
        interrupts(core, true);
    }
    // edi goes back to the caller as the work left it, unlike the other registers that are
    // restored.
    const uint32_t edi = core.edi;
    saved.restore();
    core.edi = edi;
}

// Expects the voice in si, with ds and es already set. Only work marked by the recalculation flags
// is done, and the flags must be stored afterwards because the helper clears those marks in the
// local copy alone.
void refresh_sample_voice(Core& core) {
    const Seg ms(core, core.ds);
    const Seg song(core, core.es);
    const uint16_t v = core.si;
    uint16_t flags = ms.rw(v + vr::flags);
    sample_volume_and_pan(core, ms, song, v, flags);
    ms.ww(v + vr::flags, flags);
}

// The same steps with the instrument-mode calculation.
void refresh_instrument_voice(Core& core) {
    const Seg ms(core, core.ds);
    const Seg song(core, core.es);
    const uint16_t v = core.si;
    uint16_t flags = ms.rw(v + vr::flags);
    instrument_volume_and_pan(core, ms, song, v, flags);
    ms.ww(v + vr::flags, flags);
}

}  // namespace vl::audio
