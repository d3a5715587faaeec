#include "plugin/break_poll.h"

#include "host/host_services.h"
#include "output/window/messages.h"

namespace kelvane {

void break_poll::spent(std::uint64_t units) {
    if (units < left_) {
        left_ -= units;
        return;
    }
    left_ = interval_;
    if (SF_poll_break()) throw interrupted_by_break();
}

} // namespace kelvane
