// Loaded into the emulator with LD_PRELOAD by its durability tests (Linux only). It stands in for
// the C library's write(), fsync() and rename():
// - with PAIRVANE_TEST_IO_LOG set, it appends "fsync PATH" and "rename FROM TO" for each that
//   succeeded, so a test can see what reached the disk and in which order;
// - with PAIRVANE_TEST_FULL_DISK set to a file's path, while that file exists the disk is full for
//   the emulator's temporary state files (*.saving): the first write of one stores a few bytes,
//   every later one fails with ENOSPC, as a real file system does when it fills up.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using WriteFunction = ssize_t (*)(int, const void*, size_t);

std::string pathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = readlink(link, target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

bool endsWith(const std::string& text, const char* end) {
    const std::size_t size = std::strlen(end);
    return text.size() >= size && text.compare(text.size() - size, size, end) == 0;
}

bool diskIsFull() {
    const char* flag = std::getenv("PAIRVANE_TEST_FULL_DISK");
    return flag != nullptr && access(flag, F_OK) == 0;
}

void record(const std::string& line) {
    const char* log = std::getenv("PAIRVANE_TEST_IO_LOG");
    if (log == nullptr) {
        return;
    }
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string text = line + '\n';
        real<WriteFunction>("write")(fd, text.data(), text.size());
        close(fd);
    }
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    static const auto next = real<WriteFunction>("write");
    if (diskIsFull() && endsWith(pathOf(fd), ".saving")) {
        constexpr size_t kRoomLeft = 16;
        if (lseek(fd, 0, SEEK_CUR) == 0 && size > kRoomLeft) {
            return next(fd, data, kRoomLeft);
        }
        errno = ENOSPC;
        return -1;
    }
    return next(fd, data, size);
}

extern "C" int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    const int result = next(fd);
    if (result == 0) {
        record("fsync " + pathOf(fd));
    }
    return result;
}

extern "C" int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    const int result = next(from, to);
    if (result == 0) {
        record(std::string("rename ") + from + ' ' + to);
    }
    return result;
}
