// The kernel machine and the mixing kernels: address spaces, budget, the
// worked values, frame order and ramp, and the bulk path against the
// step-by-step machine on random runs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "mixer_support.hpp"
#include "player/mix_kernel.hpp"

using namespace vl;
using namespace vl::audio;
using vl::test::kMusic;
using vl::test::Machine;

namespace {

// Returns the exception's text, or an empty string when f finishes. Comparing texts lets the tests
// check that two runs fail for the same reason, not merely that both fail.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Takes signed 16-bit lane i, 0 to 3, counted from the low end. In mmx[6] lanes 0 and 1 are one
// left and right volume pair, lanes 2 and 3 the other.
int16_t lane(uint64_t r, int i) { return static_cast<int16_t>(r >> (16 * i)); }

// A kernel machine on a player machine, with a direct sample window.
struct Rig {
    Machine m;
    Kernel k{m.core};
    SampleWindow w;
    std::vector<int16_t> data;
    std::vector<int64_t> wide;

    explicit Rig(uint32_t frames) {
        k.write(32, 3, 0, 0xFFFF);
        k.write(32, 3, 4, 0xFFFF);
        k.write(16, 3, 16, 1);
        k.mix_buffer.assign(2 * frames, 0);
        // Serves the kernels' reads from segment 2. It captures this Rig, so the Rig must not be
        // moved afterwards.
        k.reader = [this](uint32_t width, uint32_t offset) {
            uint32_t v = 0;
            const uint32_t bps = w.sixteen_bit ? 2 : 1;
            for (uint32_t i = 0; i < width / 8; ++i) {
                const uint32_t o = offset + i;
                // Sample index 0x4000 stands for the window position, which leaves room to walk
                // either way from the start. A 16-bit read at byte offset 0x8002 is index 0x4001,
                // the value after the position. The mapping reports an index it cannot serve as a
                // negative number.
                const int64_t g = w.map_direct(int64_t{w.position} + o / bps - 0x4000);
                if (g < 0) throw CoreError("Mixer sample window bounds");
                const uint16_t x = static_cast<uint16_t>(data[g]);
                // Puts the value together from its lowest byte up. A 16-bit sample gives its low
                // byte at even offsets and its high byte at odd ones; an 8-bit sample is the low
                // byte of its entry.
                v |= uint32_t{static_cast<uint8_t>(bps == 2 ? x >> (8 * (o % 2)) : x)} << (8 * i);
            }
            return v;
        };
    }
    void samples(std::vector<int16_t> d, bool sixteen = true) {
        // The data must be in its final place before the window takes its address. Tests that want
        // another position, loop or end set them after this call, which resets the end to the full
        // length.
        data = std::move(d);
        w.kind = SampleWindow::direct;
        w.data = data.data();
        w.count = static_cast<uint32_t>(data.size());
        w.sixteen_bit = sixteen;
        w.end = w.count;
        k.window = &w;
    }
    // Volume ramp routine on a voice record with the given targets and currents.
    void prepare(bool filtered, int16_t t_left, int16_t t_right, int16_t c_left, int16_t c_right,
                 uint16_t flags = 0x0001) {
        // Word 0 holds the flags, 12 and 14 the target volumes, 28 and 30 the current ones. The
        // filter values at 6, 60, 94, 110 and 126 are left as they are, so a test must write them
        // before calling prepare.
        m.w16(0, 0, flags);
        m.w16(0, 12, static_cast<uint16_t>(t_left));
        m.w16(0, 14, static_cast<uint16_t>(t_right));
        m.w16(0, 28, static_cast<uint16_t>(c_left));
        m.w16(0, 30, static_cast<uint16_t>(c_right));
        // DS:SI points at the voice record and ES at the variables. The routine leaves the targets
        // there and the volumes in mmx[6], where the kernel picks them up, so prepare has to run
        // before registers, which reuses these registers.
        k.cpu.ds = kMusic;
        k.cpu.si = 0x5000;
        k.cpu.es = 1;
        if (filtered) PreM32BitMFPanned(k);
        else PreM32BitMVPanned(k);
    }
    void registers(uint32_t n, uint32_t fraction, int32_t step, uint32_t frame = 0) {
        // Loads the run: EAX is the frame count, CX the starting fraction, and the 16.16 step is
        // split into DX and BP. A step of 0x18000 gives 1 and 0x8000; -0x9000 gives 0xFFFF and
        // 0x7000, a whole step of -1 plus a positive fraction.
        k.cpu.eax = n;
        k.cpu.ecx = fraction;
        k.cpu.edx = static_cast<uint32_t>(step) >> 16;
        k.cpu.ebp = static_cast<uint32_t>(step) & 0xFFFF;
        k.cpu.ds = 1;
        // The output follows 128 bytes of variables in segment 1, with 8 bytes for each stereo
        // frame, so frame 2 starts at 144.
        k.cpu.si = static_cast<uint16_t>(128 + 8 * frame);
        k.cpu.es = 2;
        k.cpu.edi = 0x4000;
    }
    int32_t left(uint32_t frame) const { return static_cast<int32_t>(k.mix_buffer[2 * frame]); }
    int32_t right(uint32_t frame) const { return static_cast<int32_t>(k.mix_buffer[2 * frame + 1]); }
};

}  // namespace

