/*
 * Parses a line-oriented text fixture into one record per module and checks a loaded song against
 * such a record. read_expected fills a single working record from keyword lines and copies it to
 * the result at each "end" line. compare then takes the song apart field by field; hex and digest
 * turn its bytes into the text form the fixture holds, so those parts are compared as strings. Its
 * fatal assertions on counts guard the indexing that follows them, and they leave compare itself,
 * not the calling test.
 */
#pragma once
// Reader of the expectations that the fixture scripts import_expected.py and
// import_mtm669.py write, and the comparison of an imported song with them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "song/vl_song.hpp"

namespace vl::test::import {

// length is checked against the sample header, frames against the number of decoded values. A
// negative loop_begin stands for a sample without a loop.
struct ExpectedSample {
    std::string name;
    long length = 0, loop_begin = -1, loop_end = -1, volume = 0, c5 = 0, sixteen = 0, frames = 0;
    long long sum = 0;
    std::vector<long> head;
};

// digest covers the whole pattern, while cells lists single cells, so that a mismatch there can be
// reported with its row and channel.
struct ExpectedPattern {
    unsigned rows = 0;
    std::string digest;
    std::vector<std::array<long, 7>> cells;  // row, channel, five cell bytes
};

// A non-empty error means that loading must fail with that text, and nothing else is compared.
// settings holds six global values followed by 64 channel pans.
struct ExpectedModule {
    std::string file, error, title;
    std::optional<std::string> message;  // hex; checked when given
    std::vector<long> orders, settings;
    long instruments = 0;
    std::vector<ExpectedPattern> patterns;
    std::vector<ExpectedSample> samples;
};

// A path that cannot be opened gives an empty list, not an error, so the caller has to check the
// size. Lines with an unknown keyword are skipped.
inline std::vector<ExpectedModule> read_expected(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<ExpectedModule> out;
    std::string line;
    ExpectedModule m;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "file") {
            // Starts from a fresh record, since the vectors and the optional message would
            // otherwise carry over from the module before.
            m = ExpectedModule();
            s >> m.file;
        } else if (key == "error") {
            // Error texts contain blanks, so the rest of the line is taken; >> would stop after
            // the first word.
            std::getline(s >> std::ws, m.error);
        } else if (key == "title") {
            s >> m.title;
            // An empty title needs a placeholder, because >> cannot read an empty word.
            if (m.title == "-") m.title.clear();
        } else if (key == "message") {
            std::string text;
            s >> text;
            m.message = text == "-" ? std::string() : text;
        } else if (key == "orders") {
            long n, v;
            // The count is read just to step over it; the loop takes values until the line ends.
            s >> n;
            while (s >> v) m.orders.push_back(v);
        } else if (key == "settings") {
            long v;
            while (s >> v) m.settings.push_back(v);
        } else if (key == "instruments") {
            s >> m.instruments;
        } else if (key == "pattern") {
            ExpectedPattern p;
            long n;
            s >> p.rows >> p.digest >> n;
            for (long i = 0; i < n; ++i) {
                std::array<long, 7> c{};
                for (long& v : c) s >> v;
                p.cells.push_back(c);
            }
            m.patterns.push_back(p);
        } else if (key == "sample") {
            ExpectedSample e;
            long n;
            s >> e.name >> e.length >> e.loop_begin >> e.loop_end >> e.volume >> e.c5 >> e.sixteen >> e.frames >>
                e.sum >> n;
            for (long i = 0; i < n; ++i) {
                long v;
                s >> v;
                e.head.push_back(v);
            }
            m.samples.push_back(e);
        } else if (key == "end") {
            // A record becomes part of the result here, so a block without its "end" line is lost.
            out.push_back(m);
        }
    }
    return out;
}

// Two lower-case digits per byte, so 0x0A gives "0a"; n = 0 gives an empty string.
inline std::string hex(const uint8_t* p, std::size_t n) {
    std::string s;
    char buf[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        s += buf;
    }
    return s;
}

// 64-bit FNV-1a over the cell bytes in stored order, printed as 16 digits with leading zeros. The
// fixture script has to use the same byte order and the same padding.
inline std::string digest(const vl::VlPattern& p) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const auto& cell : p.cells)
        for (uint8_t b : cell) h = (h ^ b) * 0x100000001b3ull;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// Little-endian read: bytes 10 27 00 00 (hex) give 10000. at + 3 must stay below 80.
inline uint32_t expected_u32(const std::array<uint8_t, 80>& h, std::size_t at) {
    return uint32_t{h[at]} | uint32_t{h[at + 1]} << 8 | uint32_t{h[at + 2]} << 16 | uint32_t{h[at + 3]} << 24;
}

