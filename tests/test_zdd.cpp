// The family operations of the zero-suppressed diagram, against the same operations on explicit
// families of sets (each set a bit mask over a few variables), made by one thread or by two
// sharing the nodes.
#include "reliability/diagram/Zdd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace rel;
using namespace rel::diagram;

constexpr std::uint32_t Vars = 5;
using Family = std::set<std::uint32_t>;

std::uint32_t Build(Zdd& zdd, const Family& family, std::uint32_t var = 0) {
    if (family.empty()) return Bottom;
    if (var == Vars) return Top; // only the empty set is left
    Family without, with;
    for (std::uint32_t x : family) (x >> var & 1 ? with : without).insert(x & ~(1u << var));
    const std::uint32_t lo = Build(zdd, without, var + 1), hi = Build(zdd, with, var + 1);
    return zdd.Make(var, lo, hi);
}

void Collect(const Zdd& zdd, std::uint32_t f, std::uint32_t prefix, Family& out) {
    if (f == Bottom) return;
    if (f == Top) {
        out.insert(prefix);
        return;
    }
    ASSERT_LT(zdd.Var(f), Vars);
    ASSERT_NE(zdd[f].hi, Bottom) << "a high child of Bottom is suppressed";
    Collect(zdd, zdd[f].lo, prefix, out);
    Collect(zdd, zdd[f].hi, prefix | 1u << zdd.Var(f), out);
}

Family Sets(const Zdd& zdd, std::uint32_t f) {
    Family out;
    Collect(zdd, f, 0, out);
    return out;
}

Family NonSupOf(const Family& l, const Family& h) {
    Family out;
    for (std::uint32_t x : l) {
        bool covered = false;
        for (std::uint32_t y : h) covered = covered || (y & ~x) == 0;
        if (!covered) out.insert(x);
    }
    return out;
}

Family UnionOf(Family a, const Family& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Random families over 5 variables, from the empty family and {{}} to dense ones, with pairs
// that share sets, nest or are equal.
std::vector<Family> Families() {
    std::vector<Family> out{{}, {0}, {0, 3, 17}, {31}, {1, 2, 4, 8, 16}};
    std::mt19937 rng(7);
    for (int k = 0; k < 60; ++k) {
        Family f;
        const int size = int(rng() % 12), span = k % 3 == 0 ? 8 : 32;
        for (int i = 0; i < size; ++i) f.insert(std::uint32_t(rng() % span));
        out.push_back(f);
        if (k % 5 == 0 && !f.empty()) { // a subfamily of the one before
            Family sub;
            for (std::uint32_t x : f)
                if (rng() % 2) sub.insert(x);
            out.push_back(sub);
        }
    }
    return out;
}

std::vector<std::uint32_t> BuildAll(Zdd& zdd, const std::vector<Family>& families) {
    std::vector<std::uint32_t> nodes;
    for (const Family& f : families) nodes.push_back(Build(zdd, f));
    return nodes;
}

// run(zdd, false, mine) on this thread and, at the same time, run(view, true, theirs) through a
// view of the shared zdd on another.
template <typename Run, typename Results>
void OnBothThreads(Zdd& zdd, const Run& run, Results& mine, Results& theirs) {
    std::atomic<bool> stop{false};
    std::thread other([&] {
        Zdd view(zdd, stop, 256);
        run(view, true, theirs);
    });
    run(zdd, false, mine);
    other.join();
}

TEST(Zdd, OperationsMatchExplicitFamiliesAndStayCanonical) {
    Budget budget(FactoringOptions{});
    Zdd zdd(budget);
    const std::vector<Family> families = Families();
    std::vector<std::uint32_t> nodes;
    for (const Family& f : families) {
        nodes.push_back(Build(zdd, f));
        ASSERT_EQ(Sets(zdd, nodes.back()), f);
    }
    for (std::size_t i = 0; i < families.size(); ++i)
        for (std::size_t j = 0; j < families.size(); ++j) {
            const Family& l = families[i];
            const Family& h = families[j];
            const Family nonSup = NonSupOf(l, h), unionOf = UnionOf(l, h);
            const Family works = UnionOf(h, nonSup);
            // Whether every set of l holds one of h's, asked before NonSup has made its result.
            EXPECT_EQ(zdd.Covers(nodes[i], nodes[j]), nonSup.empty()) << i << ' ' << j;
            // Equal families are the same node: the results are compared by id as well.
            const std::uint32_t u = zdd.Union(nodes[i], nodes[j]);
            const std::uint32_t n = zdd.NonSup(nodes[i], nodes[j]);
            const std::uint32_t w = zdd.UnionNonSup(nodes[i], nodes[j]);
            EXPECT_EQ(Sets(zdd, u), unionOf) << i << ' ' << j;
            EXPECT_EQ(Sets(zdd, n), nonSup) << i << ' ' << j;
            EXPECT_EQ(Sets(zdd, w), works) << i << ' ' << j;
            EXPECT_EQ(u, Build(zdd, unionOf));
            EXPECT_EQ(n, Build(zdd, nonSup));
            EXPECT_EQ(w, Build(zdd, works));
            EXPECT_EQ(w, zdd.Union(nodes[j], n)) << "one pass or two, the same node";
        }
}

// Once shared, the owner and a view on another thread make the same families at once, in
// opposite orders: each result is the explicit family, and equal families are one node whoever
// made it first (the ids agree between the threads and with a fresh build).
TEST(Zdd, SharedViewsKeepOneNodePerFamily) {
    Budget budget(FactoringOptions{});
    Zdd zdd(budget);
    const std::vector<Family> families = Families();
    const std::vector<std::uint32_t> nodes = BuildAll(zdd, families);
    std::size_t grownTo = 0;
    zdd.Share([&](std::size_t count) { grownTo = count; });

    const std::size_t count = families.size();
    using Results = std::vector<std::uint32_t>; // Union, NonSup, UnionNonSup per pair
    auto run = [&](Zdd& z, bool backwards, Results& out) {
        out.assign(3 * count * count, 0);
        for (std::size_t k = 0; k < count * count; ++k) {
            const std::size_t pair = backwards ? count * count - 1 - k : k;
            const std::uint32_t f = nodes[pair / count], g = nodes[pair % count];
            out[3 * pair] = z.Union(f, g);
            out[3 * pair + 1] = z.NonSup(f, g);
            out[3 * pair + 2] = z.UnionNonSup(f, g);
        }
    };
    Results mine, theirs;
    OnBothThreads(zdd, run, mine, theirs);
    ASSERT_EQ(mine, theirs);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < count; ++j) {
            const Family nonSup = NonSupOf(families[i], families[j]);
            const Family unionOf = UnionOf(families[i], families[j]);
            const std::size_t at = 3 * (i * count + j);
            EXPECT_EQ(Sets(zdd, mine[at]), unionOf) << i << ' ' << j;
            EXPECT_EQ(Sets(zdd, mine[at + 1]), nonSup) << i << ' ' << j;
            EXPECT_EQ(Sets(zdd, mine[at + 2]), UnionOf(families[j], nonSup)) << i << ' ' << j;
            EXPECT_EQ(mine[at], Build(zdd, unionOf));
            EXPECT_EQ(mine[at + 1], Build(zdd, nonSup));
        }
    EXPECT_GE(grownTo, zdd.size()) << "the per-node tables cover every id handed out";
}