TEST(MixerKernelMachine, SpacesBoundsAndBudget) {
    Machine m;
    Kernel k(m.core);
    k.mix_buffer.assign(2, 0);
    for (unsigned i = 0; i < 128; ++i) {
        k.constants[i] = static_cast<uint8_t>(i);
        k.variables[i] = static_cast<uint8_t>(0x80 + i);
    }
    // The last whole 32-bit read: bytes 7C to 7F, lowest first. One byte further it would cross
    // the end at 128, which must fail rather than run on.
    EXPECT_EQ(k.read(32, 3, 124), 0x7F7E7D7Cu);
    EXPECT_EQ(error_of([&] { k.read(32, 3, 125); }), "Mixer constants bounds");
    EXPECT_EQ(error_of([&] { k.write(8, 3, 128, 0); }), "Mixer constants bounds");
    k.mix_buffer[0] = 0xAABBCCDD;
    EXPECT_EQ(k.read(32, 1, 126), 0xCCDDFFFEu);  // variables 126, 127, then word 0's low bytes
    // Two mix words fill offsets 128 to 135, so 136 is the first one outside, whatever the width.
    EXPECT_EQ(error_of([&] { k.read(32, 1, 136); }), "Mixer output bounds");
    EXPECT_EQ(error_of([&] { k.read(8, 1, 136); }), "Mixer output bounds");
    // Other segments reach the player's machine.
    k.write(16, kMusic, 0x100, 0xBEEF);
    EXPECT_EQ(m.core.read(16, kMusic, 0x100), 0xBEEFu);
    EXPECT_EQ(k.read(16, kMusic, 0x100), 0xBEEFu);
    // Segment 2 without a reader
    EXPECT_THROW(k.read(16, 2, 0), std::bad_function_call);

    // The low half goes to the lower address, so one 64-bit store fills left and right of a frame.
    k.write64(1, 128, 0x1122334455667788ull);
    EXPECT_EQ(k.mix_buffer[0], 0x55667788u);
    EXPECT_EQ(k.mix_buffer[1], 0x11223344u);
    EXPECT_EQ(k.read64(1, 128), 0x1122334455667788ull);

    // A budget of 3 pays for three ticks and the fourth throws. This is what stops a kernel that
    // would otherwise loop without end.
    k.budget = 3;
    k.tick();
    k.tick();
    k.tick();
    EXPECT_EQ(error_of([&] { k.tick(); }), "Mixer kernel budget exceeded");
    EXPECT_EQ(error_of([&] { k.pop(); }), "Mixer stack underflow");
    k.push(7);
    EXPECT_EQ(k.pop(), 7);
}

TEST(MixerKernelMachine, StoresFeedWideAccumulatorAndScope) {
    Machine m;
    Kernel k(m.core);
    std::vector<int64_t> wide(6000, 0);
    auto scope = std::make_unique<ScopeBuffer>();
    scope->frame.write_position = 2000;
    scope->block_frames = 3000;
    // The scope keeps the newest 2048 frames, so a block of 3000 starts feeding it at frame 952.
    scope->first_frame = 3000 - 2048;
    k.mix_buffer.assign(6000, 0);
    k.wide = &wide;
    k.scope = scope.get();
    k.scope_channel = 5;

    k.mix_buffer[0] = 7;
    k.write(32, 1, 128, 5);
    // The accumulator takes the difference between the new and the old word, 5 - 7 = -2, not the
    // stored value. That way it can follow a sum that no longer fits in 32 bits.
    EXPECT_EQ(wide[0], -2);
    k.mix_buffer[1] = 0x7FFFFFFF;
    // 0x80000000 - 0x7FFFFFFF is 1 when taken modulo 2^32; a signed reading of the two words would
    // give a huge negative step instead.
    k.write(32, 1, 132, 0x80000000u);
    EXPECT_EQ(wide[1], 1);  // the change is taken modulo 2^32
    // Narrow stores change the word only.
    k.write(16, 1, 136, 0x1234);
    EXPECT_EQ(k.mix_buffer[2], 0x1234u);
    EXPECT_EQ(wide[2], 0);

    // Frames 0..951 of a 3,000-frame block reach no scope slot, 952 does.
    k.write(32, 1, 128 + 8 * 951, 100);
    k.write(32, 1, 128 + 8 * 952 + 4, 300);
    int64_t total = 0;
    for (auto& ring : scope->accumulator[5])
        for (int64_t x : ring) total += x;
    EXPECT_EQ(total, 300);
    // The ring slot is (2000 + 952) mod 2048 = 904, and index 1 is the right side because the
    // store went to the second word of the frame.
    EXPECT_EQ(scope->accumulator[5][(2000 + 952) % 2048][1], 300);
    EXPECT_EQ(wide[2 * 951], 100);
    EXPECT_EQ(error_of([&] { k.write(32, 1, 128 + 4 * 6000, 1); }), "Mixer output bounds");
}

