// Every real module of the corpus against an independent reading of its own
// header, samples and patterns (fixtures/import_expected.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "import_expected.hpp"
#include "native_test_util.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"

namespace {

using namespace vl::test::import;

TEST(ImportCorpus, EveryModuleMatchesAnIndependentReading) {
    const auto expected = read_expected(vl::test::data_dir() / "song" / "import_expected.txt");
    ASSERT_GE(expected.size(), 90u) << "fixture import_expected.py has not run";
    for (const auto& e : expected) {
        SCOPED_TRACE(e.file);
        const auto bytes = vl::test::read_file(vl::test::corpus_dir() / e.file);
        if (!e.error.empty()) {
            EXPECT_EQ(vl::test::core_error_of([&] { vl::load_song(bytes); }), e.error);
            continue;
        }
        std::shared_ptr<vl::VlSong> song;
        ASSERT_NO_THROW(song = vl::load_song(bytes));
        compare(e, *song);
    }
}

// Loading, saving and loading again gives the same song: the import is
// already in its normal form.
TEST(ImportCorpus, NormalisationIsIdempotent) {
    for (const char* file : {"modules/mod/freedroid-data__starpaws.mod", "modules/s3m/pachi-data__stage2.stm",
                             "modules/xm/vodovod__vodovod.xm", "modules/xm/tecnoballz-data__area1-game2.mod"}) {
        SCOPED_TRACE(file);
        const auto first = vl::load_song(vl::test::read_file(vl::test::corpus_dir() / file));
        const auto saved = vl::save_vl(*first);
        const auto second = vl::load_song(saved);
        EXPECT_TRUE(*first == *second);
        EXPECT_EQ(vl::save_vl(*second), saved);
    }
}

}  // namespace
