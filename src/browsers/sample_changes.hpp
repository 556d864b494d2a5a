#pragma once
// The last step of the sample pages' change check after a save: the folder
// listed again with the selection and the status line kept.
#include <cstddef>
#include <functional>
#include <string>

namespace vl {

class SampleChanges {
public:
    // The rescan after a save: lists the folder again (`list` gives the new
    // number of entries), selects the entry that was selected, or the last
    // one, refreshes the panel for it, and leaves the status line as it was,
    // whatever the listing wrote there. True: the folder was listed anew.
    static bool rescan(std::string& status, unsigned selected, const std::function<std::size_t()>& list,
                       const std::function<void(unsigned)>& select, const std::function<void(unsigned)>& refresh);
};

}  // namespace vl