TEST(MixerKernels, VolumeRampRoutines) {
    {
        Rig r(4);
        r.prepare(false, 1000, 2000, 0, 0);
        // A target that is not below the current volume gets 63 added, 1000 to 1063, and both are
        // stored twice, once for each volume pair.
        EXPECT_EQ(r.k.read(16, 1, 0), 1063u);
        EXPECT_EQ(r.k.read(16, 1, 2), 2063u);
        EXPECT_EQ(r.k.read(16, 1, 4), 1063u);
        EXPECT_EQ(r.k.read(16, 1, 6), 2063u);
        // Lanes 0 and 1 hold the currents, here 0. Lanes 2 and 3 are one step ahead: 1063 >> 7 = 8
        // and 2063 >> 7 = 16.
        EXPECT_EQ(r.k.mmx[6], (uint64_t{16} << 48) | (uint64_t{8} << 32));
    }
    {
        // Downward: no +63, first step -8; flags do not double in the unfiltered routine.
        Rig r(4);
        r.prepare(false, 0, 500, 1000, 500, 0x8541);
        EXPECT_EQ(r.k.read(16, 1, 0), 0u);
        EXPECT_EQ(r.k.read(16, 1, 2), 563u);
        // The shift rounds down, so -1000 >> 7 is -8 and not -7.
        EXPECT_EQ(lane(r.k.mmx[6], 2), 1000 - 8);
        EXPECT_EQ(lane(r.k.mmx[6], 3), 500);  // 63 >> 7 = 0: the volume stays
    }
    {
        // Filtered: 0x8540 doubles the targets; a = 0 becomes 1; values zero-extended.
        Rig r(4);
        // These go in before prepare, because the routine copies them into the variables. Volumes
        // start at offset 24 in the filtered case, since the filter values take the first 24
        // bytes.
        r.m.w16(0, 94, 0);
        r.m.w16(0, 110, 0xC000);
        r.m.w16(0, 126, 0x1234);
        r.m.w16(0, 60, 0xFFFF);
        r.m.w16(0, 6, 0x8000);
        r.prepare(true, 1000, -10, 0, 0, 0x0041);
        // Bit 0x40 is enough to double: 1000 x 2 + 63 = 2063. The right target becomes -20 and
        // gets no 63, since it lies below the current 0.
        EXPECT_EQ(r.k.read(16, 1, 24), 2063u);
        EXPECT_EQ(static_cast<int16_t>(r.k.read(16, 1, 26)), -20);
        EXPECT_EQ(r.k.read(32, 1, 0), 1u);
        EXPECT_EQ(r.k.read(32, 1, 4), 1u);
        EXPECT_EQ(r.k.read(32, 1, 8), 0xC000u);
        EXPECT_EQ(r.k.read(32, 1, 12), 0x1234u);
        EXPECT_EQ(r.k.read(32, 1, 16), 0xFFFFu);
        EXPECT_EQ(r.k.read(32, 1, 20), 0x8000u);
        // The same set-up without a doubling bit gives 1000 + 63, so the doubling above came from
        // the flag.
        Rig plain(4);
        plain.prepare(true, 1000, -10, 0, 0, 0x0001);
        EXPECT_EQ(plain.k.read(16, 1, 24), 1063u);
    }
}

TEST(MixerKernels, WorkedRunAndValues) {
    // Runs the same numbers through both paths, so the worked values hold for each on its own and
    // not just for their agreement.
    for (bool bulk : {false, true}) {
        Rig r(3);
        r.samples(std::vector<int16_t>(8, 1000));
        r.k.step_by_step = !bulk;
        r.prepare(false, 1000, 2000, 0, 0);
        r.registers(3, 0, 0x10000);
        const uint64_t before = r.k.budget;
        M32Bit16MVPanned(r.k);
        EXPECT_EQ(r.left(0), 0);
        EXPECT_EQ(r.right(0), 0);
        // The sample 1000 becomes 1000 x 32767 >> 15 = 999. Frame 0 plays at volume 0; then the
        // ramp gives the pairs 8, 16 and 16, 31, so frame 1 is 999 x 8 and 999 x 16.
        EXPECT_EQ(r.left(1), 7992);
        EXPECT_EQ(r.right(1), 15984);
        EXPECT_EQ(r.left(2), 15984);
        EXPECT_EQ(r.right(2), 30969);
        // After the two-frame group the ramp shifts by 6: 8 + (1055 >> 6) = 24 for lane 0 and 16 +
        // (2047 >> 6) = 47 for lane 1.
        EXPECT_EQ(lane(r.k.mmx[6], 0), 24);
        EXPECT_EQ(lane(r.k.mmx[6], 1), 47);
        EXPECT_EQ(lane(r.k.mmx[6], 2), 32);
        EXPECT_EQ(lane(r.k.mmx[6], 3), 62);
        // The bulk path has to charge the budget exactly what the single steps would have cost.
        EXPECT_EQ(before - r.k.budget, kernel_run_steps(false, true, 3));
        EXPECT_TRUE(r.k.stack.empty());
    }
    // Interpolated values through a constant unit volume: x itself.
    struct Case {
        bool eight;
        int16_t s0, s1;
        uint32_t fraction;
        int32_t x;
    } cases[] = {
        {false, 1000, 2000, 0x8000, 1499}, {false, 1000, 0, 0, 999},      {false, -1000, 0, 0, -1000},
        {true, 100, -100, 0x4000, 12913},  {false, 1000, 2000, 0xFFFF, 1999}, {true, 127, 0, 0, 32638},
        {true, -128, 0, 0, -32640},        {true, -1, 0, 0, -1},          {true, 1, 0, 0, 256},
    };
    // The value is (s0 x (32767 - f) + s1 x f) >> 15 with f half the fraction; 1000 and 2000 at
    // 0x8000 give 1499. An 8-bit sample is first doubled into both bytes, so 1 becomes 257 and
    // comes out as 256, and 127 becomes 32639 and comes out as 32638.
    for (const Case& c : cases) {
        for (bool bulk : {false, true}) {
            Rig r(1);
            r.samples({c.s0, c.s1, 0, 0}, !c.eight);
            r.k.step_by_step = !bulk;
            // Volume 1 stays put: its target is 64, and the distance 63 >> 7 is 0. The output is
            // then the interpolated value itself.
            r.prepare(false, 1, 1, 1, 1);
            r.registers(1, c.fraction, 0x10000);
            (c.eight ? M32Bit8MVPanned : M32Bit16MVPanned)(r.k);
            EXPECT_EQ(r.left(0), c.x) << c.s0 << " " << c.s1 << " " << c.fraction << " bulk " << bulk;
        }
    }
}

