// One memory pool per query (or per batch, window, process), one stop token polled in every
// phase, and one classification of failures.
#include "reliability/ChainDecomposition.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/Errors.h"
#include "reliability/ReliabilityProfile.h"
#include "reliability/diagram/Chunked.h"
#include "reliability/diagram/HugePages.h"
#include "reliability/diagram/TupleTable.h"
#include "support.h"
#include "textform/Numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <random>
#include <system_error>
#include <thread>

using namespace rel;

namespace {

TEST(MemoryPool, ThreadsShareOneLimit) {
    MemoryPool pool(1000);
    std::atomic<std::size_t> granted{0};
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                for (int k = 0; k < 1000; ++k)
                    if (pool.TryCharge(7)) granted += 7;
            });
    }
    // Never more than the limit, and the pool filled up to within one charge.
    EXPECT_LE(granted.load(), 1000u);
    EXPECT_GT(granted.load(), 1000u - 7);
    EXPECT_EQ(pool.used(), granted.load());
    pool.Release(granted);
    EXPECT_EQ(pool.used(), 0u);
}

TEST(MemoryPool, AChildChargesItsParentAndNeverMoreThanEither) {
    MemoryPool parent(100);
    MemoryPool child(80, &parent);
    EXPECT_TRUE(child.TryCharge(50));
    EXPECT_EQ(parent.used(), 50u);
    EXPECT_FALSE(child.TryCharge(31)); // the child's own limit
    EXPECT_TRUE(parent.TryCharge(40));
    EXPECT_FALSE(child.TryCharge(20)); // the parent's, though the child has room
    EXPECT_EQ(child.used(), 50u);
    child.Release(50);
    EXPECT_EQ(parent.used(), 40u);
}

TEST(MemoryPool, ABudgetGivesBackWhatItHeldWhenItEnds) {
    MemoryPool pool(1 << 20);
    {
        Budget budget(0, {}, nullptr, &pool);
        budget.Charge(1000);
        budget.Charge(24);
        EXPECT_EQ(pool.used(), 1024u);
        EXPECT_THROW(budget.Charge(1 << 20), MemoryLimitExceeded);
        EXPECT_EQ(pool.used(), 1024u);
    }
    EXPECT_EQ(pool.used(), 0u);
    // A calculation that runs out gives everything back too.
    FactoringOptions options{.pool = &pool};
    MemoryPool small(std::size_t(1) << 20);
    options.pool = &small;
    EXPECT_THROW(CalcDiamConstrReliab(reltest::GridGraph(6, 6, 0.9), 1, 36, 20, options),
                 MemoryLimitExceeded);
    EXPECT_EQ(small.used(), 0u);
}

// The diagram's chunked tables: a small table takes what it uses; past the first chunk,
// entries keep their place as the table grows (a reference taken there still reads what was
// written); resize fills only what is new; memory is charged as taken and given back with the
// table, and a chunk beyond the pool fails cleanly.
TEST(MemoryPool, ChunkedTablesGrowInPlaceAndChargeByChunk) {
    using Table = diagram::Chunked<std::uint32_t>;
    constexpr std::size_t chunk = Table::ChunkSize * sizeof(std::uint32_t);
    MemoryPool pool(3 * chunk);
    {
        Budget budget(0, {}, nullptr, &pool);
        Table table(budget);
        EXPECT_EQ(pool.used(), 0u);
        table.push_back(7);
        EXPECT_LE(pool.used(), 64 * sizeof(std::uint32_t));
        for (std::uint32_t i = 1; i < Table::ChunkSize + 5; ++i) table.push_back(i * 3);
        EXPECT_EQ(pool.used(), 2 * chunk);
        EXPECT_EQ(table[0], 7u);
        EXPECT_EQ(table[Table::ChunkSize - 1], (Table::ChunkSize - 1) * 3);
        const std::uint32_t& later = table[Table::ChunkSize + 4];
        EXPECT_EQ(later, (Table::ChunkSize + 4) * 3);
        table.resize(Table::ChunkSize + 5, 99); // no smaller, nothing changes
        EXPECT_EQ(table.size(), Table::ChunkSize + 5);
        table.resize(2 * Table::ChunkSize + 1, 99);
        EXPECT_EQ(table.size(), 2 * Table::ChunkSize + 1);
        EXPECT_EQ(&later, &table[Table::ChunkSize + 4]);
        EXPECT_EQ(later, (Table::ChunkSize + 4) * 3);
        EXPECT_EQ(table[Table::ChunkSize + 5], 99u);
        EXPECT_EQ(table[2 * Table::ChunkSize], 99u);
        EXPECT_EQ(pool.used(), 3 * chunk);
        EXPECT_THROW(table.resize(3 * Table::ChunkSize + 1, 0), MemoryLimitExceeded);
        EXPECT_EQ(pool.used(), 3 * chunk);
        EXPECT_EQ(table[2 * Table::ChunkSize], 99u);
    }
    EXPECT_EQ(pool.used(), 0u);
}

