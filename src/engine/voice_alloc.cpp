// Voice allocation: which voice record a starting note plays in, what happens
// to the voices the channel played before (new-note action, duplicate check),
// which voice is stolen when none is free, and the instrument part of a
// voice's set-up.
#include "engine/audio.hpp"
#include "engine/voice.hpp"
#include "engine/voice_detail.hpp"

namespace vl::audio {

using namespace voice_detail;

namespace {

// Finds a voice record for the host channel whose offset is in DI and answers in registers: carry
// clear with the record in SI, or carry set when the note gets no voice. Allocator::run sends the
// note either straight to the record with the channel's own number or down the instrument path,
// where each step returns a Next value naming the step to run after it. That path handles the
// channel's previous voice, then duplicates, then the search, since the early steps can free a
// record for the later ones. The chosen record is filled by init_play_instrument before its sample
// is checked.
constexpr uint8_t kMidiNoteSample = 101;   // channel +15 of a MIDI note
// The work area holds three tables end to end: counts at 0 to 99, voice offsets at 100 to 299 and
// volumes at 300 to 399. The channel counts reuse the start of the same area, so the results of
// steal_by_sample are gone once steal_by_channel begins.
constexpr uint16_t kSampleCounts = mt::allocator_work;             // 100 bytes
constexpr uint16_t kQuietestVoice = mt::allocator_work + 0x64;     // 100 words
constexpr uint16_t kQuietestVolume = mt::allocator_work + 0x12C;   // 100 bytes
constexpr uint16_t kChannelCounts = mt::allocator_work;            // 64 bytes

// The step that instrument_path runs next. The order only moves forward, except that dup_check may
// ask for itself again; setup means target_ is already chosen and no search is needed.
enum class Next { dup_check, midi_dup, free_search, setup };

class Allocator {
public:
    // DI and CX are copied on entry because the routines called along the way use these registers.
    // Voices and channels are reached through CS, the song through ES.
    explicit Allocator(Core& core)
        : c_(core), ms_(core, core.cs), song_(core, core.es), di_(core.di), saved_cx_(core.cx) {}

    void run();

private:
    Core& c_;
    Seg ms_;
    Seg song_;
    uint16_t di_;
    // The high byte carries the host channel's flags, among them has_voice; it goes back to the
    // caller in CX.
    uint16_t saved_cx_;
    uint16_t rec_ = 0;       // instrument record offset
    uint8_t dup_type_ = 0;   // of the new instrument
    uint8_t dup_action_ = 0;
    bool midi_ = false;      // the note goes to MIDI (sample 101)
    // The searches cover count_ records from first_ on; instrument_path sets both before any
    // search runs.
    uint16_t first_ = vr::base;
    uint16_t count_ = 256;
    uint16_t target_ = 0;    // voice chosen for the set-up

    void succeed(uint16_t voice) {
        c_.si = voice;
        c_.cx = saved_cx_;
        set_carry(c_, false);
    }
    // A voice of 0 means no record was chosen, so there is nothing to stop. Otherwise the whole
    // flags word is replaced, which also drops the start flags of a half-prepared note. has_voice
    // is cleared in the copy of the flags returned in CH, hence the shift by 8.
    void fail(uint16_t voice) {
        if (voice != 0) ms_.ww(voice + vr::flags, vr::stop);
        c_.cx = static_cast<uint16_t>(saved_cx_ & ~(hc::has_voice << 8));
        set_carry(c_, true);
    }
    uint16_t voice_at(unsigned i) const { return static_cast<uint16_t>(first_ + vr::size * i); }
    bool playing(uint16_t v) const { return (ms_.rw(v + vr::flags) & vr::playing) != 0; }

