#include "browsers/sample_changes.hpp"

#include <algorithm>

namespace vl {

bool SampleChanges::rescan(std::string& status, unsigned selected, const std::function<std::size_t()>& list,
                           const std::function<void(unsigned)>& select, const std::function<void(unsigned)>& refresh) {
    const std::string kept = status;
    const std::size_t count = list();
    const unsigned index = count == 0 ? 0 : unsigned(std::min<std::size_t>(selected, count - 1));
    select(index);
    refresh(index);
    status = kept;
    return true;
}

}  // namespace vl