// The conjunction's memo: tuples of every length (the empty one too) get the numbers 0, 1, 2, ...
// in turn, through several doublings of the table; each is found again and read back as it was
// given, against a std::map; a tuple never added is missing; the memory goes back with the
// table, and a pool too small fails cleanly. With 4 hash bits in a slot the table outgrows them
// at 16 slots and places its tuples by their words.
template <typename Table> void CheckTupleTable() {
    using Tuple = typename Table::Tuple;
    std::mt19937_64 rng(77);
    MemoryPool pool(std::size_t(1) << 30);
    {
        Budget budget(0, {}, nullptr, &pool);
        Table table(budget);
        std::map<Tuple, std::uint32_t> numbers;
        while (numbers.size() < 40000) {
            Tuple tuple(rng() % 5);
            for (auto& word : tuple) word = std::uint32_t(rng() % 50); // collisions are common
            if (numbers.count(tuple)) {
                EXPECT_EQ(table.Find(tuple), numbers[tuple]);
                continue;
            }
            EXPECT_EQ(table.Find(tuple), Table::Missing);
            const std::uint32_t id = table.Add(tuple);
            EXPECT_EQ(id, numbers.size());
            numbers[tuple] = id;
        }
        EXPECT_EQ(table.size(), numbers.size());
        std::size_t wrong = 0;
        for (const auto& [tuple, id] : numbers) wrong += table.Find(tuple) != id;
        EXPECT_EQ(wrong, 0u);
        // Read back in the order given, each with its number.
        std::uint32_t next = 0;
        table.ForEach([&](std::uint32_t id, const Tuple& tuple) {
            EXPECT_EQ(id, next++);
            auto it = numbers.find(tuple);
            ASSERT_NE(it, numbers.end());
            EXPECT_EQ(it->second, id);
        });
        EXPECT_EQ(next, numbers.size());
        EXPECT_EQ(table.Find(Tuple{50, 1}), Table::Missing);
        EXPECT_GT(pool.used(), 0u);
    }
    EXPECT_EQ(pool.used(), 0u);
    MemoryPool small(4096);
    {
        Budget budget(0, {}, nullptr, &small);
        Table table(budget);
        EXPECT_THROW(for (std::uint32_t i = 0; i < 10000; ++i) table.Add(Tuple{i, i + 1}),
                     MemoryLimitExceeded);
    }
    EXPECT_EQ(small.used(), 0u);
}

TEST(MemoryPool, TupleTableNumbersTuplesAndGivesItsMemoryBack) {
    CheckTupleTable<diagram::TupleTable>();
    CheckTupleTable<diagram::BasicTupleTable<4>>();
}

