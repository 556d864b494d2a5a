// Random messages and key sequences against the model of the documented
// viewing and editing rules (fixtures/message_editor_model.py): the text, cursor, top
// line, editing flag, attribute, the questions to the owner and the keys used.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "canvas_support.hpp"
#include "song/vl_song.hpp"
#include "ui/dialogs/message_editor.hpp"

namespace vl::test {
namespace {

// getline alone drops an empty last field, so a trailing separator gets one added back: "a|b|"
// gives "a", "b" and "". An empty string gives no parts at all, so a case without keys runs no key
// loop.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) out.push_back(part);
    if (!s.empty() && s.back() == sep) out.emplace_back();
    return out;
}

std::string bytes_of(const std::string& hex) {
    const auto v = hex_bytes(hex);
    return std::string(v.begin(), v.end());
}

TEST(MessageModel, RandomKeySequencesMatchTheModel) {
    std::ifstream in(ui_data("message_cases.txt"));
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // The nine fields are the hex message, the keys, then the expected hex text, cursor, top
        // line, editing flag, attribute, questions and used keys.
        const auto f = split(line, '|');
        ASSERT_EQ(f.size(), 9u) << line.substr(0, 80);
        SCOPED_TRACE("case " + std::to_string(n++));
        VlSong song;
        song.message = bytes_of(f[0]);
        MessageEditor m;
        std::string asks;
        // The answers alternate by count: the first question gets false, the second true, so a
        // sequence can meet both.
        m.ask = [&](bool clear) {
            asks.push_back(clear ? '1' : '0');
            return asks.size() % 2 == 0;
        };
        m.load(&song);
        std::string used;
        for (const std::string& k : split(f[1], ',')) {
            // Each key is four hex digits of packet, one separator character and four hex digits
            // of character.
            const uint32_t packet = uint32_t(std::stoul(k.substr(0, 4), nullptr, 16));
            const uint32_t ch = uint32_t(std::stoul(k.substr(5, 4), nullptr, 16));
            used.push_back(m.key_packet(packet, ch) ? '1' : '0');
        }
        EXPECT_EQ(m.text(), bytes_of(f[2]));
        EXPECT_EQ(m.position(), std::stoul(f[3]));
        EXPECT_EQ(m.top(), std::stoul(f[4]));
        EXPECT_EQ(m.editing(), f[5] == "1");
        EXPECT_EQ(m.character_color(), std::stoul(f[6]));
        EXPECT_EQ(asks, f[7]);
        EXPECT_EQ(used, f[8]);
        if (HasFailure()) break;
    }
    // The count catches a shortened fixture, which would otherwise pass; it also fails after the
    // early break above.
    EXPECT_EQ(n, 400);
}

}  // namespace
}  // namespace vl::test
