// The emulated pattern converters of the module importers: five pattern
// routines (S3M, MOD, MTM, 669, XM) and the five translation routines they
// call. Each reads the raw pattern at DS:SI (0x3000:0), writes native 5-byte
// cells into the pattern buffer whose segment lies at CS:0x0100 and ends by
// calling its store routine. Every emulated instruction spends one unit of the
// machine's budget.
#include <algorithm>
#include <array>
#include <cstdint>

#include "core/core.hpp"
#include "core/module.hpp"
#include "song/song_import.hpp"

namespace vl::song_import {
namespace {


// Variables and tables of the module (segment 0x2000).
constexpr uint16_t kBufferSegment = 0x0100;
// Takes SI once the XM cells are decoded. SI starts at 0 there, so the value is the number of
// pattern bytes read.
constexpr uint16_t kXmConsumed = 0x0102;
constexpr uint16_t kXmChannels = 0x0104;
constexpr uint16_t kXmLastRow = 0x0106;
constexpr uint16_t kScratch = 0x010A;
// Set before the clear service is called: 63 for the formats with 64 rows, and for 669 and XM the
// last row index, raised to at least 31.
constexpr uint16_t kClearRows = 0x0110;
// The search walks these words from the start and takes the first one not above the period, so
// they must stay in descending order. Entry i stands for native note 36 + i.
constexpr uint16_t kPeriods = 0x0132;
constexpr uint32_t kPeriodCount = 72;
// Eight words, one per 669 channel, with the command in the low byte and the parameter in the high
// byte. Zero means nothing is remembered.
constexpr uint16_t kRemembered669 = 0x01F0;
// Carries the raw volume byte from xm_pattern to xm_effect, which could not recover it from the
// converted byte already in the cell. It is the byte directly before the portamento table.
constexpr uint16_t kXmVolumeHolder = 0x038D;
// Indexed by a nibble limited to 9, so ten bytes are used.
constexpr uint16_t kXmPortaTable = 0x038E;

// Routine offsets.
constexpr uint16_t kModStore = 0x8002;
// The last hex digit of these 0x80xx offsets equals the case number in pattern_execute, so the two
// must change together.
constexpr uint16_t kS3mStore = 0x8005;
constexpr uint16_t kModCommand = 0x8007;
constexpr uint16_t kXmEffect = 0x8008;
constexpr uint16_t kXmInstrument = 0x8009;
constexpr uint16_t kXmNote = 0x800A;
constexpr uint16_t kXmVolume = 0x800B;
// Called after kClearRows and kScratch are set and before the first cell is written. Fields that a
// source cell lacks are skipped by the decoders, so their bytes keep what stands in the buffer at
// that point.
constexpr uint16_t kClearService = 0xC052;
constexpr uint16_t kStoreService = 0xC054;

// 64 cells of 5 bytes: note, instrument, volume, command, parameter at offsets 0 to 4. Row 2,
// channel 3 therefore starts at 640 + 15 = 655.
constexpr uint16_t kRowBytes = 320;

// Native command numbers.
enum : uint8_t {
    // Each number is the letter's place in the alphabet. s3m_pattern relies on this: it compares
    // raw S3M command bytes with these constants and stores most of them unchanged.
    cmd_A = 1, cmd_B = 2, cmd_C = 3, cmd_D = 4, cmd_E = 5, cmd_F = 6, cmd_G = 7, cmd_H = 8, cmd_I = 9,
    cmd_J = 10, cmd_K = 11, cmd_L = 12, cmd_O = 15, cmd_P = 16, cmd_Q = 17, cmd_R = 18, cmd_S = 19,
    cmd_T = 20, cmd_V = 22, cmd_W = 23, cmd_X = 24, cmd_Z = 26
};

// Small helpers, each one emulated instruction.
struct Emu {
    // The wrapper has no state of its own, so a temporary such as Emu{c} works as well as a named
    // one.
    Core& c;

    // Accounts for an instruction whose effect is computed directly in C++. Adding or dropping a
    // call changes the budget a routine uses, not its result.
    void step() { c.tick(); }
    // The byte also stays in AL, so anything placed in AL for a translation routine must be set
    // after the last read.
    uint8_t lodsb() {
        c.tick();
        c.lods(8);
        return c.al;
    }
    // DI moves forward by one and wraps at 16 bits; AL is not touched, unlike the real
    // instruction, which would take its value from there.
    void stosb(uint8_t v) {
        c.tick();
        c.write(8, c.es, c.di, v);
        c.di = static_cast<uint16_t>(c.di + 1);
    }
    // The offset is 32 bits wide here, so callers that need 16-bit wrapping cast it themselves.
    uint8_t es_byte(uint32_t offset) {
        c.tick();
        return static_cast<uint8_t>(c.read(8, c.es, offset));
    }
    void es_put(uint32_t offset, uint8_t v) {
        c.tick();
        c.write(8, c.es, offset, v);
    }
    void es_put16(uint32_t offset, uint16_t v) {
        c.tick();
        c.write(16, c.es, offset, v);
    }
    uint16_t cs_word(uint16_t offset) {
        c.tick();
        return static_cast<uint16_t>(c.read(16, c.cs, offset));
    }
    void cs_put16(uint16_t offset, uint16_t v) {
        c.tick();
        c.write(16, c.cs, offset, v);
    }
    uint8_t cs_byte(uint16_t offset) {
        c.tick();
        return static_cast<uint8_t>(c.read(8, c.cs, offset));
    }
    void cs_put8(uint16_t offset, uint8_t v) {
        c.tick();
        c.write(8, c.cs, offset, v);
    }
    // Conditional jump: one instruction, the condition evaluated by the host.
    bool jump(bool taken) {
        // The unit is spent whether or not the jump is taken. In an else-if chain each condition
        // reached costs one, so reordering the tests changes the cost as well as the priority.
        c.tick();
        return taken;
    }
    void call(uint16_t offset) { c.call_near(offset); }