// A table emptied and filled again, level after level: numbers start again from 0, the tuples of
// before are gone, and the memory taken is reused, not taken anew; after a small level the slots
// shrink, so that a large table does not stay swept and charged for a few tuples.
TEST(MemoryPool, TupleTableClearedForgetsItsTuplesAndReusesItsMemory) {
    using Table = diagram::TupleTable;
    MemoryPool pool(std::size_t(1) << 30);
    {
        Budget budget(0, {}, nullptr, &pool);
        Table table(budget);
        std::size_t usedAfterFirst = 0;
        for (std::uint32_t round = 0; round < 4; ++round) {
            table.Clear();
            EXPECT_EQ(table.size(), 0u);
            EXPECT_EQ(table.Find(Table::Tuple{round == 0 ? 0u : round - 1, 0, 0}), Table::Missing)
                << "a tuple of the round before is gone";
            for (std::uint32_t i = 0; i < 30000; ++i)
                ASSERT_EQ(table.Add(Table::Tuple{round, i, i % 7}), i);
            for (std::uint32_t i = 0; i < 30000; i += 997)
                ASSERT_EQ(table.Find(Table::Tuple{round, i, i % 7}), i);
            std::uint32_t next = 0;
            table.ForEach([&](std::uint32_t id, const Table::Tuple& tuple) {
                ASSERT_EQ(id, next++);
                ASSERT_EQ(tuple, (Table::Tuple{round, id, id % 7}));
            });
            EXPECT_EQ(next, 30000u);
            if (round == 0) usedAfterFirst = pool.used();
            EXPECT_EQ(pool.used(), usedAfterFirst) << "round " << round << " took memory anew";
        }
        table.Clear();
        for (std::uint32_t i = 0; i < 10; ++i) table.Add(Table::Tuple{i});
        table.Clear();
        // The words stay taken; the slots, at least one of 8 bytes a tuple, shrink to 64.
        EXPECT_LE(pool.used(), usedAfterFirst - 30000 * 8 + 64 * 8)
            << "the slots shrank to a few tuples' worth";
        EXPECT_EQ(table.Find(Table::Tuple{3}), Table::Missing);
        EXPECT_EQ(table.Add(Table::Tuple{3}), 0u);
        EXPECT_EQ(table.Find(Table::Tuple{3}), 0u);
    }
    EXPECT_EQ(pool.used(), 0u);
}

// An array emptied keeps its memory and its charge: filled again it takes no more, and its
// entries past the first chunk lie where they lay before.
TEST(MemoryPool, ChunkedTablesClearedAreFilledAgainInTheirOwnMemory) {
    using Table = diagram::Chunked<std::uint32_t>;
    MemoryPool pool(std::size_t(1) << 30);
    {
        Budget budget(0, {}, nullptr, &pool);
        Table table(budget);
        const std::size_t count = 3 * Table::ChunkSize + 11;
        for (std::uint32_t i = 0; i < count; ++i) table.push_back(i);
        const std::size_t used = pool.used();
        const std::uint32_t* later = &table[2 * Table::ChunkSize + 3];
        table.Clear();
        EXPECT_EQ(table.size(), 0u);
        EXPECT_EQ(pool.used(), used);
        for (std::uint32_t i = 0; i < count; ++i) table.push_back(5 * i);
        table.resize(count + 4, 8);
        EXPECT_EQ(table.size(), count + 4);
        EXPECT_EQ(&table[2 * Table::ChunkSize + 3], later);
        EXPECT_EQ(table[2 * Table::ChunkSize + 3], 5 * (2 * Table::ChunkSize + 3));
        EXPECT_EQ(table[0], 0u);
        EXPECT_EQ(table[count - 1], 5 * (count - 1));
        EXPECT_EQ(table[count + 3], 8u);
        EXPECT_EQ(pool.used(), used);
    }
    EXPECT_EQ(pool.used(), 0u);
}

