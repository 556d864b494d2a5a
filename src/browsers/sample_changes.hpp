#pragma once
// The change check of the sample library page's edited entry, as callbacks:
// the page asks its questions and runs the steps it needs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vl {

class SampleChanges {
public:
    enum class Prompt : uint32_t { save = 0, save_rename = 1, discard = 2 };

    struct Actions {
        std::function<bool(Prompt)> prompt;  // a modal Yes/No question
        std::function<void()> save_file;
        std::function<void()> rename;
        std::function<void()> remove_old;
        std::function<void()> drop_cache;  // the folder's CACHE.VLS, through SampleDirectory::invalidate
        std::function<bool()> rescan;
    };

    // The rescan after a save: lists the folder again (`list` gives the new
    // number of entries), selects the entry that was selected, or the last
    // one, refreshes the panel for it, and leaves the status line as it was,
    // whatever the listing wrote there. True: the folder was listed anew.
    static bool rescan(std::string& status, unsigned selected, const std::function<std::size_t()>& list,
                       const std::function<void(unsigned)>& select, const std::function<void(unsigned)>& refresh);
};

}  // namespace vl
