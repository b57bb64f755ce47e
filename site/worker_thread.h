#pragma once

// A thread with a stack of the size asked for. The site's steps block on their terminal, so a
// terminal in flight holds a thread; with the platform's default stack (8 MiB of address space on
// Linux) a thousand of them would ask for gigabytes, and fail under a memory limit.

#include <cstddef>
#include <functional>
#include <memory>

namespace pairvane::site {

class WorkerThread {
public:
    // Starts `body` on a new thread. Throws std::system_error when the thread cannot be created
    // (and std::bad_alloc when its bookkeeping cannot), as std::thread does.
    WorkerThread(std::function<void()> body, std::size_t stackBytes);
    ~WorkerThread();  // joins, unless detached
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void join();
    // Lets the thread run on alone: for a thread still blocked when the program must end.
    void detach();

    // The stack the site's threads get: what the steps need, measured, with room to spare; more
    // under the address sanitizer, whose checks grow every frame (256 KiB, 1 MiB).
    static std::size_t siteStackBytes();

    // For a program that runs the site's steps, at start: a thread per terminal in flight would
    // each get a malloc arena, and every arena reserves 64 MiB of address space, so under a memory
    // limit the arenas, not the work, would use it up. The threads mostly wait on their terminal,
    // so a few arenas serve them all.
    static void shareFewMallocArenas();

    struct Native;  // the platform's thread and the body it runs

private:
    std::unique_ptr<Native> native_;
};

}  // namespace pairvane::site