TEST(MixerKernels, FrameOrderAndRampShifts) {
    // Distinct lanes show which volume pair each frame takes.
    struct Case {
        bool filtered;
        uint32_t n;
        std::vector<int> lanes;  // lane pair index (0 = V0,V1; 2 = V2,V3) per frame, with the ramp replayed
        std::vector<int> shifts;
    } cases[] = {
        {false, 1, {0}, {7}},
        {false, 2, {0, 2}, {6}},
        {true, 2, {2, 0}, {6}},
        {false, 7, {0, 0, 2, 0, 2, 0, 2}, {7, 6, 6, 6}},
        {true, 7, {0, 2, 0, 2, 0, 2, 0}, {7, 6, 6, 6}},
        {false, 6, {0, 2, 0, 2, 0, 2}, {6, 6, 6}},
    };
    for (const Case& c : cases) {
        for (bool bulk : {false, true}) {
            Rig r(c.n);
            r.samples(std::vector<int16_t>(c.n + 2, 16384));
            // The lanes and shifts in the table are replayed by hand below, against both paths. An
            // odd count plays its first frame alone and shifts by 7; after it each pair of frames
            // shifts by 6.
            r.k.step_by_step = !bulk;
            r.m.w16(0, 94, 0x4000);  // pass-through filter
            r.m.w16(0, 110, 0);
            r.m.w16(0, 126, 0);
            r.prepare(c.filtered, 3000, -2000, 100, 700);
            int16_t v[4], t[4];
            for (int i = 0; i < 4; ++i) {
                // Copies the start state before the kernel changes it: four volumes from mmx[6],
                // four targets from the variables.
                v[i] = lane(r.k.mmx[6], i);
                t[i] = static_cast<int16_t>(r.k.read(16, 1, (c.filtered ? 24 : 0) + 2 * i));
            }
            r.registers(c.n, 0, 0x10000);
            (c.filtered ? M32Bit16MFPanned : M32Bit16MVPanned)(r.k);
            // A sample of 16384 gives 16384 x 32767 >> 15 = 16383. The filtered kernel shifts by
            // one more bit, which gives 8191.
            const int32_t x = c.filtered ? 8191 : 16383;  // s >> 16 passed unchanged vs s >> 15
            uint32_t frame = 0;
            size_t shift = 0;
            auto ramp = [&] {
                // The casts keep difference and sum in 16 bits, as in the lanes themselves, so a
                // wrapped value wraps here too.
                for (int i = 0; i < 4; ++i)
                    v[i] = static_cast<int16_t>(v[i] + (static_cast<int16_t>(t[i] - v[i]) >> c.shifts[shift]));
                ++shift;
            };
            if (c.n & 1) {
                EXPECT_EQ(r.left(0), x * v[0]);
                EXPECT_EQ(r.right(0), x * v[1]);
                ramp();
                frame = 1;
            }
            for (; frame < c.n; frame += 2) {
                // Unfiltered pairs play V0,V1 first and then V2,V3; filtered pairs play them the
                // other way round. The single leading frame uses V0,V1 in both.
                const int a = c.lanes[frame], b = c.lanes[frame + 1];
                EXPECT_EQ(r.left(frame), x * v[a]) << "n " << c.n << " frame " << frame;
                EXPECT_EQ(r.right(frame), x * v[a + 1]);
                EXPECT_EQ(r.left(frame + 1), x * v[b]);
                EXPECT_EQ(r.right(frame + 1), x * v[b + 1]);
                ramp();
            }
            // A leftover shift would mean that the table describes more groups than the run has.
            EXPECT_EQ(shift, c.shifts.size());
            for (int i = 0; i < 4; ++i) EXPECT_EQ(lane(r.k.mmx[6], i), v[i]);
        }
    }
}

