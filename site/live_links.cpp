#include "site/live_links.h"

#include <mutex>
#include <set>

namespace pairvane::site {

namespace {

struct Registry {
    std::mutex mutex;
    std::set<TTermSdk*> links;  // guarded by mutex
    bool interrupted = false;   // guarded by mutex
};

Registry& registry() {
    // Never destroyed: a thread left behind by a stop at once may still leave it at exit.
    static auto* instance = new Registry;
    return *instance;
}

}  // namespace

LiveLink::LiveLink(TTermSdk& sdk) : sdk_(sdk) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.links.insert(&sdk_);
    if (r.interrupted) {
        sdk_.interrupt();
    }
}

LiveLink::~LiveLink() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.links.erase(&sdk_);
}

std::size_t interruptAllLinks() noexcept {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.interrupted = true;
    for (TTermSdk* sdk : r.links) {
        sdk->interrupt();
    }
    return r.links.size();
}

}  // namespace pairvane::site