// Past a slab's worth of chunks a new slab is taken: every entry keeps its value across the seam,
// the budget is charged by the chunk, not by the slab, and everything is given back.
TEST(MemoryPool, ChunkedTablesSpanSeveralSlabs) {
    using Table = diagram::Chunked<std::uint32_t>;
    constexpr std::size_t perSlab = Table::SlabBytes / Table::ChunkBytes;
    const std::size_t count = (perSlab + 1) * Table::ChunkSize + 3;
    MemoryPool pool(std::size_t(1) << 30);
    {
        Budget budget(0, {}, nullptr, &pool);
        Table table(budget);
        for (std::size_t i = 0; i < count; ++i) table.push_back(std::uint32_t(i * 7));
        EXPECT_EQ(pool.used(), (perSlab + 2) * Table::ChunkBytes);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < count; ++i) wrong += table[i] != std::uint32_t(i * 7);
        EXPECT_EQ(wrong, 0u);
        table.resize(count + Table::ChunkSize, 5);
        EXPECT_EQ(table[count - 1], std::uint32_t((count - 1) * 7));
        EXPECT_EQ(table[count + Table::ChunkSize - 1], 5u);
    }
    EXPECT_EQ(pool.used(), 0u);
}

// Large blocks are aligned to the huge page and usable to their last byte; small ones come from
// the ordinary heap.
TEST(MemoryPool, LargeBlocksAreAlignedToHugePages) {
    for (const std::size_t bytes : {std::size_t(24), diagram::HugeBytes - 1, diagram::HugeBytes,
                                    3 * diagram::HugeBytes + 5}) {
        auto* p = static_cast<unsigned char*>(diagram::AllocateLarge(bytes));
        ASSERT_NE(p, nullptr);
        if (bytes >= diagram::HugeBytes) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % diagram::HugeBytes, 0u) << bytes;
        }
        std::fill(p, p + bytes, 0xA5);
        EXPECT_EQ(p[bytes - 1], 0xA5);
        diagram::FreeLarge(p, bytes);
    }
}

TEST(MemoryPool, ShareMemoryNestsAnOwnLimitInTheSharedPool) {
    MemoryPool shared(1 << 30);
    std::optional<MemoryPool> own;
    FactoringOptions plain;
    ShareMemory(plain, shared, own);
    EXPECT_EQ(plain.pool, &shared);
    FactoringOptions limited{.memoryBytes = 1 << 20};
    ShareMemory(limited, shared, own);
    ASSERT_TRUE(own);
    EXPECT_EQ(limited.pool, &*own);
    EXPECT_EQ(own->limit(), std::size_t(1) << 20);
    EXPECT_THROW(CalcDiamConstrReliab(reltest::GridGraph(6, 6, 0.9), 1, 36, 20, limited),
                 MemoryLimitExceeded);
    EXPECT_EQ(shared.used(), 0u);
}

struct Classified {
    const char* name;
    std::exception_ptr error;
    ErrorKind kind;
    const char* message;
};
RELTEST_NAMED_CASE(Classified)

class ErrorClasses : public testing::TestWithParam<Classified> {};