TEST(MixerKernels, ZeroFramesAndStepping) {
    for (bool filtered : {false, true}) {
        Rig r(4);
        r.samples({1, 2, 3, 4, 5, 6});
        r.prepare(filtered, 1000, 1000, 0, 0);
        const uint64_t mm6 = r.k.mmx[6];
        // A run of no frames must leave both the volumes and the mix as they were, even though the
        // ramp has a distance to go.
        r.registers(0, 0, 0x10000);
        (filtered ? M32Bit16MFPanned : M32Bit16MVPanned)(r.k);
        EXPECT_EQ(r.k.mmx[6], mm6);
        EXPECT_EQ(r.k.mix_buffer, std::vector<uint32_t>(8, 0));
    }
    // DX = -1 walks backwards; DX:BP = 0:8000 takes each pair twice.
    std::vector<int16_t> ramp_values;
    for (int i = 0; i < 64; ++i) ramp_values.push_back(static_cast<int16_t>(i * 256));
    for (bool bulk : {false, true}) {
        Rig r(6);
        r.samples(ramp_values);
        // Starts at sample 40 so that the walk down to 35 stays inside the data.
        r.w.position = 40;
        r.k.step_by_step = !bulk;
        r.prepare(false, 1, 1, 1, 1);
        r.registers(6, 0, -0x10000);
        M32Bit16MVPanned(r.k);
        for (uint32_t f = 0; f < 6; ++f) EXPECT_EQ(r.left(f), ((40 - int(f)) * 256 * 32767) >> 15);
        // DI has moved by -1 for each frame, so a following run can carry on from there.
        EXPECT_EQ(r.k.cpu.di, 0x4000 - 6);

        Rig h(4);
        h.samples(ramp_values);
        h.k.step_by_step = !bulk;
        h.prepare(false, 1, 1, 1, 1);
        h.registers(4, 0, 0x8000);
        M32Bit16MVPanned(h.k);
        EXPECT_EQ(h.left(0), 0);
        EXPECT_EQ(h.left(1), (256 * 16384) >> 15);  // halfway between 0 and 256
        EXPECT_EQ(h.left(2), (256 * 32767) >> 15);
        // The fourth frame lies at 1.5, between 256 and 512, with weights 16383 and 16384.
        EXPECT_EQ(h.left(3), (256 * 16383 + 512 * 16384) >> 15);
    }
}

TEST(MixerKernels, FilterPassThroughAndSaturation) {
    for (bool bulk : {false, true}) {
        // a = 0x4000, b = c = 0: y = u
        Rig r(3);
        r.samples({20000, -20000, 5000, 0, 0});
        r.k.step_by_step = !bulk;
        r.m.w16(0, 94, 0x4000);
        r.m.w16(0, 110, 0);
        r.m.w16(0, 126, 0);
        r.prepare(true, 1, 1, 1, 1);
        // With a = 0x4000 the filter has a gain of exactly one, so what remains is the input's own
        // halving: 20000 becomes 9999.
        r.registers(3, 0, 0x10000);
        M32Bit16MFPanned(r.k);
        EXPECT_EQ(r.left(0), (20000 * 32767) >> 16);
        EXPECT_EQ(r.left(1), (-20000 * 32767) >> 16);
        EXPECT_EQ(r.left(2), (5000 * 32767) >> 16);
        // Offset 16 holds the latest output and 20 the one before it, so after three frames they
        // are those of samples 5000 and -20000.
        EXPECT_EQ(static_cast<int16_t>(r.k.read(16, 1, 16)), (5000 * 32767) >> 16);
        EXPECT_EQ(static_cast<int16_t>(r.k.read(16, 1, 20)), (-20000 * 32767) >> 16);

        // Large a and b with history near full scale: y saturates and stays saturated.
        for (int sign : {1, -1}) {
            Rig s(2);
            s.samples({static_cast<int16_t>(sign * 30000), static_cast<int16_t>(sign * 30000), 0});
            s.k.step_by_step = !bulk;
            s.m.w16(0, 94, 0x7000);
            s.m.w16(0, 110, 0x7000);
            s.m.w16(0, 126, 0);
            // The input is about 15000 and a is 1.75, so a alone gives about 26000, which still
            // fits. Adding 1.75 times the history of 32000 passes full scale, and the second frame
            // starts from a full-scale history.
            s.m.w16(0, 60, static_cast<uint16_t>(sign * 32000));
            s.prepare(true, 1, 1, 1, 1);
            s.registers(2, 0, 0x10000);
            M32Bit16MFPanned(s.k);
            const int32_t full = sign > 0 ? 32767 : -32768;
            EXPECT_EQ(s.left(0), full);
            EXPECT_EQ(s.left(1), full);
            EXPECT_EQ(static_cast<int16_t>(s.k.read(16, 1, 16)), full);
            EXPECT_EQ(static_cast<int16_t>(s.k.read(16, 1, 20)), full);
        }
    }
}