// The shared unique table grows while both threads make nodes: each makes the family {{a, b}}
// for every pair of 700 variables, in opposite orders. 244 650 families are far more than the
// table's first slices hold, so it doubles several times under them. Each family is one node,
// whichever thread made it, and is found again afterwards.
TEST(Zdd, TheSharedTableGrowsUnderBothThreads) {
    Budget budget(FactoringOptions{});
    Zdd zdd(budget);
    zdd.Share([](std::size_t) {});
    constexpr std::uint32_t Count = 700;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t a = 0; a < Count; ++a)
        for (std::uint32_t b = a + 1; b < Count; ++b) pairs.emplace_back(a, b);
    auto make = [](Zdd& z, std::pair<std::uint32_t, std::uint32_t> ab) {
        return z.Make(ab.first, Bottom, z.Make(ab.second, Bottom, Top));
    };
    auto run = [&](Zdd& z, bool backwards, std::vector<std::uint32_t>& out) {
        out.assign(pairs.size(), 0);
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const std::size_t at = backwards ? pairs.size() - 1 - k : k;
            out[at] = make(z, pairs[at]);
        }
    };
    std::vector<std::uint32_t> mine, theirs;
    OnBothThreads(zdd, run, mine, theirs);
    ASSERT_EQ(mine, theirs);
    EXPECT_EQ(std::set<std::uint32_t>(mine.begin(), mine.end()).size(), pairs.size());
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const Zdd::Node& nd = zdd[mine[k]];
        ASSERT_EQ(nd.var, pairs[k].first);
        ASSERT_EQ(nd.lo, Bottom);
        ASSERT_EQ(zdd.Var(nd.hi), pairs[k].second);
        ASSERT_EQ(zdd[nd.hi].lo, Bottom);
        ASSERT_EQ(zdd[nd.hi].hi, Top);
        ASSERT_EQ(make(zdd, pairs[k]), mine[k]) << "found again once the table has grown";
    }
}

// A view whose stop is set ends its work with Stopped.
TEST(Zdd, AStoppedViewThrowsStopped) {
    Budget budget(FactoringOptions{});
    Zdd zdd(budget);
    const std::vector<std::uint32_t> nodes = BuildAll(zdd, Families());
    zdd.Share([](std::size_t) {});
    std::atomic<bool> stop{true};
    Zdd view(zdd, stop, 256);
    EXPECT_THROW(
        {
            for (int round = 0; round < 2000; ++round)
                for (std::uint32_t f : nodes)
                    for (std::uint32_t g : nodes) view.NonSup(f, g);
        },
        Zdd::Stopped);
}

} // namespace
