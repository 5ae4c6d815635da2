// What every engine of the calculation takes besides the query: the method, the edge order, the
// memory budget and the stop token; and what it reports back.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace rel {

// How a block's reliability is computed. All three give the exact value.
enum class Method {
    Diagram,   // decision diagram of the block's bounded s-t paths (the default)
    Factoring, // factoring over the listed paths, with a cache of sub-problems
    Plain,     // factoring over the listed paths without a cache: the reference recursion
};

// The order in which the diagram engine takes the edges. Under Input the result is the plain
// recursion's double to the last bit; Auto picks an order with a narrow frontier, which is
// usually far faster and agrees within rounding.
enum class EdgeOrder { Auto, Input };

// The moment a time limit of `seconds` from start runs out: never for 0 or less, for NaN, or
// for more than 10^9 s (no clock arithmetic overflows).
inline std::chrono::steady_clock::time_point Deadline(std::chrono::steady_clock::time_point start,
                                                      double seconds) {
    if (!(seconds > 0.0 && seconds <= 1e9)) return std::chrono::steady_clock::time_point::max();
    return start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(seconds));
}

// Half of the physical memory: the default memory budget of a calculation.
std::size_t DefaultMemoryBytes();

// Progress of a running calculation, for another thread to show: updated every few thousand
// steps, read with relaxed atomics.
struct ProgressMeter {
    std::atomic<std::uint64_t> steps{0}; // splits, states and diagram operations so far
    std::atomic<std::size_t> bytes{0};   // memory the calculation holds now
};

// Memory shared by everything that charges it: one query, or every query of a batch, an
// all-pairs run, a window or a Python process. Charges are atomic, so threads share one pool; a
// pool with a parent also charges the parent, so a query's own limit and the process's both hold.
class MemoryPool {
public:
    explicit MemoryPool(std::size_t limitBytes = 0, MemoryPool* parent = nullptr)
        : limit_(limitBytes ? limitBytes : DefaultMemoryBytes()), parent_(parent) {}
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // Takes bytes from the pool (and its parent); false, taking nothing, when they do not fit.
    bool TryCharge(std::size_t bytes) {
        std::size_t used = used_.load(std::memory_order_relaxed);
        do {
            if (bytes > limit_ - std::min(used, limit_)) return false;
        } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
        if (parent_ && !parent_->TryCharge(bytes)) {
            used_.fetch_sub(bytes, std::memory_order_relaxed);
            return false;
        }
        return true;
    }
    void Release(std::size_t bytes) {
        used_.fetch_sub(bytes, std::memory_order_relaxed);
        if (parent_) parent_->Release(bytes);
    }
    std::size_t limit() const { return limit_; }
    std::size_t used() const { return used_.load(std::memory_order_relaxed); }

private:
    std::size_t limit_;
    std::atomic<std::size_t> used_{0};
    MemoryPool* parent_;
};

struct FactoringOptions {
    Method method = Method::Diagram;
    EdgeOrder edgeOrder = EdgeOrder::Auto;
    // Everything one calculation holds: diagram nodes and tables, path lists, caches. 0 means
    // DefaultMemoryBytes(). Ignored when pool is set.
    std::size_t memoryBytes = 0;
    // When set, the calculation charges this pool, which other calculations may share; it must
    // outlive the calculation.
    MemoryPool* pool = nullptr;
    // The factoring's cache of sub-problems, within memoryBytes; when it is full nothing more is
    // stored and results stay exact.
    std::size_t cacheBytes = std::size_t(1) << 30;
    // Up to this many uncertain edges the factoring runs the plain recursion (cheaper than
    // setting up the cache; the same double).
    std::size_t smallFactoringEdges = 8;
    // Graphs (blocks) of at most this many edges are factored even when options name the
    // diagram engine: building a diagram costs more there.
    std::size_t tinyGraphEdges = 8;
    // Under the automatic order, a diagram calculation that passes this many splits looks for
    // edges at the terminals to condition on, and when it finds some, runs the parts on up to
    // `threads` threads (0: every core); 0 never looks. Early, since what the whole has done is
    // thrown away (on 50/85 at D = 20 the first two million splits took 12 s), and before the
    // second thread joins (shareAfterSplits), so that the choice does not depend on its timing;
    // the look costs some 0.03 to 0.3 s. A single edge that qualifies is not conditioned on.
    std::uint64_t conditionAfterSplits = 500'000;
    // At that look, the steps of the local search for a narrower order (SearchedOrder), which the
    // calculation takes when its closure is clearly smaller at the probed bound; 0 never
    // searches.
    std::uint32_t orderSearchSteps = 20'000;
    // At that look, the seam may give the budgets from some bound d below the largest R(d),
    // where Q(d) and the classical Q agree within PinchRelative (Pinch.h): R(d) <= R(D) <=
    // R(no bound). false always calculates every budget.
    bool pinchLook = true;
    unsigned threads = 0;
    // A diagram calculation that passes this many splits goes on with a second thread beside it
    // where `threads` allows (1 never does): the same result to the bit, but its splits then
    // count the work of both and vary from run to run. 0 never looks.
    std::uint64_t shareAfterSplits = 500'000;
    // Several terminals: from this many (after their pendant trees are peeled) the planner takes
    // the distance frontier search instead of the pairs' diagrams; with fewer, the pairs'
    // diagrams (bench/README.md, "Which engine from nine terminals on" and "Sixteen terminals").
    std::size_t frontierSearchTerminals = 17;
    // A stop request ends the calculation with CalculationCancelled within a few milliseconds.
    std::stop_token stop{};
    // When set, the engines report their progress here.
    ProgressMeter* progress = nullptr;
};

