// The sample places reader on arbitrary text: never crashes, keeps no empty
// path, and what it took writes out to a file that reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "browsers/sample_places.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vl::SamplePlaces places;
    places.read(std::string(reinterpret_cast<const char*>(data), size));
    for (const auto* list : {&places.packs, &places.recent, &places.favorites})
        for (const auto& p : *list)
            if (p.empty()) std::abort();
    vl::SamplePlaces again;
    again.read(places.dump());
    if (again.home != places.home || again.packs != places.packs || again.recent != places.recent ||
        again.favorites != places.favorites)
        std::abort();
    return 0;
}
