#include "reliability/Threads.h"

#ifdef __linux__
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace rel {

unsigned OtherRunnableThreads() {
#ifdef __linux__
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    const long self = long(gettid());
    unsigned count = 0;
    while (const dirent* entry = readdir(tasks)) {
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || tid == self) continue;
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
#else
    return 0;
#endif
}

} // namespace rel