inline void compare(const ExpectedModule& e, const vl::VlSong& song) {
    EXPECT_EQ(hex(reinterpret_cast<const uint8_t*>(song.title.data()), song.title.size()), e.title);
    EXPECT_EQ(std::vector<long>(song.orders.begin(), song.orders.end()), e.orders);

    // Fatal, because settings is indexed up to 69 below.
    ASSERT_EQ(e.settings.size(), 6u + 64u);
    // Every importer starts from the same settings: a highlight every 4 rows and a second every 16.
    EXPECT_EQ(song.header[30], 4) << "row highlight";
    EXPECT_EQ(song.header[31], 16) << "second row highlight";
    EXPECT_EQ(song.header[44] & 0x7F, e.settings[0]) << "flags";
    EXPECT_EQ(song.header[48], e.settings[1]) << "global volume";
    EXPECT_EQ(song.header[49], e.settings[2]) << "mix volume";
    EXPECT_EQ(song.header[50], e.settings[3]) << "speed";
    EXPECT_EQ(song.header[51], e.settings[4]) << "tempo";
    EXPECT_EQ(song.header[52], e.settings[5]) << "separation";
    for (int c = 0; c < 64; ++c) {
        EXPECT_EQ(song.header[64 + c], e.settings[6 + c]) << "pan of channel " << c;
        EXPECT_EQ(song.header[128 + c], 64) << "volume of channel " << c;
    }
    EXPECT_EQ(static_cast<long>(song.instruments.size()), e.instruments);
    if (e.message) {
        EXPECT_EQ(hex(reinterpret_cast<const uint8_t*>(song.message.data()), song.message.size()), *e.message);
    } else {
        EXPECT_TRUE(song.message.empty());
    }
    EXPECT_TRUE(song.history.empty());
    for (uint8_t b : song.midi) ASSERT_EQ(b, 0) << "an imported song keeps an empty MIDI configuration";

    ASSERT_EQ(song.patterns.size(), e.patterns.size());
    for (std::size_t p = 0; p < e.patterns.size(); ++p) {
        const auto& got = song.patterns[p];
        const auto& want = e.patterns[p];
        // A cell's index is row * 64 + channel, so with fewer rows than expected the lookups below
        // could run past the cells.
        ASSERT_EQ(got.rows, want.rows) << "pattern " << p;
        EXPECT_EQ(got.revision, 0u);
        for (const auto& c : want.cells) {
            const auto& cell = got.cells[static_cast<std::size_t>(c[0]) * 64 + static_cast<std::size_t>(c[1])];
            EXPECT_EQ((std::array<long, 5>{cell[0], cell[1], cell[2], cell[3], cell[4]}),
                      (std::array<long, 5>{c[2], c[3], c[4], c[5], c[6]}))
                << "pattern " << p << " row " << c[0] << " channel " << c[1];
        }
        EXPECT_EQ(digest(got), want.digest) << "cells of pattern " << p;
    }

    ASSERT_EQ(song.samples.size(), e.samples.size());
    for (std::size_t i = 0; i < e.samples.size(); ++i) {
        const auto& s = song.samples[i];
        const auto& want = e.samples[i];
        SCOPED_TRACE("sample " + std::to_string(i + 1));
        // The whole 26-byte field is compared, padding included, so the expected name has 52
        // digits.
        EXPECT_EQ(hex(s.header.data() + 20, 26), want.name);
        EXPECT_EQ(static_cast<long>(expected_u32(s.header, 48)), want.length);
        EXPECT_EQ(static_cast<long>(s.pcm.size()), want.frames);
        EXPECT_EQ(s.header[19], want.volume);
        // For an empty sample the rate, width, loop and values are left unchecked.
        if (want.length) {
            EXPECT_EQ(static_cast<long>(expected_u32(s.header, 60)), want.c5);
            EXPECT_EQ(s.sixteen_bit, want.sixteen != 0);
            const bool looped = (s.header[18] & 0x10) != 0;
            EXPECT_EQ(looped, want.loop_begin >= 0);
            if (looped) {
                EXPECT_EQ(static_cast<long>(expected_u32(s.header, 52)), want.loop_begin);
                EXPECT_EQ(static_cast<long>(expected_u32(s.header, 56)), want.loop_end);
            }
            long long sum = 0;
            for (int16_t v : s.pcm) sum += v;
            EXPECT_EQ(sum, want.sum);
            // The frame count was checked without stopping, so the loop also has to respect the
            // real size.
            for (std::size_t k = 0; k < want.head.size() && k < s.pcm.size(); ++k) EXPECT_EQ(s.pcm[k], want.head[k]);
        }
    }
}

}  // namespace vl::test::import
