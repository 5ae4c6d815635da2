// The one background calculation of the window: a job on a worker thread with a stop token, a
// progress meter and the window's memory pool, and its outcome handed back on the GUI thread.
//
// Data flow
//   Start(owner, options, job, finish): the worker runs job(options) with options.stop,
//   options.progress and options.pool set --> an Outcome (the result, a stop, or the failure as
//   the core classifies it) --> a queued call on owner's thread: the worker is joined, then
//   finish(outcome). Qt drops the call when owner is gone by then.
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/Errors.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

// The memory every calculation of the window charges, the form's and the profile panel's
// together: half of the physical memory, for as long as the program runs.
rel::MemoryPool& WindowMemory();

template <typename Result> class BackgroundRun {
public:
    struct Outcome {
        enum Kind { Done, Cancelled, Failed } kind = Failed;
        Result result{};
        rel::ErrorReport failure; // when Failed
    };

    ~BackgroundRun() { StopAndWait(); }

    bool IsRunning() const { return worker_.joinable(); }

    // The progress of the run under way (or of the last one).
    const rel::ProgressMeter& Progress() const { return *progress_; }

    // Runs job on a worker thread; finish(outcome) follows on owner's thread. The job owns
    // copies of what it reads. Precondition: no run is under way.
    void Start(QObject* owner, rel::FactoringOptions options,
               std::function<Result(const rel::FactoringOptions&)> job,
               std::function<void(const Outcome&)> finish) {
        progress_ = std::make_shared<rel::ProgressMeter>();
        worker_ =
            std::jthread([this, owner, options, job = std::move(job), finish = std::move(finish),
                          progress = progress_](std::stop_token stop) mutable {
                options.stop = stop;
                options.progress = progress.get();
                std::optional<rel::MemoryPool> own;
                rel::ShareMemory(options, WindowMemory(), own);
                Outcome outcome;
                try {
                    outcome.result = job(options);
                    outcome.kind = Outcome::Done;
                } catch (...) {
                    outcome.failure = rel::ClassifyError(std::current_exception());
                    outcome.kind = outcome.failure.kind == rel::ErrorKind::Cancelled
                                       ? Outcome::Cancelled
                                       : Outcome::Failed;
                }
                QMetaObject::invokeMethod(
                    owner,
                    [this, outcome = std::move(outcome), finish = std::move(finish)] {
                        if (worker_.joinable()) worker_.join();
                        finish(outcome);
                    },
                    Qt::QueuedConnection);
            });
    }

    // Asks the run to stop; its outcome still comes back through finish.
    void Cancel() { worker_.request_stop(); }

    // Stops the run and waits for it, without its finish; true when one was under way.
    bool StopAndWait() {
        if (!worker_.joinable()) return false;
        worker_.request_stop();
        worker_.join();
        return true;
    }

private:
    std::jthread worker_;
    std::shared_ptr<rel::ProgressMeter> progress_ = std::make_shared<rel::ProgressMeter>();
};