// Output only: what the calculation did. Several calls may add to one object.
struct FactoringStats {
    std::uint64_t splits = 0;    // splits on a pivot edge (and folded edges)
    std::uint64_t cacheHits = 0; // factoring: sub-problems answered from the cache
    bool cacheFull = false;      // factoring: some call's cache stopped taking entries
    std::uint64_t states = 0;    // diagram: frontier states built
    std::uint64_t nodes = 0;     // diagram: nodes of the reduced path diagrams
    std::size_t frontier = 0;    // diagram: widest frontier of an edge order used
    // diagram: nodes the closure's operations added beyond the path diagrams; lookups of the
    // operation cache and of the unique table, and how many found their entry
    std::uint64_t closureNodes = 0, cacheLookups = 0, cacheFound = 0, uniqueLookups = 0,
                  uniqueFound = 0;
    std::size_t peakBytes = 0; // largest memory a single block's calculation held
    std::uint32_t diagramBlocks = 0, layerBlocks = 0, factoredBlocks = 0, // engine runs
        classicalBlocks = 0,
                  pinchedBlocks = 0, // blocks whose larger budgets took a smaller one's value
        terminalRuns = 0;            // distance frontier searches for several terminals
};

// The calculation needs more memory than its budget allows.
class MemoryLimitExceeded : public std::runtime_error {
public:
    explicit MemoryLimitExceeded(std::size_t budgetBytes);
    std::size_t budgetBytes() const { return budget_; }

private:
    std::size_t budget_;
};

// A stop request ended the calculation.
class CalculationCancelled : public std::runtime_error {
public:
    CalculationCancelled() : std::runtime_error("The calculation was cancelled.") {}
};

// Points a calculation at a shared pool (a window's, a process's): at the pool itself, or, when
// options.memoryBytes sets a limit of its own, at `own`, made as a pool of that size within the
// shared one. Nothing changes when options already name a pool. `own` must outlive the run.
inline void ShareMemory(FactoringOptions& options, MemoryPool& shared,
                        std::optional<MemoryPool>& own) {
    if (options.pool) return;
    options.pool = options.memoryBytes ? &own.emplace(options.memoryBytes, &shared) : &shared;
}

// Memory accounting of one engine run: the large structures charge what they allocate and
// release it when they free it; a charge beyond the pool's room throws MemoryLimitExceeded, and
// whatever is still charged goes back to the pool when the budget ends. The stop token is polled
// through Poll(), which is cheap enough for inner loops.
class Budget {
public:
    Budget(std::size_t limitBytes, std::stop_token stop, ProgressMeter* progress = nullptr,
           MemoryPool* pool = nullptr)
        : own_(pool ? 0 : limitBytes), pool_(pool ? pool : &own_), stop_(std::move(stop)),
          progress_(progress) {}
    explicit Budget(const struct FactoringOptions& options);
    Budget(const Budget&) = delete;
    Budget& operator=(const Budget&) = delete;
    ~Budget() { pool_->Release(used()); }

    // Charge and Release may be called from several threads (a closure shared by two); Poll
    // and PollNow from one.
    void Charge(std::size_t bytes) {
        if (!pool_->TryCharge(bytes)) throw MemoryLimitExceeded(pool_->limit());
        const std::size_t now = used_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        std::size_t peak = peak_.load(std::memory_order_relaxed);
        while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
    }
    // Whether bytes more would fit now (for caches, which stop growing rather than fail).
    bool Fits(std::size_t bytes) const {
        return bytes <= pool_->limit() - std::min(pool_->used(), pool_->limit());
    }
    void Release(std::size_t bytes) {
        std::size_t used = used_.load(std::memory_order_relaxed);
        do {
            bytes = std::min(bytes, used);
        } while (!used_.compare_exchange_weak(used, used - bytes, std::memory_order_relaxed));
        pool_->Release(bytes);
    }
    // Throws CalculationCancelled when a stop was requested; checks the token every 1024 calls.
    void Poll() {
        if ((++ticks_ & 1023) == 0) PollNow();
    }
    void PollNow() {
        if (progress_) {
            progress_->steps.fetch_add(1024, std::memory_order_relaxed);
            progress_->bytes.store(used(), std::memory_order_relaxed);
        }
        if (stop_.stop_requested()) throw CalculationCancelled();
    }
    std::size_t limit() const { return pool_->limit(); }
    std::size_t used() const { return used_.load(std::memory_order_relaxed); }
    std::size_t peak() const { return peak_.load(std::memory_order_relaxed); }

private:
    MemoryPool own_;
    MemoryPool* pool_;
    std::atomic<std::size_t> used_{0}, peak_{0};
    std::uint32_t ticks_ = 0;
    std::stop_token stop_;
    ProgressMeter* progress_;
};

// Memory charged to a budget for as long as the holder lives: what a level of a recursion or a
// pass holds beside the budget's own structures. Add charges more; all of it goes back at the end.
class HeldCharge {
public:
    explicit HeldCharge(Budget& budget, std::size_t bytes = 0) : budget_(budget) { Add(bytes); }
    HeldCharge(const HeldCharge&) = delete;
    HeldCharge& operator=(const HeldCharge&) = delete;
    ~HeldCharge() { budget_.Release(bytes_); }
    void Add(std::size_t bytes) {
        budget_.Charge(bytes);
        bytes_ += bytes;
    }

private:
    Budget& budget_;
    std::size_t bytes_ = 0;
};

inline Budget::Budget(const FactoringOptions& options)
    : Budget(options.memoryBytes, options.stop, options.progress, options.pool) {}

} // namespace rel