    // PUSH AX CX DX BX BP SI DI, PUSH DS, PUSH ES.
    void save_all() {
        // The list is copied before the first push, and its order must remain the mirror image of
        // the pops in restore_all.
        for (uint16_t v : {c.ax, c.cx, c.dx, c.bx, c.bp, c.si, c.di, c.ds, c.es}) {
            c.tick();
            c.push(v);
        }
    }
    // The reverse; keep_si leaves SI as the routine set it (XM).
    void restore_all(bool keep_si = false) {
        step(); c.es = c.pop();
        step(); c.ds = c.pop();
        step(); c.di = c.pop();
        step();
        if (keep_si) {
            // Drops the saved SI word without loading it. The stack stays balanced and the caller
            // receives the advanced SI.
            c.sp = static_cast<uint16_t>(c.sp + 2);
        } else {
            c.si = c.pop();
        }
        step(); c.bp = c.pop();
        step(); c.bx = c.pop();
        step(); c.dx = c.pop();
        step(); c.cx = c.pop();
        step(); c.ax = c.pop();
    }
    // MOV AX,CS / MOV DS,AX / CALL store
    void store(uint16_t store_routine) {
        // Overwrites AX and DS, so it must come after the last read from DS:SI. The pattern
        // routines get both back from restore_all, which follows.
        step(); c.ax = c.cs;
        step(); c.ds = c.ax;
        call(store_routine);
    }
    // Must run before any write through ES. The callers place it after the clear service, so they
    // do not depend on that service preserving ES.
    void load_buffer_segment() {
        c.es = cs_word(kBufferSegment);
    }
};

// Nibble helpers: for 0xA4 lo gives 4 and hi gives 10.
uint8_t lo(uint8_t v) { return v & 0x0F; }
uint8_t hi(uint8_t v) { return v >> 4; }

// ---------------------------------------------------------------------------
// translatemodcommand: AL effect, AH parameter; stores command and parameter
// at ES:DI (or the volume byte just before DI for the set-volume effect).
void mod_command(Core& c) {
    // Expects DI at the command byte of a cell, with the volume byte just before it. Each path
    // leaves DI two bytes further on.
    Emu e{c};
    const uint8_t fx = c.al & 0x0F;
    const uint8_t p = c.ah;
    uint8_t cmd = 0, par = 0;
    bool none = false;
    e.step();  // cmp ax,0
    // Effect 0 with parameter 0 is an empty column; without this test it would be stored as J with
    // parameter 0.
    if (e.jump(fx == 0 && p == 0)) {
        none = true;
    } else {
        e.step();  // jump table on the effect number
        switch (fx) {
        case 0x0: cmd = cmd_J; par = p; break;
        case 0x1:
            // A slide by zero is dropped entirely instead of being stored as a command with
            // parameter 0. Case 2 and the zero slide of case A do the same.
            if (e.jump(p == 0)) none = true; else { cmd = cmd_F; par = p; }
            break;
        case 0x2:
            if (e.jump(p == 0)) none = true; else { cmd = cmd_E; par = p; }
            break;
        case 0x3: cmd = cmd_G; par = p; break;
        case 0x4: cmd = cmd_H; par = p; break;
        case 0x5:
            // With no volume slide to combine, just the tone portamento is left, so G replaces L.
            // Case 6 reduces to plain vibrato H in the same way.
            if (e.jump(p == 0)) { cmd = cmd_G; par = 0; } else { cmd = cmd_L; par = p; }
            break;
        case 0x6:
            if (e.jump(p == 0)) { cmd = cmd_H; par = 0; } else { cmd = cmd_K; par = p; }
            break;
        case 0x7: cmd = cmd_R; par = p; break;
        case 0x8:
            if (e.jump(p == 0xA4)) { cmd = cmd_S; par = 0x91; } else { cmd = cmd_X; par = p; }
            break;
        case 0x9: cmd = cmd_O; par = p; break;
        case 0xA:
            if (e.jump(p == 0)) {
                none = true;
            } else {
                cmd = cmd_D;
                par = p;
                e.step();  // test al,0Fh
                // A slide with both nibbles set keeps the high one: 0x35 becomes 0x30. s3m_pattern
                // settles the same conflict the other way and keeps the low one.
                if (e.jump(hi(p) != 0 && lo(p) != 0)) {
                    e.step();
                    par = p & 0xF0;
                }
            }
            break;
        case 0xB: cmd = cmd_B; par = p; break;
        case 0xC: {
            // Set volume: the volume byte before DI, no command.
            e.step();  // cmp ah,64
            const uint8_t v = std::min<uint8_t>(p, 64);
            // DI points at the command byte, so DI - 1 is the volume byte. Returning early leaves
            // the command and parameter bytes as they were, and adding 2 to DI gives the same exit
            // position as the two stores at the end.
            e.es_put(static_cast<uint16_t>(c.di - 1), v);
            e.step();  // add di,2
            c.di = static_cast<uint16_t>(c.di + 2);
            return;
        }
        case 0xD:
            e.step(); e.step(); e.step();  // split nibbles, multiply, add
            cmd = cmd_C;
            // The parameter is read as two decimal digits: 0x32 becomes 3 x 10 + 2 = 32, not 50.
            // Digits above 9 are not rejected, so 0x1F gives 25.
            par = static_cast<uint8_t>(hi(p) * 10 + lo(p));
            break;
        case 0xE: {
            const uint8_t sub = hi(p), y = lo(p);
            e.step(); e.step();  // split the sub-command
            switch (sub) {
            case 0x0: if (e.jump(y == 0)) none = true; else { cmd = cmd_S; par = y; } break;
            // Fine slides carry the marker nibble F in the parameter: E13 becomes F with 0xF3. A
            // zero amount is dropped, as with the normal slides.
            case 0x1: if (e.jump(y == 0)) none = true; else { cmd = cmd_F; par = 0xF0 | y; } break;
            case 0x2: if (e.jump(y == 0)) none = true; else { cmd = cmd_E; par = 0xF0 | y; } break;
            // From here on the sub-command is mostly renumbered to its S equivalent: E3y to S1y,
            // E4y to S3y, E5y to S2y, E6y to SBy, E7y to S4y.
            case 0x3: cmd = cmd_S; par = 0x10 | y; break;
            case 0x4: cmd = cmd_S; par = 0x30 | y; break;
            case 0x5: cmd = cmd_S; par = 0x20 | y; break;
            case 0x6: cmd = cmd_S; par = 0xB0 | y; break;
            case 0x7: cmd = cmd_S; par = 0x40 | y; break;
            case 0x8: cmd = cmd_S; par = 0x80 | y; break;
            case 0x9: if (e.jump(y == 0)) none = true; else { cmd = cmd_Q; par = y; } break;
            // In D the marker F sits opposite the amount: EA3 becomes 0x3F (up), EB3 becomes 0xF3
            // (down).
            case 0xA: if (e.jump(y == 0)) none = true; else { cmd = cmd_D; par = static_cast<uint8_t>(y << 4 | 0x0F); } break;
            case 0xB: if (e.jump(y == 0)) none = true; else { cmd = cmd_D; par = 0xF0 | y; } break;
            default: cmd = cmd_S; par = p; break;  // SCy..SFy
            }
            break;
        }
        default:  // 0xF
            // 1 to 32 sets the speed (A), anything higher the tempo (T). The XM routine draws the
            // line one lower, so 32 is a tempo there.
            if (e.jump(p == 0)) none = true;
            else if (e.jump(p <= 32)) { cmd = cmd_A; par = p; }
            else { cmd = cmd_T; par = p; }
            break;
        }
    }
    // Command 0 with parameter 0 is the empty effect column.
    if (none) {
        cmd = 0;
        par = 0;
    }
    e.stosb(cmd);
    e.stosb(par);
}

// ---------------------------------------------------------------------------
// translatexmnote: AL = XM note; stores the native note.
void xm_note(Core& c) {
    // Maps 1..96 to 12..107, so 49 becomes 60. 0 becomes 253 and 97 or more becomes 255. Both
    // markers matter later: xm_instrument looks for 255, and the key-off case of xm_effect for
    // 253.
    Emu e{c};
    const uint8_t n = c.al;
    uint8_t out;
    e.step();  // cmp al,97
    if (e.jump(n >= 97)) {
        out = 255;
    } else if (e.jump(n == 0)) {
        out = 253;
    } else {
        e.step();  // add al,11
        out = static_cast<uint8_t>(n + 11);
    }
    e.stosb(out);
}

// translatexminstrument: AL = XM instrument, the cell's note at ES:DI-1.
void xm_instrument(Core& c) {
    // Must run after the note step, because it reads the note byte and may rewrite it. If the
    // source cell had no note, it sees whatever the buffer already held.
    Emu e{c};
    const uint8_t ins = c.al;
    const uint16_t note_at = static_cast<uint16_t>(c.di - 1);
    const uint8_t note = e.es_byte(note_at);
    e.step();  // cmp al,99
    if (e.jump(ins > 99)) {
        // A number above 99 cannot be kept, so the note goes too and becomes 253. A key off (255)
        // survives. s3m_pattern differs: it zeroes such an instrument but leaves the note.
        if (!e.jump(note == 255)) e.es_put(note_at, 253);
        e.stosb(0);
        return;
    }
    // A key off is stored without an instrument.
    if (e.jump(note == 255)) {
        e.stosb(0);
        return;
    }
    e.stosb(ins);
}

// translatexmvolume: AL = raw XM volume byte; stores the native volume byte; keeps AX.
void xm_volume(Core& c) {
    // Raw bytes that have no volume-column form yield 255. They are not lost for that reason:
    // xm_effect sees the raw byte and can move their effect to the effect column.
    Emu e{c};
    const uint8_t v = c.al;
    // The slide codes lie in blocks of ten values, so a nibble above 9 would run into the next
    // block. 0x6C is stored as 95 + 9 = 104, while 105 already has another meaning in xm_effect.
    const uint8_t y = std::min<uint8_t>(v & 0x0F, 9);
    uint8_t out = 255;
    e.step(); e.step();  // mov bl,al / shr bl,4
    switch (v >> 4) {
    case 0x0: break;
    case 0x1: case 0x2: case 0x3: case 0x4:
        e.step();
        // 0x10..0x4F become volumes 0..63; 0x30 gives 32.
        out = static_cast<uint8_t>(v - 0x10);
        break;
    case 0x5:
        // Volume 64 is the single valid value in this group. 0x51..0x5F stay 255.
        if (e.jump(v == 0x50)) out = 64;
        break;
    case 0x6: e.step(); out = static_cast<uint8_t>(95 + y); break;
    case 0x7: e.step(); out = static_cast<uint8_t>(85 + y); break;
    case 0x8: e.step(); out = static_cast<uint8_t>(75 + y); break;
    case 0x9: e.step(); out = static_cast<uint8_t>(65 + y); break;
    case 0xA: break;
    case 0xB:
        e.step();
        // Depths 3 and 4 share one code: y = 3 gives 206, y = 4 gives 207 - 1 = 206, and y = 9
        // ends the block at 211.
        out = static_cast<uint8_t>(203 + y);
        if (e.jump(y > 3)) out = static_cast<uint8_t>(out - 1);
        break;
    case 0xC: {
        // Uses the full nibble, not the one limited to 9. Joining with OR instead of adding keeps
        // the result within 63: 15 gives 60 | 15 = 63 and is stored as 191, where a sum would
        // reach 203.
        const uint8_t p = v & 0x0F;
        e.step(); e.step(); e.step();  // shl / or / add
        out = static_cast<uint8_t>(128 + ((p << 2) | p));
        break;
    }
    case 0xD: case 0xE: break;
    default:  // 0xF: tone portamento by the table
        out = e.cs_byte(static_cast<uint16_t>(kXmPortaTable + y));
        break;
    }
    e.stosb(out);
}

// The command a volume-column effect becomes when it moves to the effect column.
void volume_effect_command(uint8_t vol, uint8_t& cmd, uint8_t& par) {
    // Valid for raw volume bytes from 0x60 up. Lower ones would fall into the default and turn
    // into G, so both callers test vol_effect first. The nibble is not limited to 9 here, since a
    // full parameter byte is available.
    const uint8_t y = vol & 0x0F;
    switch (vol >> 4) {
    // 0x63 becomes D with 0x03 (down), 0x73 becomes D with 0x30 (up).
    case 0x6: cmd = cmd_D; par = y; break;
    case 0x7: cmd = cmd_D; par = static_cast<uint8_t>(y << 4); break;
    case 0x8:
        cmd = cmd_D;
        par = y == 0 ? 0 : static_cast<uint8_t>(0xF0 | y);
        // y = 15 would give 0xFF, the same byte the 0x9 case produces for a fine slide up by 15.
        // Lowering it to 0xFE keeps the direction down.
        if (par == 0xFF) par = 0xFE;
        break;
    case 0x9: cmd = cmd_D; par = y == 0 ? 0 : static_cast<uint8_t>(y << 4 | 0x0F); break;
    case 0xA: cmd = cmd_H; par = static_cast<uint8_t>(y << 4); break;
    // Depths above 4 drop by one, as xm_effect does for effect 4: 5 becomes 4, 8 becomes 7.
    case 0xB: cmd = cmd_H; par = y > 4 ? static_cast<uint8_t>(y - 1) : y; break;
    case 0xC: cmd = cmd_S; par = static_cast<uint8_t>(0x80 | y); break;
    case 0xD: cmd = cmd_P; par = static_cast<uint8_t>(y << 4); break;
    case 0xE: cmd = cmd_P; par = y; break;
    default: cmd = cmd_G; par = static_cast<uint8_t>(y << 4); break;  // 0xF
    }
}

// translatexmeffect: AL = effect type, AH = parameter, the raw volume byte in
// CS:038D; stores command and parameter at ES:DI and may rewrite the cell's
// note, instrument and volume bytes before DI.
void xm_effect(Core& c) {
    // Expects the note, instrument and volume steps to have each moved DI by one, so that DI is at
    // the command byte, and the holder to contain this cell's raw volume byte.
    Emu e{c};
    const uint8_t t = c.al;
    const uint8_t p = c.ah;
    const uint16_t cell = static_cast<uint16_t>(c.di - 3);
    const uint8_t vol = e.cs_byte(kXmVolumeHolder);
    e.step();  // cmp vol,60h
    // From 0x60 up the volume column holds an effect; below that it holds a plain volume or
    // nothing.
    const bool vol_effect = vol >= 0x60;

    // Two effects may compete for one effect column. "command" stores the effect and leaves the
    // volume byte alone. "none" stores zeros and also leaves it. "none_then_move" has no effect of
    // its own, so a volume effect takes the free column. "move" puts the effect in the volume
    // column and hands the effect column to the volume effect, if there is one.
    enum class Outcome { command, none, none_then_move, move };
    Outcome outcome = Outcome::command;
    uint8_t cmd = 0, par = 0, move_volume = 255;
    const uint8_t x = hi(p), y = lo(p);

    e.step();  // or ax,ax
    if (e.jump(t == 0 && p == 0)) {
        outcome = Outcome::none_then_move;
    } else {
        e.step();  // jump table on the type
        switch (t) {
        case 0x00: cmd = cmd_J; par = p; break;
        case 0x01:
            // A slide with parameter 0 fits in the volume column, so both effects survive. Type 1,
            // parameter 0 with raw volume 0x63 ends as volume byte 105 and command D with 0x03.
            // Types 2, 3 and 4 work alike with their own codes.
            if (e.jump(p == 0 && vol_effect)) { outcome = Outcome::move; move_volume = 105; }
            else { cmd = cmd_F; par = p; }
            break;
        case 0x02:
            if (e.jump(p == 0 && vol_effect)) { outcome = Outcome::move; move_volume = 115; }
            else { cmd = cmd_E; par = p; }
            break;
        case 0x03:
            if (e.jump(p == 0 && vol_effect)) { outcome = Outcome::move; move_volume = 193; }
            else { cmd = cmd_G; par = p; }
            break;
        case 0x04:
            if (e.jump(p == 0 && vol_effect)) {
                outcome = Outcome::move;
                move_volume = 203;
            } else {
                cmd = cmd_H;
                e.step();
                // Speed stays, depth above 4 drops by one: 0x48 becomes 0x47.
                par = static_cast<uint8_t>(x << 4 | (y > 4 ? y - 1 : y));
            }
            break;
        case 0x05: cmd = cmd_L; par = p; break;
        case 0x06: cmd = cmd_K; par = p; break;
        case 0x07: cmd = cmd_R; par = p; break;
        case 0x08:
            if (e.jump(vol_effect)) {
                outcome = Outcome::move;
                e.step(); e.step();
                // Scales 0..255 to 0..64, with bit 1 rounding up: 128 gives 32 and is stored as
                // 160, 255 gives 63 + 1 = 64 and is stored as 192.
                move_volume = static_cast<uint8_t>(128 + (p >> 2) + ((p >> 1) & 1));
            } else {
                cmd = cmd_X;
                par = p;
            }
            break;
        case 0x09: cmd = cmd_O; par = p; break;
        case 0x0A: cmd = cmd_D; par = p; break;
        case 0x0B: cmd = cmd_B; par = p; break;
        case 0x0C:
            // Set volume goes to the volume column even when that holds a plain volume, which it
            // then replaces. A volume effect found there moves to the effect column.
            outcome = Outcome::move;
            e.step();
            move_volume = std::min<uint8_t>(p, 64);
            break;
        case 0x0D:
            e.step(); e.step(); e.step();
            cmd = cmd_C;
            par = static_cast<uint8_t>(x * 10 + y);
            break;
        case 0x0E:
            e.step(); e.step();
            switch (x) {
            // Ignored sub-commands leave the volume byte as xm_volume stored it, so a volume
            // effect is not moved to the effect column for them.
            case 0x0: case 0x3: case 0x5: case 0xF: outcome = Outcome::none; break;
            // Unlike the MOD routine, a zero amount keeps the command, with parameter 0. The
            // marker nibble is left out, so the byte is 0x00 and not 0xF0.
            case 0x1: cmd = cmd_F; par = y == 0 ? 0 : static_cast<uint8_t>(0xF0 | y); break;
            case 0x2: cmd = cmd_E; par = y == 0 ? 0 : static_cast<uint8_t>(0xF0 | y); break;
            case 0x4: cmd = cmd_S; par = static_cast<uint8_t>(0x30 | y); break;
            case 0x6: cmd = cmd_S; par = static_cast<uint8_t>(0xB0 | y); break;
            case 0x7: cmd = cmd_S; par = static_cast<uint8_t>(0x40 | y); break;
            case 0x8: cmd = cmd_S; par = static_cast<uint8_t>(0x80 | y); break;
            case 0x9:
                if (e.jump(y == 0)) outcome = Outcome::none_then_move;
                else { cmd = cmd_Q; par = y; }
                break;
            case 0xA: cmd = cmd_D; par = y == 0 ? 0 : static_cast<uint8_t>(y << 4 | 0x0F); break;
            case 0xB:
                cmd = cmd_D;
                par = y == 0 ? 0 : static_cast<uint8_t>(0xF0 | y);
                // Same limit as in volume_effect_command: 0xFF would be the byte of a fine slide
                // up.
                if (e.jump(par == 0xFF)) par = 0xFE;
                break;
            default: cmd = cmd_S; par = p; break;  // ECy, EDy, EEy
            }
            break;
        case 0x0F:
            // The value 32 counts as a tempo here, and 0 is kept as A with parameter 0 instead of
            // being dropped.
            if (e.jump(p < 32)) cmd = cmd_A; else cmd = cmd_T;
            par = p;
            break;
        case 0x10:  // G: global volume
            cmd = cmd_V;
            // The native scale is twice as fine: 40 becomes 80, and 64 or more is held at 128.
            if (e.jump(p < 64)) { e.step(); par = static_cast<uint8_t>(p * 2); } else { par = 128; }
            break;
        case 0x11: {  // H: global volume slide
            e.step(); e.step(); e.step(); e.step();
            // Each nibble doubles along with the global volume scale and stops at 15, since it
            // must still fit in a nibble: 3 becomes 6, 9 becomes 15.
            const uint8_t a = std::min<uint8_t>(static_cast<uint8_t>(2 * x), 15);
            const uint8_t b = std::min<uint8_t>(static_cast<uint8_t>(2 * y), 15);
            cmd = cmd_W;
            par = static_cast<uint8_t>(a << 4 | b);
            break;
        }
        case 0x14: {  // K: key off
            const uint8_t note = e.es_byte(cell);
            // The key off is written when the note byte is 253, and the instrument is then cleared
            // as for any key off. Other note values stay. The parameter is not used.
            if (e.jump(note == 253)) {
                e.es_put(cell, 255);
                e.es_put(static_cast<uint16_t>(cell + 1), 0);
            }
            outcome = Outcome::none_then_move;
            break;
        }
        case 0x1B: cmd = cmd_Q; par = p; break;  // R: multi retrigger
        case 0x1D: {  // T: tremor
            e.step(); e.step();
            const uint8_t yy = y == 0 ? 1 : y;
            cmd = cmd_I;
            par = x != 0 ? static_cast<uint8_t>((x << 4) | yy) : static_cast<uint8_t>(1 | yy);
            break;
        }
        case 0x21:  // X: extra fine portamento
            // The marker nibble E in the parameter makes the slide extra fine: X13 becomes F with
            // 0xE3, X23 becomes E with 0xE3.
            if (e.jump(x == 1)) { cmd = cmd_F; par = static_cast<uint8_t>(0xE0 | y); }
            else if (e.jump(x == 2)) { cmd = cmd_E; par = static_cast<uint8_t>(0xE0 | y); }
            else outcome = Outcome::none;
            break;
        case 0x23: cmd = cmd_Z; par = p; break;  // Z
        default: outcome = Outcome::none_then_move; break;
        }
    }

    // Gives both empty outcomes zeros as a start; the move below may still replace them with the
    // volume effect.
    if (outcome == Outcome::none || outcome == Outcome::none_then_move) {
        cmd = 0;
        par = 0;
    }
    bool write_volume = false;
    if (outcome == Outcome::none_then_move) {
        // Without a volume effect nothing is rewritten, so a plain volume stored by xm_volume
        // remains.
        if (vol_effect) {
            write_volume = true;
            move_volume = 255;
            volume_effect_command(vol, cmd, par);
        }
    } else if (outcome == Outcome::move) {
        write_volume = true;
        if (vol_effect) {
            volume_effect_command(vol, cmd, par);
        } else {
            cmd = 0;
            par = 0;
        }
    }
    if (write_volume) {
        e.step();  // lookup of the moved command
        // Replaces the byte xm_volume stored earlier, which is why the effect step has to come
        // last in a cell.
        e.es_put(static_cast<uint16_t>(cell + 2), move_volume);
    }
    e.stosb(cmd);
    e.stosb(par);
}

// ---------------------------------------------------------------------------
// pe_translates3mpattern: 64 packed rows.
void s3m_pattern(Core& c) {
    // Each cell starts with a mask byte: bits 0 to 4 give the channel, bits 5 to 7 tell which
    // fields follow. A zero mask ends the row, so a row may be empty and channels may come in any
    // order.
    Emu e{c};
    e.save_all();
    e.cs_put16(kClearRows, 63);
    e.cs_put16(kScratch, c.dx);
    e.call(kClearService);
    e.load_buffer_segment();
    e.step(); c.si = 0;
    e.step(); c.bx = 0;   // row base
    e.step(); c.bp = 64;  // rows left
    for (;;) {
        const uint8_t mask = e.lodsb();
        e.step();  // or al,al
        if (e.jump(mask == 0)) {
            // The row base advances on the zero mask alone, and BP counts the rows still to come,
            // so the loop ends after 64 zero masks.
            e.step(); c.bx = static_cast<uint16_t>(c.bx + kRowBytes);
            e.step(); c.bp = static_cast<uint16_t>(c.bp - 1);
            if (e.jump(c.bp == 0)) break;
            continue;
        }
        e.step(); c.dh = mask;
        e.step(); e.step();  // and al,1Fh / mul by 5
        const uint16_t cell = static_cast<uint16_t>(c.bx + (mask & 31) * 5);
        e.step(); c.di = cell;
        e.step();  // test dh,20h
        if (!e.jump((mask & 0x20) == 0)) {
            const uint8_t note = e.lodsb();
            e.step();  // cmp al,254
            // 254 is stored as it stands. Other values above 127 leave the note byte untouched.
            // For the rest the high nibble is the octave: 0x45 becomes 4 x 12 + 5 + 12 = 65.
            if (e.jump(note == 254)) {
                e.es_put(cell, 254);
            } else if (!e.jump(note > 127)) {
                e.step(); e.step(); e.step(); e.step();  // octave x 12 + semitone + 12
                e.es_put(cell, static_cast<uint8_t>(hi(note) * 12 + lo(note) + 12));
            }
            uint8_t ins = e.lodsb();
            e.step();  // cmp al,99
            if (e.jump(ins > 99)) {
                e.step();
                ins = 0;
            }
            e.es_put(static_cast<uint16_t>(cell + 1), ins);
        }
        e.step();  // test dh,40h
        if (!e.jump((mask & 0x40) == 0)) {
            uint8_t vol = e.lodsb();
            e.step();  // cmp al,64
            // 65..254 is held at 64, but 255 must pass unchanged because it marks an empty volume.
            if (!e.jump(vol <= 64) && !e.jump(vol == 255)) {
                e.step();
                vol = 64;
            }
            e.es_put(static_cast<uint16_t>(cell + 2), vol);
        }
        e.step();  // test dh,80h
        if (!e.jump((mask & 0x80) == 0)) {
            uint8_t cmd = e.lodsb();
            uint8_t info = e.lodsb();
            e.step();  // cmp al,'C'
            if (e.jump(cmd == cmd_C)) {
                e.step(); e.step(); e.step();
                info = static_cast<uint8_t>(hi(info) * 10 + lo(info));
            } else if (e.jump(cmd == cmd_V)) {
                e.step();  // shl ah,1
                // Doubles the parameter and holds it at 255 where the product would no longer fit
                // in a byte: 0x40 becomes 0x80, 0x90 becomes 255.
                if (e.jump(info >= 0x80)) info = 255; else info = static_cast<uint8_t>(info * 2);
            } else if (e.jump(cmd == cmd_X)) {
                // Must be tested before the doubling, which would turn 0xA4 into 255.
                if (e.jump(info == 0xA4)) {
                    cmd = cmd_S;
                    info = 0x91;
                } else {
                    e.step();
                    if (e.jump(info >= 0x80)) info = 255; else info = static_cast<uint8_t>(info * 2);
                }
            } else if (e.jump(cmd == cmd_D)) {
                e.step(); e.step();
                const uint8_t a = hi(info), b = lo(info);
                // A nibble F marks a fine slide and is left alone. With two ordinary nibbles the
                // low one wins: 0x35 becomes 0x05.
                if (e.jump(a != 0 && b != 0 && a != 0xF && b != 0xF)) {
                    e.step();
                    info = b;
                }
            }
            e.es_put(static_cast<uint16_t>(cell + 3), cmd);
            e.es_put(static_cast<uint16_t>(cell + 4), info);
        }
    }
    e.store(kS3mStore);
    e.restore_all();
}

// The MOD routine's period search where the table lies in plain memory and
// holds an entry not above the period: it then reads nothing but the table
// and changes nothing but the budget, so it is done on the bytes, its
// instructions (two, five per entry passed, three for the one found) spent at
// once, and the note stored. False (nothing done) otherwise.
bool search_period_table(Core& c, uint16_t period) {
    // A null result sends the caller to the loop that reads the table word by word through
    // emulated memory.
    const uint8_t* table = c.plain_bytes(c.cs, kPeriods, 2 * kPeriodCount);
    if (table == nullptr) return false;
    uint32_t passed = 0;
    while (passed < kPeriodCount && (table[2 * passed] | table[2 * passed + 1] << 8) > period) ++passed;
    // Nothing has been spent or stored yet, so the caller can start its own search from the
    // beginning.
    if (passed == kPeriodCount) return false;
    // Has to match the loop in mod_pattern, which spends two units on setup, five on an entry
    // passed and three on the one found. With 24 entries passed that is 2 + 120 + 3 = 125, and the
    // note is 36 + 24 = 60.
    c.spend(2 + 5ull * passed + 3);
    Emu{c}.stosb(static_cast<uint8_t>(36 + passed));
    return true;
}

// pe_translatemodpattern: AX = channel count; 64 rows of 4-byte cells.
void mod_pattern(Core& c) {
    Emu e{c};
    // Taken before the reads and calls below, which change AX.
    const uint16_t channels = c.ax;
    e.save_all();
    e.cs_put16(kClearRows, 63);
    e.cs_put16(kScratch, c.dx);
    e.call(kClearService);
    e.load_buffer_segment();
    e.step(); c.si = 0;
    for (uint16_t row = 0; row < 64; ++row) {
        // Row and channel are counted in host variables; CX mirrors the count but does not end the
        // loop.
        e.step(); c.bx = static_cast<uint16_t>(row * kRowBytes);
        e.step(); c.cx = channels;
        for (uint16_t ch = 0; ch < channels; ++ch) {
            const uint16_t cell = static_cast<uint16_t>(c.bx + ch * 5);
            e.step(); c.di = cell;
            const uint8_t b0 = e.lodsb();
            const uint8_t b1 = e.lodsb();
            const uint8_t b2 = e.lodsb();
            const uint8_t b3 = e.lodsb();
            e.step(); e.step();  // period = (b0 AND 0Fh) x 256 + b1
            const uint16_t period = static_cast<uint16_t>((b0 & 0x0F) << 8 | b1);
            e.step();  // cmp dx,28
            // A period below 28 means no note, and DI just steps over the note byte. The limit is
            // also what ends the search: the last table entry is 28, so any period let through
            // finds an entry.
            if (!e.jump(period < 28)) {
                // Search the table (1712 down to 28) for the first entry not above the period.
                if (!search_period_table(c, period)) {
                    e.step(); uint16_t at = kPeriods;
                    e.step(); uint16_t note = 36;
                    for (;;) {
                        const uint16_t entry = e.cs_word(at);
                        e.step();  // cmp [bx],dx
                        if (e.jump(entry <= period)) break;
                        e.step(); at = static_cast<uint16_t>(at + 2);
                        e.step(); ++note;
                    }
                    e.stosb(static_cast<uint8_t>(note));
                }
            } else {
                e.step(); c.di = static_cast<uint16_t>(c.di + 1);
            }
            e.step(); e.step(); e.step();  // instrument nibbles
            // The instrument number is split: high nibble from b0, low nibble from b2. b0 = 0x10
            // with b2 = 0x5C gives 0x15 = 21, and the C left over is the effect.
            e.stosb(static_cast<uint8_t>((b0 & 0xF0) | (b2 >> 4)));
            // Stepping over the byte puts DI at the command byte, where mod_command expects it. A
            // set-volume effect can then still fill in the volume behind DI.
            e.step(); c.di = static_cast<uint16_t>(c.di + 1);  // volume column stays empty
            e.step(); c.al = b2 & 0x0F;
            e.step(); c.ah = b3;
            e.call(kModCommand);
            e.step(); c.cx = static_cast<uint16_t>(c.cx - 1);
            e.step();  // loop
        }
    }
    e.store(kModStore);
    e.restore_all();
}

// pe_translatemtmpattern: 32 tracks of 64 rows x 3 bytes, one per channel.
void mtm_pattern(Core& c) {
    // The source holds one whole track after another, so the channel is the outer loop and BX runs
    // down that channel's column, one row length at a time. 32 x 64 x 3 = 6144 bytes are read.
    Emu e{c};
    e.save_all();
    e.cs_put16(kClearRows, 63);
    e.cs_put16(kScratch, c.dx);
    e.call(kClearService);
    e.load_buffer_segment();
    e.step(); c.si = 0;
    for (uint16_t ch = 0; ch < 32; ++ch) {
        e.step(); c.bx = static_cast<uint16_t>(ch * 5);
        for (uint16_t row = 0; row < 64; ++row) {
            e.step(); c.di = c.bx;
            const uint8_t b0 = e.lodsb();
            const uint8_t b1 = e.lodsb();
            const uint8_t b2 = e.lodsb();
            e.step(); e.step();  // note = b0 >> 2
            const uint8_t note = b0 >> 2;
            // Zero is an empty note and leaves the byte as it is. Otherwise 1..63 become 37..99.
            if (e.jump(note == 0)) {
                e.step(); c.di = static_cast<uint16_t>(c.di + 1);
            } else {
                e.step();
                e.stosb(static_cast<uint8_t>(note + 36));
            }
            e.step(); e.step(); e.step();
            // Six bits of instrument: the low two bits of b0, then the high nibble of b1. b0 =
            // 0x61 with b1 = 0x2C gives note 24, stored as 60, instrument 18 and effect C.
            e.stosb(static_cast<uint8_t>(((b0 & 3) << 4) | (b1 >> 4)));
            // Has to precede mod_command, whose set-volume effect overwrites this byte.
            e.stosb(255);
            e.step(); c.al = b1 & 0x0F;
            e.step(); c.ah = b2;
            e.call(kModCommand);
            e.step(); c.bx = static_cast<uint16_t>(c.bx + kRowBytes);
            e.step();  // loop
        }
    }
    e.store(kModStore);
    e.restore_all();
}

// pe_translate669pattern: AH = tempo, CL = break row; 8 channels of 3 bytes.
void pattern_669(Core& c) {
    Emu e{c};
    // Tempo and break row are copied first, because the reads and calls below change the
    // registers.
    const uint8_t tempo = c.ah;
    const uint8_t brk = c.cl;
    e.save_all();
    e.step(); c.bp = brk;
    // The cleared area covers at least 32 rows even when the break comes earlier.
    e.cs_put16(kClearRows, brk < 31 ? 31 : brk);
    e.cs_put16(kScratch, c.bp);
    e.call(kClearService);
    e.load_buffer_segment();
    e.step();  // cmp cl,31
    if (e.jump(brk < 31)) {
        e.step();  // row offset of the break
        // 43 = 8 x 5 + 3 is the effect column of the ninth channel, which the loop over eight
        // channels does not reach. The word 0x0003 is command C with parameter 0. For break row 15
        // the offset is 4800 + 43 = 4843.
        e.es_put16(static_cast<uint32_t>(brk) * kRowBytes + 43, 0x0003);
        e.cs_put16(kClearRows, 31);
    }
    // The tempo goes into the ninth channel of row 0, likewise outside the columns filled from the
    // source.
    e.es_put(43, cmd_A);
    e.es_put(44, tempo);
    // Remembered effects must not carry over from the pattern converted before.
    for (uint16_t ch = 0; ch < 8; ++ch) e.cs_put16(static_cast<uint16_t>(kRemembered669 + 2 * ch), 0);
    e.step(); c.si = 0;
    // The break row itself is included; rows after it are not read.
    for (uint32_t row = 0; row <= brk; ++row) {
        e.step(); c.bx = static_cast<uint16_t>(row * kRowBytes);
        for (uint16_t ch = 0; ch < 8; ++ch) {
            const uint16_t cell = static_cast<uint16_t>(c.bx + ch * 5);
            const uint16_t memory = static_cast<uint16_t>(kRemembered669 + 2 * ch);
            e.step(); c.di = cell;
            const uint8_t b0 = e.lodsb();
            const uint8_t b1 = e.lodsb();
            const uint8_t b2 = e.lodsb();
            e.step();  // cmp al,0FEh
            if (e.jump(b0 < 0xFE)) {
                e.step(); e.step();
                // b0 = 0x61 gives 24 + 36 = 60.
                e.es_put(cell, static_cast<uint8_t>((b0 >> 2) + 36));
                e.step(); e.step(); e.step();
                // The source counts instruments from 0, the cells from 1: b0 = 0x61 with b1 = 0x2C
                // gives 18 + 1 = 19.
                e.es_put(static_cast<uint16_t>(cell + 1), static_cast<uint8_t>((((b0 & 3) << 4) | (b1 >> 4)) + 1));
                e.step(); e.step();
                e.es_put(static_cast<uint16_t>(cell + 2), static_cast<uint8_t>((b1 & 0x0F) * 4));
                // A new note ends the remembered effect. This happens before the effect byte is
                // decoded, so 0xFF in the same cell yields an empty effect.
                e.cs_put16(memory, 0);
            } else if (!e.jump(b0 == 0xFF)) {
                e.step(); e.step();
                // b0 = 0xFE changes the volume alone; 0xFF changes neither note nor volume.
                e.es_put(static_cast<uint16_t>(cell + 2), static_cast<uint8_t>((b1 & 0x0F) * 4));
            }
            e.step();  // cmp dl,0FFh
            uint16_t word;
            if (e.jump(b2 == 0xFF)) {
                // 0xFF repeats the channel's remembered effect, so a slide continues row after row
                // until something clears it.
                word = e.cs_word(memory);
            } else {
                const uint8_t n = hi(b2), y = lo(b2);
                e.step(); e.step();  // split and dispatch
                switch (n) {
                // Command in the low byte, parameter in the high byte, which is the order the
                // 16-bit store puts them in the cell: y = 5 gives 0x0506.
                case 0: word = static_cast<uint16_t>(cmd_F | y << 8); e.cs_put16(memory, word); break;
                case 1: word = static_cast<uint16_t>(cmd_E | y << 8); e.cs_put16(memory, word); break;
                case 2: word = static_cast<uint16_t>(cmd_G | y << 8); e.cs_put16(memory, word); break;
                // Applies to this row alone, so the memory is cleared rather than set. The low
                // nibble is ignored. Case 5 is not repeated either.
                case 3: word = static_cast<uint16_t>(cmd_E | 0xF1 << 8); e.cs_put16(memory, 0); break;
                case 4:
                    word = static_cast<uint16_t>(cmd_H | (0x80 + y) << 8);
                    e.cs_put16(memory, word);
                    break;
                case 5: word = static_cast<uint16_t>(cmd_A | y << 8); e.cs_put16(memory, 0); break;
                // Codes 6 to 15 have no translation and act like 0xFF.
                default: word = e.cs_word(memory); break;
                }
            }
            e.es_put16(static_cast<uint16_t>(cell + 3), word);
        }
    }
    e.store(kS3mStore);
    e.restore_all();
}

// pe_translatexmpattern: AX = rows, CX = channels; packed or plain 5-byte cells.
void xm_pattern(Core& c) {
    Emu e{c};
    const uint16_t rows = c.ax;
    const uint16_t channels = c.cx;
    e.save_all();
    e.step(); c.dx = static_cast<uint16_t>(rows - 1);
    e.cs_put16(kXmLastRow, c.dx);
    e.step();  // cmp dx,31
    // Short patterns still have 32 rows cleared; the break written at the end cuts them to their
    // real length.
    e.cs_put16(kClearRows, c.dx < 31 ? 31 : c.dx);
    e.cs_put16(kXmChannels, channels);
    e.cs_put16(kScratch, c.dx);
    e.call(kClearService);
    e.load_buffer_segment();
    e.step(); c.si = 0;
    for (uint32_t row = 0; row < rows; ++row) {
        e.step(); c.bx = static_cast<uint16_t>(row * kRowBytes);
        for (uint16_t ch = 0; ch < channels; ++ch) {
            // Each field step below moves DI by exactly one, whether it stores or skips, so
            // xm_effect finds it at offset 3.
            e.step(); c.di = static_cast<uint16_t>(c.bx + ch * 5);
            // A packed cell may lack a volume byte, and xm_effect would then act on the volume of
            // the cell before.
            e.cs_put8(kXmVolumeHolder, 0);
            const uint8_t first = e.lodsb();
            e.step();  // test al,80h
            // With bit 7 set, bits 0 to 4 announce note, instrument, volume, effect type and
            // parameter. 0x83 is followed by a note and an instrument only.
            if (e.jump((first & 0x80) != 0)) {
                e.step(); c.dl = first;
                if (!e.jump((first & 0x01) == 0)) {
                    c.al = e.lodsb();
                    e.call(kXmNote);
                } else {
                    e.step(); c.di = static_cast<uint16_t>(c.di + 1);
                }
                if (!e.jump((first & 0x02) == 0)) {
                    c.al = e.lodsb();
                    e.call(kXmInstrument);
                } else {
                    e.step(); c.di = static_cast<uint16_t>(c.di + 1);
                }
                if (!e.jump((first & 0x04) == 0)) {
                    c.al = e.lodsb();
                    // The raw byte must be kept before xm_effect runs, since the cell receives
                    // just the converted value.
                    e.cs_put8(kXmVolumeHolder, c.al);
                    e.call(kXmVolume);
                } else {
                    e.step(); c.di = static_cast<uint16_t>(c.di + 1);
                }
                // Missing fields count as zero and the effect routine is called regardless: an
                // effect in the volume column can then still move into the empty effect column.
                uint8_t type = 0, param = 0;
                if (!e.jump((first & 0x08) == 0)) type = e.lodsb(); else e.step();
                if (!e.jump((first & 0x10) == 0)) param = e.lodsb(); else e.step();
                e.step(); c.al = type;
                e.step(); c.ah = param;
                e.call(kXmEffect);
            } else {
                // In a plain cell the first byte is itself the note. Zero skips xm_note, so the
                // buffer's byte stays instead of being set to 253.
                if (e.jump(first == 0)) {
                    e.step(); c.di = static_cast<uint16_t>(c.di + 1);
                } else {
                    e.step(); c.al = first;
                    e.call(kXmNote);
                }
                c.al = e.lodsb();
                e.call(kXmInstrument);
                c.al = e.lodsb();
                e.cs_put8(kXmVolumeHolder, c.al);
                e.call(kXmVolume);
                const uint8_t type = e.lodsb();
                const uint8_t param = e.lodsb();
                e.step(); c.al = type;
                e.step(); c.ah = param;
                e.call(kXmEffect);
            }
        }
    }
    e.cs_put16(kXmConsumed, c.si);
    const uint16_t last = e.cs_word(kXmLastRow);
    e.step();  // cmp ax,31
    // The buffer has at least 32 rows, so a shorter pattern needs a break on its last real row.
    if (e.jump(last < 31)) {
        // A pattern break where the last row first has a free effect column.
        e.step(); uint32_t at = static_cast<uint32_t>(last) * kRowBytes + 3;
        // Walks right, cell by cell, until command and parameter are both zero, so no converted
        // effect is overwritten. For last row 15 it looks at 4803, then 4808, and so on.
        for (;;) {
            e.step();  // cmp word es:[di],0
            if (e.jump(c.read(16, c.es, at) == 0)) break;
            e.step(); at += 5;
        }
        // As a word, cmd_C puts parameter 0 in the byte after the command.
        e.es_put16(at, cmd_C);
    }
    e.store(kS3mStore);
    // SI stays at the end of the data read, so the caller can see how far the pattern reached.
    e.restore_all(true);
}

// pe_translatemodpattern1 and pe_translates3mpointer8: hand the buffer to the host.
void store_routine(Core& c) { c.call_near(kStoreService); }

}  // namespace

void pattern_execute(Core& core, unsigned routine) {
    // Both store entries share one routine, and numbers above 0xB fall back to the 669 converter.
    switch (routine) {
    case 0x0: pattern_669(core); break;
    case 0x1: mod_pattern(core); break;
    case 0x2: store_routine(core); break;
    case 0x3: mtm_pattern(core); break;
    case 0x4: s3m_pattern(core); break;
    case 0x5: store_routine(core); break;
    case 0x6: xm_pattern(core); break;
    case 0x7: mod_command(core); break;
    case 0x8: xm_effect(core); break;
    case 0x9: xm_instrument(core); break;
    case 0xA: xm_note(core); break;
    case 0xB: xm_volume(core); break;
    default: pattern_669(core); break;
    }
}

void pattern_bind(Core& core, uint16_t segment) {
    // The count of 12 has to match cases 0x0 to 0xB in pattern_execute.
    bind_entries(core, segment, module::kEntryBase, 12, &pattern_execute, 0);
}

}  // namespace vl::song_import