TEST_P(ErrorClasses, EachFailureHasOneClass) {
    const ErrorReport report = ClassifyError(GetParam().error);
    EXPECT_EQ(report.kind, GetParam().kind);
    EXPECT_EQ(report.message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorClasses,
    testing::Values(
        Classified{"conversion", std::make_exception_ptr(ConversionError("'x' is no number")),
                   ErrorKind::Input, "'x' is no number"},
        Classified{"invalid", std::make_exception_ptr(std::invalid_argument("bad graph")),
                   ErrorKind::Input, "bad graph"},
        Classified{"method_limit", std::make_exception_ptr(std::length_error("too many")),
                   ErrorKind::Input, "too many"},
        Classified{"budget", std::make_exception_ptr(MemoryLimitExceeded(std::size_t(64) << 20)),
                   ErrorKind::Resource, "The calculation needs more than 64 MiB of memory."},
        Classified{"machine", std::make_exception_ptr(std::bad_alloc()), ErrorKind::Resource,
                   "Out of memory: the calculation was stopped."},
        Classified{"threads",
                   std::make_exception_ptr(std::system_error(
                       std::make_error_code(std::errc::resource_unavailable_try_again), "thread")),
                   ErrorKind::Resource,
                   "Not enough resources: thread: Resource temporarily unavailable"},
        Classified{"stop", std::make_exception_ptr(CalculationCancelled()), ErrorKind::Cancelled,
                   "The calculation was cancelled."},
        Classified{"fault", std::make_exception_ptr(std::logic_error("a bug")), ErrorKind::Internal,
                   "a bug"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PhaseCase {
    const char* name;
    FactoringOptions options;
    std::uint64_t afterSteps; // the stop comes once the progress meter has counted this many
};
RELTEST_NAMED_CASE(PhaseCase)

class StopInEveryPhase : public testing::TestWithParam<PhaseCase> {};

// The stop arrives at several points of each engine's run (before anything, early in the
// enumeration or construction, later in the evaluation): every point ends the run with
// CalculationCancelled.
TEST_P(StopInEveryPhase, EndsTheRun) {
    const Graph g = reltest::GridGraph(7, 7, 0.9); // far more work than any threshold below
    std::stop_source source;
    ProgressMeter progress;
    FactoringOptions options = GetParam().options;
    options.stop = source.get_token();
    options.progress = &progress;
    const std::uint64_t threshold = GetParam().afterSteps;
    if (threshold == 0) source.request_stop();
    std::jthread watcher([&](std::stop_token done) {
        while (!done.stop_requested() && !source.stop_requested())
            if (progress.steps.load() >= threshold) source.request_stop();
    });
    auto run = std::async(std::launch::async, [&] {
        return reltest::ErrorText<CalculationCancelled>(
            [&] { CalcDiamConstrReliab(g, 1, 49, 30, options); });
    });
    // Only a hang guard: an engine that stopped polling would keep the test waiting here.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(run.get(), "The calculation was cancelled.");
}

const FactoringOptions Diagram{.tinyGraphEdges = 0};
const FactoringOptions Input{.edgeOrder = EdgeOrder::Input};
const FactoringOptions Memo{.method = Method::Factoring};
const FactoringOptions Plain{.method = Method::Plain};

INSTANTIATE_TEST_SUITE_P(Engines, StopInEveryPhase,
                         testing::Values(PhaseCase{"diagram_at_once", Diagram, 0},
                                         PhaseCase{"diagram_early", Diagram, 1024},
                                         PhaseCase{"diagram_later", Diagram, 64 * 1024},
                                         PhaseCase{"input_early", Input, 1024},
                                         PhaseCase{"input_later", Input, 64 * 1024},
                                         PhaseCase{"factoring_at_once", Memo, 0},
                                         PhaseCase{"factoring_early", Memo, 1024},
                                         PhaseCase{"factoring_later", Memo, 64 * 1024},
                                         PhaseCase{"plain_early", Plain, 1024},
                                         PhaseCase{"plain_later", Plain, 64 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

// A chain of thousands of small blocks: each block is cheap, so the stop must be looked for
// between blocks and in the combination, not only inside the engines.
TEST(StopOutsideTheEngines, LongChainsAndTheirCombination) {
    const int K = 3000;
    const Graph g = reltest::MakeGraph(3 * K + 1, reltest::ChainOfFourCycles(K, 0.9));
    std::stop_source source;
    source.request_stop();
    const FactoringOptions stopped{.stop = source.get_token()};
    EXPECT_THROW(ReliabilityProfile(g, 1, std::uint16_t(3 * K + 1), std::nullopt, stopped),
                 CalculationCancelled);
    EXPECT_THROW(CalcDiamConstrReliab(g, 1, std::uint16_t(3 * K + 1), 6000, stopped),
                 CalculationCancelled);

    // The combination alone: rows of two budgets each, combined for a wide range.
    std::vector<BlockRow> rows(K + 1);
    for (int k = 1; k <= K; ++k) rows[k] = {1, 3, 3, {0.9, 0.9, 0.9 + 0.1 * 0.729}};
    Budget budget(0, source.get_token());
    EXPECT_THROW(CombineBlocks(rows, 3000, 9000, &budget), CalculationCancelled);
    // Without a stop, every bound's value is the single bound's double.
    const std::vector<double> all = CombineBlocks(rows, 3000, 3010, nullptr);
    for (std::uint16_t d = 3000; d <= 3010; ++d)
        EXPECT_EQ(all[d - 3000], CombineBlocks(rows, d)) << d;
}

} // namespace
