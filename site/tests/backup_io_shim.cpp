// Loaded into pairvane-site with LD_PRELOAD by its end-to-end tests (Linux only), in place of the
// C library's fsync(): a disk that takes a backup's bytes but cannot make them durable. With
// PAIRVANE_TEST_FSYNC_FAIL_NAME set to a file name, the syncs of the file with that name succeed
// PAIRVANE_TEST_FSYNC_OK_COUNT times (default 0), and every later one fails with EIO, as a disk
// does when it reports a failed flush.

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool isFailingFile(int fd) {
    const char* name = std::getenv("PAIRVANE_TEST_FSYNC_FAIL_NAME");
    if (name == nullptr) {
        return false;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) {
        return false;
    }
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    return std::strcmp(slash == nullptr ? target : slash + 1, name) == 0;
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    static std::atomic<long> synced{0};
    if (isFailingFile(fd)) {
        const char* ok = std::getenv("PAIRVANE_TEST_FSYNC_OK_COUNT");
        if (synced.fetch_add(1) >= (ok == nullptr ? 0 : std::atol(ok))) {
            errno = EIO;
            return -1;
        }
    }
    return next(fd);
}