    void sample_path();
    void instrument_path();
    Next cut(uint16_t v);
    Next act(uint16_t v, uint8_t action);
    // A MIDI note goes to its own duplicate check whatever the instrument's duplicate type is; for
    // other notes type 0 means that no check is wanted.
    Next after_action() const {
        if (midi_) return Next::midi_dup;
        return dup_type_ != 0 ? Next::dup_check : Next::free_search;
    }
    Next duplicate_check();
    void midi_duplicate_check();
    uint16_t free_voice();
    uint16_t steal();
    uint16_t steal_by_sample();
    uint16_t steal_by_channel();
    void set_up(uint16_t voice);
    void finish_sample(uint16_t voice, bool instrument_scale);
};

void Allocator::run() {
    const uint8_t instrument = ms_.rb(di_ + hc::instrument);
    const bool instrument_mode = (song_.rb(ss::flags) & ss::instrument_mode) != 0;
    // Cleared for every note, so that init_play_instrument can't carry envelopes over from the
    // voice of an earlier allocation.
    ms_.ww(mv::carry_voice, 0);
    if (!instrument_mode || instrument == 255) {
        sample_path();
    } else {
        instrument_path();
    }
}

// Sample mode (and sample previews): every channel plays in its own voice.
void Allocator::sample_path() {
    const uint8_t channel = ms_.rb(di_ + hc::number);
    // The channel number is the voice index, so there is no search and nothing to steal: a new
    // note overwrites the record of the channel's last one.
    const uint16_t v = static_cast<uint16_t>(vr::base + vr::size * channel);
    ms_.ww(di_ + hc::voice, v);
    ms_.ww(v + vr::host_channel, di_);
    ms_.wb(v + vr::channel_number, channel);
    ms_.ww(v + vr::flags, vx::note_start_flags);
    ms_.wb(v + vr::channel_volume, ms_.rb(di_ + hc::channel_volume));
    const uint8_t pan = ms_.rb(di_ + hc::pan);
    ms_.wb(v + vr::pan, pan);
    ms_.wb(v + vx::base_pan, pan);
    ms_.ww(v + vr::fade, 1024);
    // The value is 16.16, so the word at +2 is its whole part. instrument_volume_and_pan reads it
    // as 8.8, where 64 is 16384 and the shift by 14 turns that into a factor of one.
    ms_.ww(v + vx::volume_envelope + 2, 64);  // envelope value 64, fraction bytes kept
    ms_.ww(v + vx::filter_factor, 255);
    ms_.ww(v + vr::note, ms_.rw(di_ + hc::note));

    const uint8_t sample = ms_.rb(di_ + hc::sample);
    // Sample numbers count from 1 and 0 means none. The record has its start flags by now, so fail
    // must be given the voice to stop it.
    if (sample == 0) return fail(v);
    const uint16_t s = static_cast<uint16_t>(sample - 1);
    c_.bx = s;
    far_call(c_, kTagSample);
    ms_.wb(v + vr::sample, s);
    ms_.ww(v + vr::sample_header, song_.rw(ss::sample_offsets + 2u * s));
    ms_.wd(v + vr::format, 0);
    // Zero whole parts leave pan and pitch unmoved by an envelope.
    ms_.ww(v + vx::pan_envelope + 2, 0);
    ms_.ww(v + vx::pitch_envelope + 2, 0);
    ms_.wb(v + vr::midi_note, 0);
    finish_sample(v, false);
}

// Last step of both paths: a sample without data fails; otherwise the format
// and the sample global volume are set.
void Allocator::finish_sample(uint16_t v, bool instrument_scale) {
    const uint16_t h = ms_.rw(v + vr::sample_header);
    const uint32_t length = song_.rd(h + sh::length);
    const uint8_t flags = song_.rb(h + sh::flags);
    // Both are needed: a length above zero and bit 0 of the sample flags. Bit 1 alone is then kept
    // as the voice's format.
    if (length == 0 || (flags & 1) == 0) return fail(v);
    ms_.wb(v + vr::format, flags & 2);
    const unsigned gv = song_.rb(h + sh::global_volume);
    if (instrument_scale) {
        // set_up has stored the instrument's global volume here beforehand. A sample volume of 64
        // leaves it unchanged, since 64 * 128 >> 6 is 128, and 32 halves it to 64.
        ms_.wb(v + vr::global_volume, (gv * ms_.rb(v + vr::global_volume)) >> 6);
    } else {
        // Doubling gives the same scale as the instrument case without an instrument volume: 64
        // becomes 128.
        ms_.wb(v + vr::global_volume, gv * 2);
    }
    succeed(v);
}

void Allocator::instrument_path() {
    const uint8_t sample = ms_.rb(di_ + hc::sample);
    midi_ = sample == kMidiNoteSample;
    const uint16_t voices = ms_.rw(mv::voice_count);
    first_ = vr::base;
    count_ = voices;
    // MIDI notes use the records above those for sample voices. With a voice count of 64 they
    // search 192 records starting at record 64. With a count of 256 nothing is left above, and
    // both kinds share the full range.
    if (midi_ && voices < 256) {
        first_ = static_cast<uint16_t>(vr::base + vr::size * voices);
        count_ = static_cast<uint16_t>(256 - voices);
    }
    ms_.ww(mv::alloc_first, first_);
    ms_.ww(mv::alloc_count, count_);

    const uint8_t instrument = ms_.rb(di_ + hc::instrument);
    // Without an instrument the note is refused before the previous voice is touched, and CX goes
    // back unchanged, so has_voice stays as it was.
    if (instrument == 0) {
        c_.cx = saved_cx_;
        set_carry(c_, true);
        return;
    }
    c_.bx = instrument;
    far_call(c_, kTagInstrument);
    // Instrument numbers count from 1, the offset table from 0.
    rec_ = song_.rw(ss::instrument_offsets + 2u * (instrument - 1));
    c_.bx = rec_;
    dup_type_ = song_.rb(rec_ + ir::dup_type);
    dup_action_ = song_.rb(rec_ + ir::dup_action);

    // The step to take when the channel has no previous voice; otherwise the new-note action below
    // replaces it.
    Next next = after_action();
    target_ = 0;
    if ((saved_cx_ >> 8) & hc::has_voice) {
        const uint16_t v = ms_.rw(di_ + hc::voice);
        // Envelopes may be carried only between voices of one instrument record, so the previous
        // voice is noted only when its record matches.
        if (ms_.rw(v + vr::instrument_record) == rec_) ms_.ww(mv::carry_voice, v);
        // The action comes from the old voice, which took it from its own instrument when it was
        // set up; the new instrument has no say in it.
        const uint8_t nna = ms_.rb(v + vr::new_note_action);
        if (nna == 0) {
            next = cut(v);
        } else {
            // Bit 7 of the channel number marks a background voice. It must be set before the next
            // steps, since the duplicate check and the stealing passes look for voices with this
            // mark.
            ms_.orb(v + vr::channel_number, 0x80);
            next = act(v, nna);
        }
    }
    while (next == Next::dup_check) next = duplicate_check();
    if (next == Next::midi_dup) {
        midi_duplicate_check();
        next = Next::free_search;
    }
    if (next == Next::free_search) {
        target_ = free_voice();
        if (target_ == 0) target_ = steal();
        // No record was free and none could be stolen, so the note is dropped without stopping a
        // voice.
        if (target_ == 0) return fail(0);
    }
    set_up(target_);
}

// Cut a voice: a sample voice is free at once; a MIDI voice is stopped and
// left to the background so that its note-off still goes out.
Next Allocator::cut(uint16_t v) {
    if (ms_.rb(v + vr::sample) == kMidiVoiceSample) {
        // The stop bit is added to the existing flags, so the playing bit survives and free_voice
        // passes over the record for now.
        ms_.orw(v + vr::flags, vr::stop);
        ms_.orb(v + vr::channel_number, 0x80);
        return midi_ ? Next::midi_dup : Next::free_search;
    }
    // Here the whole word is replaced, which takes the record out of the playing voices at once.
    ms_.ww(v + vr::flags, vr::stop);
    // With no duplicate check to make, the note takes over this very record and skips the search.
    // Otherwise the record is left unclaimed until the check is over, and the free search may find
    // it then.
    if (dup_type_ == 0) {
        target_ = v;
        return Next::setup;
    }
    return Next::dup_check;
}

// Note off (2), fade (3 and up) or continue (1); a silent voice is cut instead.
Next Allocator::act(uint16_t v, uint8_t action) {
    // These volumes are multiplied together, so a single zero makes the voice silent, and
    // releasing or fading it would only keep a record busy.
    if (ms_.rb(v + vr::note_volume) == 0 || ms_.rb(v + vr::channel_volume) == 0 ||
        ms_.rb(v + vr::global_volume) == 0) {
        return cut(v);
    }
    if (action == 2) {
        ms_.orw(v + vr::flags, vr::released);
        // BX holds the instrument record and SI is borrowed to pass the voice, so both are put
        // back after the call.
        const uint16_t bx = c_.bx, si = c_.si;
        c_.si = v;
        near_call(c_, kGetLoopInformation);
        c_.bx = bx;
        c_.si = si;
    } else if (action >= 3) {
        ms_.orw(v + vr::flags, vr::fading);
    }
    return after_action();
}

Next Allocator::duplicate_check() {
    // With bit 7 in the tag only background voices of this same channel can match, not a voice
    // that is still in a channel's foreground.
    const uint8_t channel_tag = static_cast<uint8_t>(ms_.rb(di_ + hc::number) | 0x80);
    const uint8_t instrument = ms_.rb(di_ + hc::instrument);
    uint16_t field;
    uint8_t want;
    // Type 1 compares notes, type 3 instruments and any other type samples. The instrument has to
    // match in all three cases.
    if (dup_type_ == 1) {
        field = vr::note;
        want = ms_.rb(di_ + hc::note);
    } else if (dup_type_ == 3) {
        field = vr::instrument;
        want = instrument;
    } else {
        const uint8_t sample = ms_.rb(di_ + hc::sample);
        // A note without a sample has nothing to compare, so no voice counts as its duplicate.
        if (sample == 0) return Next::free_search;
        field = vr::sample;
        want = static_cast<uint8_t>(sample - 1);
    }
    for (unsigned i = 0; i < count_; ++i) {
        const uint16_t v = voice_at(i);
        if (!playing(v)) continue;
        if (ms_.rb(v + vr::channel_number) != channel_tag) continue;
        if (ms_.rb(v + vr::instrument) != instrument) continue;
        if (ms_.rb(v + field) != want) continue;
        // The voice keeps the duplicate action of its own instrument; one that differs from the
        // new instrument's is left alone.
        if (ms_.rb(v + vx::dup_action) != dup_action_) continue;
        if (dup_action_ == 0) return cut(v);
        // The word write clears type and action together. As dup_action_ isn't 0 at this point,
        // the voice can't match again, and the repeated passes of instrument_path come to an end.
        ms_.ww(v + vx::dup_type, 0);
        // Duplicate actions lack the "continue" case of new-note actions, so they are shifted by
        // one: 1 becomes 2, note off, and 2 becomes 3, fade.
        return act(v, static_cast<uint8_t>(dup_action_ + 1));
    }
    return Next::free_search;
}

// A MIDI note stops every MIDI voice that plays the same note of the same
// instrument on the same MIDI channel.
void Allocator::midi_duplicate_check() {
    // The translated note is compared because set_up stores that one in the voice of a MIDI note.
    const uint8_t note = ms_.rb(di_ + hc::translated_note);
    const uint8_t instrument = ms_.rb(di_ + hc::instrument);
    const uint8_t midi_channel = ms_.rb(di_ + hc::midi_channel);
    for (unsigned i = 0; i < count_; ++i) {
        const uint16_t v = voice_at(i);
        if (!playing(v)) continue;
        if (ms_.rb(v + vr::note) != note) continue;
        if (ms_.rb(v + vr::instrument) != instrument) continue;
        if (ms_.rb(v + vr::sample) != kMidiVoiceSample) continue;
        if (ms_.rb(v + vx::midi_channel) != midi_channel) continue;
        ms_.orw(v + vr::flags, vr::stop);
        const uint8_t owner = ms_.rb(v + vr::channel_number);
        // A voice still in the foreground belongs to a channel. It is moved to the background and
        // that channel's has_voice is cleared, so the channel no longer counts it as its own.
        if ((owner & 0x80) == 0) {
            ms_.wb(v + vr::channel_number, owner | 0x80);
            const uint16_t h = ms_.rw(v + vr::host_channel);
            ms_.andb(h + hc::flags, static_cast<uint8_t>(~hc::has_voice));
        }
    }
}

// Returns the lowest free record of the range, or 0 for none.
uint16_t Allocator::free_voice() {
    for (unsigned i = 0; i < count_; ++i) {
        const uint16_t v = voice_at(i);
        if (playing(v)) continue;
        if (midi_) {
            // A stopped MIDI voice that its channel still names keeps its slot
            // until the channel lets go, so that the note-off can be sent.
            const uint16_t h = ms_.rw(v + vr::host_channel);
            if (h != 0 && ms_.rw(h + hc::voice) == v) continue;
        }
        return v;
    }
    return 0;
}

uint16_t Allocator::steal() {
    if (const uint16_t v = steal_by_sample()) return v;
    return steal_by_channel();
}

// First choice: the quietest background voice of the sample that plays most
// often (at least three voices).
uint16_t Allocator::steal_by_sample() {
    // One loop clears both the counts and the voice offsets, as the 100 bytes and 100 words lie
    // side by side. An offset left at 0 later means that the sample has no background voice.
    for (uint16_t k = 0; k < 300; ++k) ms_.wb(kSampleCounts + k, 0);
    for (uint16_t k = 0; k < 100; ++k) ms_.wb(kQuietestVolume + k, 0xFF);
    for (unsigned i = 0; i < count_; ++i) {
        const uint16_t v = voice_at(i);
        const uint8_t s = ms_.rb(v + vr::sample);
        // The tables have room for samples 0 to 99; this also leaves out MIDI voices, which carry
        // sample 100.
        if (s > 99) continue;
        ms_.wb(kSampleCounts + s, ms_.rb(kSampleCounts + s) + 1);
        // Foreground voices add to the count but can't be taken. With one foreground voice at
        // volume 5 and background voices at 40 and 12, the count is 3 and the voice at 12 is
        // noted.
        if ((ms_.rb(v + vr::channel_number) & 0x80) == 0) continue;
        const uint8_t loud = ms_.rb(v + vr::final_volume);
        if (loud < ms_.rb(kQuietestVolume + s)) {
            ms_.wb(kQuietestVolume + s, loud);
            ms_.ww(kQuietestVoice + 2u * s, v);
        }
    }
    unsigned best = 0;
    uint8_t most = 0;
    for (unsigned s = 0; s < 100; ++s) {
        const uint8_t n = ms_.rb(kSampleCounts + s);
        // On a tie the lower sample number wins.
        if (n > most) {
            most = n;
            best = s;
        }
    }
    if (most < 3) return 0;
    // This is 0 when all voices of that sample are in the foreground; steal then goes on to
    // steal_by_channel.
    return ms_.rw(kQuietestVoice + 2u * best);
}

// Second choice: from the channel with the most voices, a quiet background
// voice whose sample is still heard elsewhere (or is the note's own sample).
uint16_t Allocator::steal_by_channel() {
    for (uint16_t k = 0; k < 64; ++k) ms_.wb(kChannelCounts + k, 0);
    for (unsigned i = 0; i < count_; ++i) {
        // Masking drops the background mark, so a channel's foreground and background voices are
        // counted together.
        const uint8_t ch = ms_.rb(voice_at(i) + vr::channel_number) & 63;
        ms_.wb(kChannelCounts + ch, ms_.rb(kChannelCounts + ch) + 1);
    }
    // For sample 0 this wraps to 255.
    const uint8_t note_sample = static_cast<uint8_t>(ms_.rb(di_ + hc::sample) - 1);
    // Each round either returns or sets one channel's count to 0, so at the latest the loop ends
    // when no count of 2 or more is left.
    for (;;) {
        unsigned pick = 0;
        uint8_t most = 0;
        for (unsigned ch = 0; ch < 64; ++ch) {
            const uint8_t n = ms_.rb(kChannelCounts + ch);
            if (n > most) {
                most = n;
                pick = ch;
            }
        }
        // No remaining channel has two voices, so the quietest background voice of the whole range
        // is taken, whatever its sample. The result is 0 only if there is no background voice.
        // Because of the <=, the last of equally quiet voices wins, and even volume 255 qualifies.
        if (most < 2) {
            uint16_t quietest = 0;
            uint8_t low = 0xFF;
            for (unsigned i = 0; i < count_; ++i) {
                const uint16_t v = voice_at(i);
                if ((ms_.rb(v + vr::channel_number) & 0x80) == 0) continue;
                const uint8_t loud = ms_.rb(v + vr::final_volume);
                if (loud <= low) {
                    low = loud;
                    quietest = v;
                }
            }
            return quietest;
        }
        uint16_t candidate = 0;
        uint8_t best = 0xFF;
        for (unsigned i = 0; i < count_; ++i) {
            const uint16_t v = voice_at(i);
            if (ms_.rb(v + vr::channel_number) != (pick | 0x80)) continue;
            const uint8_t loud = ms_.rb(v + vr::final_volume);
            // Testing the volume first saves the inner scan over all records for voices that
            // couldn't win.
            if (loud >= best) continue;
            const uint8_t s = ms_.rb(v + vr::sample);
            bool ok = s == note_sample;
            for (unsigned j = 0; !ok && j < count_; ++j) {
                const uint16_t w = voice_at(j);
                if (w == v) continue;
                const uint8_t t = ms_.rb(w + vr::sample);
                // The other voice may play either this voice's sample or the sample of the new
                // note.
                ok = t == note_sample || t == s;
            }
            if (ok) {
                best = loud;
                candidate = v;
            }
        }
        if (candidate != 0) {
            // The candidate only settles which sample gives up a voice. If it has volume 20 and
            // another channel's background voice of the same sample has 8, the one at 8 is taken.
            const uint8_t s = ms_.rb(candidate + vr::sample);
            uint16_t quietest = candidate;
            uint8_t low = 0xFF;
            for (unsigned i = 0; i < count_; ++i) {
                const uint16_t v = voice_at(i);
                if ((ms_.rb(v + vr::channel_number) & 0x80) == 0) continue;
                if (ms_.rb(v + vr::sample) != s) continue;
                const uint8_t loud = ms_.rb(v + vr::final_volume);
                if (loud <= low) {
                    low = loud;
                    quietest = v;
                }
            }
            return quietest;
        }
        // Nothing on this channel could go, so it is taken out of the count and the next busiest
        // one is tried.
        ms_.wb(kChannelCounts + pick, 0);
    }
}

void Allocator::set_up(uint16_t v) {
    const uint8_t channel = ms_.rb(di_ + hc::number);
    ms_.ww(di_ + hc::voice, v);
    ms_.wb(v + vr::channel_number, channel);
    ms_.ww(v + vr::host_channel, di_);
    ms_.wd(v + vr::format, 0);
    // Cleared before the call below, because init_play_instrument stores the note here for a MIDI
    // channel.
    ms_.wb(v + vr::midi_note, 0);

    // init_play_instrument takes the record in BX, the voice in SI and the host channel in DI. It
    // relies on the host_channel field written above when it sends filter messages.
    c_.bx = rec_;
    c_.si = v;
    c_.di = di_;
    near_call(c_, kInitPlayInstrument);
    c_.si = v;
    c_.di = di_;

    // Must be in place before finish_sample, which multiplies it by the sample's volume.
    ms_.wb(v + vr::global_volume, song_.rb(rec_ + ir::global_volume));
    c_.cx = saved_cx_;
    ms_.ww(v + vr::fade, 1024);
    ms_.wb(v + vr::note, ms_.rb(di_ + (midi_ ? hc::translated_note : hc::note)));
    ms_.wb(v + vr::instrument, ms_.rb(di_ + hc::instrument));

    const uint8_t sample = ms_.rb(di_ + hc::sample);
    // The record is fully started by now, so it has to be stopped again.
    if (sample == 0) return fail(v);
    const uint16_t s = static_cast<uint16_t>(sample - 1);
    c_.bx = s;
    far_call(c_, kTagSample);
    ms_.wb(v + vr::sample, s);
    ms_.ww(v + vr::sample_header, song_.rw(ss::sample_offsets + 2u * s));
    finish_sample(v, true);
}

}  // namespace

// Expects the music segment in CS, the song in ES, the host channel in DI and its flags in CH. The
// caller reads carry, then SI, and takes the updated flags from CH.
void allocate_channel(Core& core) { Allocator(core).run(); }

void tag_sample(Core& core) {
    // This write doesn't go through Seg, so its instruction is charged to the budget here.
    core.tick();
    core.write(8, core.ds, static_cast<uint16_t>(mt::sample_tags + core.bx), 4);
}

void tag_instrument(Core& core) {
    core.tick();
    core.write(8, core.ds, static_cast<uint16_t>(mt::instrument_tags + core.bx), 4);
}

// Takes the voice in SI, the host channel in DI and the instrument record in BX, and leaves these
// and ECX as it found them. It works through DS, where Allocator uses CS.
void init_play_instrument(Core& core) {
    const Seg ms(core, core.ds);
    const Seg song(core, core.es);
    const uint16_t v = core.si, di = core.di, rec = core.bx;
    const uint32_t saved_ecx = core.ecx;

    ms.ww(v + vr::instrument_record, rec);
    ms.wb(v + vr::new_note_action, song.rb(rec + ir::new_note_action));
    // One word copies the duplicate type and the action that follows it.
    ms.ww(v + vx::dup_type, song.rw(rec + ir::dup_type));

    const uint8_t midi_channel = ms.rb(di + hc::midi_channel);
    if (midi_channel != 0) {
        // The word brings the MIDI program along with the channel.
        ms.ww(v + vx::midi_channel, ms.rw(di + hc::midi_channel));
        // The bank goes into the two bytes that hold filter factor and resonance in other voices,
        // which is why the filter defaults further down are set only without a MIDI channel.
        ms.ww(v + vx::filter_factor, song.rw(rec + ir::midi_bank));
        ms.wb(v + vr::midi_note, ms.rb(di + hc::note));
    }

    ms.wb(v + vr::channel_volume, ms.rb(di + hc::channel_volume));
    int pan = ms.rb(di + hc::pan);
    const uint8_t instrument_pan = song.rb(rec + ir::default_pan);
    // Bit 7 works in opposite ways: set, it switches the instrument's pan off but the sample's pan
    // on. The sample comes last and so overrides both channel and instrument.
    if ((instrument_pan & 0x80) == 0) pan = instrument_pan;
    const uint8_t sample = ms.rb(di + hc::sample);
    if (sample != 0) {
        const uint16_t h = song.rw(ss::sample_offsets + 2u * (sample - 1));
        const uint8_t sample_pan = song.rb(h + sh::default_pan);
        if (sample_pan & 0x80) pan = sample_pan & 127;
    }
    // Pan 100 lies outside the 0 to 64 range and is kept as it is; shifting it would turn it into
    // an ordinary position.
    if (pan != 100) {
        // Pitch-pan separation: notes away from the centre move the pan.
        const int difference = s8(ms.rb(di + hc::note) - song.rb(rec + ir::pitch_pan_centre));
        // Twelve notes above the centre with a separation of 16 give 192, and the shift by 3 makes
        // that 24: pan 32 moves to 56.
        const int product = difference * song.rsb(rec + ir::pitch_pan_separation);
        pan = s16(pan + (product >> 3));
        if (pan < 0) pan = 0;
        if (pan > 64) pan = 64;
    }
    ms.wb(v + vr::pan, pan);
    ms.wb(v + vx::base_pan, pan);

    // This is 64 in 16.16, full volume for a voice whose volume envelope is off.
    ms.wd(v + vx::volume_envelope, 0x400000);
    // Tick and end tick both become 0, so the first update_envelope call goes straight to node 0.
    // The step needs no reset, as it is written before it is first used.
    ms.wd(v + vx::volume_envelope + 8, 0);
    ms.ww(v + vx::volume_envelope + 12, 0);
    for (const uint16_t env : {vx::pan_envelope, vx::pitch_envelope}) {
        ms.wd(v + env, 0);
        ms.wd(v + env + 8, 0);
        ms.ww(v + env + 12, 0);
    }

    uint16_t flags = vx::note_start_flags;
    if (song.rb(rec + ir::volume_envelope) & 1) flags |= vx::volume_env_runs;
    if (song.rb(rec + ir::pan_envelope) & 1) flags |= vx::pan_env_runs;
    if (song.rb(rec + ir::pitch_envelope) & 1) flags |= vx::pitch_env_runs;
    ms.ww(v + vr::flags, flags);

    // Envelope carry: the envelope goes on from where the channel's previous
    // voice of the same instrument had got to.
    const uint16_t carry = ms.rw(mv::carry_voice);
    if (carry != 0) {
        constexpr std::pair<uint16_t, uint16_t> envelopes[] = {{ir::volume_envelope, vx::volume_envelope},
                                                               {ir::pan_envelope, vx::pan_envelope},
                                                               {ir::pitch_envelope, vx::pitch_envelope}};
        for (const auto& [env, state] : envelopes) {
            // Bit 0 switches the envelope on and bit 3 asks for the carry; both must be set.
            if ((song.rb(rec + env) & 0x09) != 0x09) continue;
            for (uint16_t k = 0; k < 12; k += 4) ms.wd(v + state + k, ms.rd(carry + state + k));
            ms.ww(v + state + 12, ms.rw(carry + state + 12));
        }
    }

    // Asks for the random variation; apply_random_values clears the bit again.
    ms.orb(di + hc::flags, hc::random_pending);

    if (midi_channel == 0) {
        // The word sets the factor to 255 and the resonance byte after it to 0.
        ms.ww(v + vx::filter_factor, 255);
        const uint8_t cutoff = song.rb(rec + ir::filter_cutoff);
        // Bit 7 says that the instrument sets a cutoff, and the low seven bits are its value. The
        // resonance below works in the same way.
        if (cutoff & 0x80) {
            core.bl = cutoff & 127;
            near_call(core, kSetFilterCutoff);
        }
        const uint8_t resonance = song.rb(rec + ir::filter_resonance);
        if (resonance & 0x80) {
            ms.wb(v + vx::filter_resonance, resonance & 127);
            core.bl = resonance & 127;
            near_call(core, kSetFilterResonance);
        }
    }
    // BX was changed through BL for the filter calls, so it is restored along with the rest.
    core.ecx = saved_ecx;
    core.bx = rec;
    core.si = v;
    core.di = di;
}

}  // namespace vl::audio
