#include "reliability/Threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#ifdef __linux__
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace rel {

namespace {

#ifdef __linux__
// The process's runnable threads, the calling one among them, read from /proc.
unsigned RunnableThreads() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 1;
    unsigned count = 0;
    while (const dirent* entry = readdir(tasks)) {
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0') continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
        std::FILE* file = std::fopen(path, "r");
        if (!file) continue; // the thread has ended
        char line[512];
        const bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        // The state follows the name, which is in parentheses and may hold any character.
        if (const char* close = read ? std::strrchr(line, ')') : nullptr;
            close && close[1] == ' ' && close[2] == 'R')
            ++count;
    }
    closedir(tasks);
    return count;
}
#endif

} // namespace

unsigned OtherRunnableThreads() {
#ifdef __linux__
    // One reading of /proc serves every caller for a few milliseconds: each thread's state is a
    // file, and with many queries at once (a batch on many jobs) each would read them all.
    using Clock = std::chrono::steady_clock;
    static std::atomic<Clock::rep> readAt{0};
    static std::atomic<unsigned> runnable{1};
    const Clock::rep now = Clock::now().time_since_epoch().count();
    if (now - readAt.load(std::memory_order_relaxed) >
        std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(5)).count()) {
        runnable.store(RunnableThreads(), std::memory_order_relaxed);
        readAt.store(now, std::memory_order_relaxed);
    }
    // The caller runs, so that it was counted if it was reading, and is one of them now.
    return std::max(runnable.load(std::memory_order_relaxed), 1u) - 1;
#else
    return 0;
#endif
}

} // namespace rel