TEST(MixerKernels, StepCountsWithinTheirBounds) {
    for (bool filtered : {false, true}) {
        for (bool sixteen : {false, true}) {
            for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 100u, 1001u, 4000u}) {
                // One spare frame, so that a count of 0 still has a buffer. The data is longer
                // than the run as well, because the last frame reads the sample after it for
                // interpolation.
                Rig r(n + 1);
                std::vector<int16_t> d(n + 8, 3);
                r.samples(d, sixteen);
                r.k.step_by_step = true;
                r.prepare(filtered, 10, 10, 0, 0);
                r.registers(n, 0, 0x10000);
                const uint64_t before = r.k.budget;
                auto kernel = filtered ? (sixteen ? M32Bit16MFPanned : M32Bit8MFPanned)
                                       : (sixteen ? M32Bit16MVPanned : M32Bit8MVPanned);
                kernel(r.k);
                const uint64_t used = before - r.k.budget;
                // Holds for empty, odd, even and long runs, in single steps. The bulk path relies
                // on the same count to charge its runs.
                EXPECT_EQ(used, kernel_run_steps(filtered, sixteen, n)) << filtered << sixteen << " n " << n;
                EXPECT_LE(used, 40ull * n + 100);
                EXPECT_TRUE(r.k.stack.empty());
            }
        }
    }
}

namespace {

// Everything the two paths must agree on, compared field by field. The error text is part of it,
// so failing with another message counts as a difference.
struct RunResult {
    std::string error;
    std::vector<uint32_t> mix;
    std::vector<int64_t> wide;
    std::vector<int64_t> scope;
    uint64_t budget = 0, mm6 = 0;
    uint32_t y1 = 0, y2 = 0, cx = 0, di = 0, si = 0;
    size_t stack = 0;
    bool operator==(const RunResult&) const = default;
};

}  // namespace

