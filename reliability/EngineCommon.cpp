/*
 * Sets a default memory budget from the machine's RAM, words the refusal when a budget runs out,
 * and runs work on a thread with a chosen stack size. An exception crosses that thread through the
 * shared Job: the body stores it and Join rethrows it in the caller.
 */
#include "reliability/EngineCommon.h"

#include <exception>
#include <pthread.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace rel {

std::size_t DefaultMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // 2 GiB when the system does not tell.
    if (pages <= 0 || pageSize <= 0) return std::size_t(1) << 31;
    return std::size_t(pages) * std::size_t(pageSize) / 2;
}

// Rounds up to whole MiB, so a budget of 1.5 MiB is reported as 2 and a tiny one never as 0.
MemoryLimitExceeded::MemoryLimitExceeded(std::size_t budgetBytes)
    : std::runtime_error("The calculation needs more than " +
                         std::to_string((budgetBytes + (1 << 20) - 1) >> 20) + " MiB of memory."),
      budget_(budgetBytes) {}

StackThread::StackThread(std::size_t stackBytes, std::function<void()> work)
    : job_(std::make_unique<Job>(Job{std::move(work), nullptr})) {
    auto body = [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        try {
            j->work();
        } catch (...) {
            // An exception that left a thread's start function would end the process.
            j->error = std::current_exception();
        }
        return nullptr;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackBytes);
    const int rc = pthread_create(&thread_, &attr, body, job_.get());
    pthread_attr_destroy(&attr);
    // Without the deep stack the work could overflow the ordinary one: a resource refusal.
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "no thread with a deep stack");
}

void StackThread::Wait() noexcept {
    if (waited_) return;
    // Joining a pthread twice is undefined, and the destructor calls Wait again after Join.
    waited_ = true;
    pthread_join(thread_, nullptr);
}

void StackThread::Join() {
    Wait();
    // The exchange clears the stored error, so a second Join does not throw it again.
    if (job_->error) std::rethrow_exception(std::exchange(job_->error, nullptr));
}

void RunWithStack(std::size_t stackBytes, const std::function<void()>& work) {
    StackThread thread(stackBytes, work);
    thread.Join();
}

} // namespace rel
