/*
 * Runs the steps that save an edited sample and then restore the page's selection, doing the work
 * through callbacks that must be set, since they are called without a test.
 */
#include "browsers/sample_changes.hpp"

#include <algorithm>

namespace vl {

const char* SampleChanges::question(Prompt prompt) {
    switch (prompt) {
    case Prompt::save: return "Save sample?";
    case Prompt::save_rename: return "Save/Rename sample?";
    case Prompt::discard: break;
    }
    return "Discard sample changes?";
}

bool SampleChanges::save(const Actions& actions, bool renamed) {
    if (!actions.save_file()) return false;
    const bool written = actions.rename();
    if (written && renamed) actions.remove_old();
    actions.drop_cache();
    actions.rescan();
    return written;
}

bool SampleChanges::rescan(std::string& status, unsigned selected, const std::function<std::size_t()>& list,
                           const std::function<void(unsigned)>& select, const std::function<void(unsigned)>& refresh) {
    const std::string kept = status;
    const std::size_t count = list();
    // With entry 7 selected and 5 entries listed, the index becomes 4. An empty list gives 0,
    // which both callbacks still receive.
    const unsigned index = count == 0 ? 0 : unsigned(std::min<std::size_t>(selected, count - 1));
    select(index);
    refresh(index);
    status = kept;
    return true;
}

}  // namespace vl
