/*
 * Holds the window's shared memory pool, created on the first call.
 */
#include "ui/BackgroundRun.h"

rel::MemoryPool& WindowMemory() {
    static rel::MemoryPool pool;
    return pool;
}