TEST(MixerKernels, BulkRunsMatchStepByStep) {
    // A fixed seed makes the runs repeatable, so the iteration number in a failure message is
    // enough to find the case again. Both ends of pick are included.
    std::mt19937 rng(12345);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    auto scope_a = std::make_unique<ScopeBuffer>();
    auto scope_b = std::make_unique<ScopeBuffer>();
    int bulk_failures = 0;
    for (int iter = 0; iter < 2000; ++iter) {
        const bool filtered = pick(0, 1);
        const bool sixteen = pick(0, 1);
        const uint32_t frames = pick(1, 600);
        // A quarter of the runs use 0 to 8 frames, to stress the odd and short groups. That can
        // exceed the buffer: 8 frames into a buffer of 3 start at 0 and run over its end, which
        // both paths must report alike.
        const uint32_t n = pick(0, 3) == 0 ? pick(0, 8) : pick(0, frames);
        const uint32_t start = pick(0, frames - std::min(n, frames));
        const uint32_t length = pick(4, 3000);
        std::vector<int16_t> data(length);
        // Eight-bit data stays within -128 to 127, since the reader passes on just the low byte.
        for (auto& x : data) x = static_cast<int16_t>(sixteen ? pick(0, 65535) : static_cast<int>(pick(0, 255)) - 128);
        const uint8_t kind = std::array<uint8_t, 3>{0, 8, 24}[pick(0, 2)];
        const uint32_t begin = pick(0, length - 2);
        const uint32_t end = pick(begin + 1, length);
        // The position is drawn from the whole sample, so it can lie before, inside or behind the
        // loop.
        const uint32_t position = pick(0, length - 1);
        int32_t step;
        switch (pick(0, 3)) {
        case 0: step = static_cast<int32_t>(pick(0x100, 0x30000)); break;
        case 1: step = -static_cast<int32_t>(pick(0x100, 0x30000)); break;
        case 2: step = 0x10000; break;
        // Covers steps from -8 up to just under 8 samples a frame, including 0 and those below
        // 0x100 that the other cases leave out.
        default: step = static_cast<int32_t>(pick(0, 0xFFFFF)) - 0x80000; break;
        }
        const uint32_t fraction = pick(0, 65535);
        const int16_t tl = static_cast<int16_t>(pick(0, 65535)), tr = static_cast<int16_t>(pick(0, 65535));
        // Currents equal to the targets leave volumes that no longer move.
        const bool steady = pick(0, 3) == 0;
        const int16_t cl = steady ? tl : static_cast<int16_t>(pick(0, 65535));
        const int16_t cr = steady ? tr : static_cast<int16_t>(pick(0, 65535));
        const uint16_t coef[5] = {static_cast<uint16_t>(pick(0, 65535)), static_cast<uint16_t>(pick(0, 65535)),
                                  static_cast<uint16_t>(pick(0, 65535)), static_cast<uint16_t>(pick(0, 65535)),
                                  static_cast<uint16_t>(pick(0, 65535))};
        const bool with_wide = pick(0, 1), with_scope = pick(0, 3) == 0;
        // The mixer's arrangement: mix words that are the low halves of the
        // wide accumulators, brought up to date from them after the run.
        const bool follow = with_wide && pick(0, 1);
        // One run in five gets at most 40n + 60, which may run out part way. The other budget is
        // far above the 24100 that the longest run of 600 frames can need.
        const uint64_t budget = pick(0, 4) == 0 ? pick(0, 40 * n + 60) : 1'000'000;
        const uint32_t write_position = pick(0, 2047);
        const uint16_t flags = pick(0, 1) ? 0x0001 : 0x8541;

        auto run = [&](bool bulk, ScopeBuffer* scope) {
            Rig r(frames);
            r.samples(data, sixteen);
            // Set after samples(), which would put the end back to the full length.
            r.w.position = position;
            r.w.begin = begin;
            r.w.end = end;
            r.w.loop_kind = kind;
            r.k.step_by_step = !bulk;
            r.m.w16(0, 94, coef[0]);
            r.m.w16(0, 110, coef[1]);
            r.m.w16(0, 126, coef[2]);
            r.m.w16(0, 60, coef[3]);
            r.m.w16(0, 6, coef[4]);
            r.prepare(filtered, tl, tr, cl, cr, flags);
            // Starts from a filled buffer, so a path that overwrites the mix instead of adding to
            // it, or touches a frame outside the run, is caught.
            for (uint32_t i = 0; i < r.k.mix_buffer.size(); ++i) r.k.mix_buffer[i] = i * 0x9E3779B9u;
            if (with_wide) {
                r.wide.assign(2 * frames, 0);
                r.k.wide = &r.wide;
                if (follow) {
                    for (uint32_t i = 0; i < r.wide.size(); ++i) {
                        // Starts above 32 bits, so a path that carried the sum on from the low
                        // half alone would lose the upper bits.
                        r.wide[i] = static_cast<int64_t>(i * 0x9E3779B97F4A7C15ull) >> 24;
                        r.k.mix_buffer[i] = static_cast<uint32_t>(r.wide[i]);
                    }
                    r.k.mix_follows_wide = true;
                }
            }
            if (with_scope) {
                // The scope buffers are shared by all iterations; without clearing, the sums of
                // earlier runs would stay in them.
                std::memset(scope->accumulator, 0, sizeof scope->accumulator);
                scope->frame.write_position = write_position;
                scope->block_frames = frames;
                scope->first_frame = 0;
                r.k.scope = scope;
                r.k.scope_channel = 9;
            }
            r.registers(n, fraction, step, start);
            // Set after prepare, which spends budget of its own, so the chosen amount is there for
            // the kernel alone.
            r.k.budget = budget;
            RunResult out;
            auto kernel = filtered ? (sixteen ? M32Bit16MFPanned : M32Bit8MFPanned)
                                   : (sixteen ? M32Bit16MVPanned : M32Bit8MVPanned);
            out.error = error_of([&] { kernel(r.k); });
            // Must come before the copy below: while the words follow the wide sums they may be
            // out of date until this call. It runs after a failed kernel too, so partial results
            // are compared.
            r.k.sync_mix();
            out.mix = r.k.mix_buffer;
            out.wide = r.wide;
            if (with_scope) out.scope.assign(&scope->accumulator[9][0][0], &scope->accumulator[9][0][0] + 4096);
            out.budget = r.k.budget;
            out.mm6 = r.k.mmx[6];
            out.stack = r.k.stack.size();
            // After an error these registers stay at 0 in both results and are left out of the
            // comparison, while mix, budget, volumes and stack still count.
            if (out.error.empty()) {
                out.cx = r.k.cpu.cx;
                out.di = r.k.cpu.di;
                out.si = r.k.cpu.si;
                if (filtered) {
                    out.y1 = r.k.read(32, 1, 16);
                    out.y2 = r.k.read(32, 1, 20);
                }
            }
            return out;
        };
        const RunResult ref = run(false, scope_a.get());
        const RunResult fast = run(true, scope_b.get());
        if (!ref.error.empty()) ++bulk_failures;
        ASSERT_TRUE(ref == fast) << "iteration " << iter << " filtered " << filtered << " sixteen " << sixteen
                                 << " n " << n << " step " << step << " errors '" << ref.error << "' / '"
                                 << fast.error << "'";
    }
    // The random runs include budget and window failures.
    EXPECT_GT(bulk_failures, 50);
}

TEST(MixerKernels, BulkRunsAtTheSampleEndMatchStepByStep) {
    // Runs that read the sample's very last value (forward: with their last
    // frame, backward: with their first) take the whole-sample window, whose
    // reads must stop there; every length of a run's last group of frames,
    // settled and ramping volumes, either way, with steps up to the largest
    // whose frames share loads and past it.
    for (bool sixteen : {false, true}) {
        for (int32_t step : {0x10000, 0x6000, 0x13333, 0x13334, 0x28000, 0, -0x10000, -0x9000, -0x13333, -0x13334,
                             -0x28000}) {
            for (uint32_t n : {1u, 2u, 3u, 5u, 8u, 9u, 10u, 11u, 12u, 14u, 15u, 17u, 31u, 64u, 126u}) {
                for (bool settled : {false, true}) {
                    // The longest walk is 2.5 samples a frame, so 3 values for each frame plus a
                    // margin keep either direction inside the data.
                    const uint32_t length = 3 * n + 24;
                    std::vector<int16_t> data(length);
                    for (uint32_t i = 0; i < length; ++i)
                        data[i] = static_cast<int16_t>(sixteen ? (i * 7919 + 1234) * 13 : (i * 37) % 256 - 128);
                    const uint32_t fraction = 0x4321;
                    // The whole samples between the first and last frame. Step 0x10000 with n = 5
                    // travels 4; with 39 values the start is 39 - 2 - 4 = 33, so the last frame
                    // reads 37 and 38, the very last value. Backward runs start at length - 2 and
                    // read it at once.
                    const int64_t travel = (int64_t{fraction} + int64_t{step} * (n - 1)) >> 16;
                    const uint32_t position = static_cast<uint32_t>(length - 2 - (step >= 0 ? travel : 0));
                    auto run = [&](bool bulk) {
                        // The run starts at frame 1 of n + 3, which leaves one frame before it and
                        // two behind it to show stray writes.
                        Rig r(n + 3);
                        r.samples(data, sixteen);
                        r.w.position = position;
                        r.k.step_by_step = !bulk;
                        r.prepare(false, 3000, -2500, settled ? 3000 : -700, settled ? -2500 : 900);
                        for (uint32_t i = 0; i < r.k.mix_buffer.size(); ++i) r.k.mix_buffer[i] = i * 0x9E3779B9u;
                        r.registers(n, fraction, step, 1);
                        RunResult out;
                        out.error = error_of([&] { (sixteen ? M32Bit16MVPanned : M32Bit8MVPanned)(r.k); });
                        out.mix = r.k.mix_buffer;
                        out.budget = r.k.budget;
                        out.mm6 = r.k.mmx[6];
                        out.cx = r.k.cpu.cx;
                        out.di = r.k.cpu.di;
                        out.si = r.k.cpu.si;
                        return out;
                    };
                    const RunResult ref = run(false);
                    // Both runs failing alike would satisfy the next check, so the reference must
                    // first finish without an error.
                    ASSERT_EQ(ref.error, "") << "step " << step << " n " << n;
                    ASSERT_TRUE(ref == run(true)) << "sixteen " << sixteen << " step " << step << " n " << n
                                                  << " settled " << settled;
                }
            }
        }
    }
}

TEST(MixerKernels, RampRoutinesStraightMatchStepByStep) {
    // Random voice records and registers: every register, flag, variable,
    // constant, the lane register and the budget as the machine leaves them,
    // including budgets that run out inside the routine.
    std::mt19937 rng(777);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    int budget_failures = 0;
    for (int iter = 0; iter < 800; ++iter) {
        const bool filtered = pick(0, 1);
        std::vector<uint16_t> record(64);
        // A quarter of the words are 0, 1 or 2, which brings up special cases such as a filter
        // value of 0 that random words would seldom hit.
        for (auto& x : record) x = static_cast<uint16_t>(pick(0, 3) == 0 ? pick(0, 2) : pick(0, 65535));
        Cpu start;
        // Random upper halves show whether both paths leave the same bits in the parts that 16-bit
        // work does not touch.
        start.eax = pick(0, 0xFFFFFFFF);
        start.ebx = pick(0, 0xFFFFFFFF);
        start.ecx = pick(0, 0xFFFFFFFF);
        start.edx = pick(0, 0xFFFFFFFF);
        start.flags = static_cast<uint16_t>(0x0202 | (pick(0, 1) ? Cpu::ZF | Cpu::CF : Cpu::SF));
        // A third of the runs get 0 to 50 steps, so some of them stop in the middle of the
        // routine.
        const uint64_t budget = pick(0, 2) == 0 ? pick(0, 50) : Kernel::kVoiceBudget;
        struct Result {
            std::string error;
            uint32_t eax, ebx, ecx, edx, es, flags;
            uint64_t mm6, budget;
            std::vector<uint8_t> variables, constants;
            bool operator==(const Result&) const = default;
        };
        auto run = [&](bool straight) {
            Rig r(4);
            for (uint32_t o = 0; o < 64; ++o) r.m.w16(0, 2 * o, record[o]);
            // Assigns just the register part of the kernel's CPU. DS and SI come after it, as this
            // line would overwrite them.
            static_cast<Cpu&>(r.k.cpu) = start;
            r.k.cpu.ds = kMusic;
            r.k.cpu.si = 0x5000;
            r.k.step_by_step = !straight;
            r.k.budget = budget;
            Result out;
            out.error = error_of([&] { (filtered ? PreM32BitMFPanned : PreM32BitMVPanned)(r.k); });
            const Cpu& c = r.k.cpu;
            out.eax = c.eax, out.ebx = c.ebx, out.ecx = c.ecx, out.edx = c.edx, out.es = c.es, out.flags = c.flags;
            out.mm6 = r.k.mmx[6];
            out.budget = r.k.budget;
            // Taken after a failure as well: a routine that runs out of budget must have written
            // exactly what the single steps had written by then.
            out.variables.assign(r.k.variables, r.k.variables + 128);
            out.constants.assign(r.k.constants, r.k.constants + 128);
            return out;
        };
        const Result ref = run(false);
        if (!ref.error.empty()) ++budget_failures;
        ASSERT_TRUE(ref == run(true)) << "iteration " << iter << " filtered " << filtered << " error '" << ref.error
                                      << "'";
    }
    // Makes sure that enough runs stopped early for the comparison of half-finished states to mean
    // something.
    EXPECT_GT(budget_failures, 50);
}
