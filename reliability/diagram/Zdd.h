// The zero-suppressed diagram: nodes, the unique table and the operation cache.
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/EngineCommon.h"
#include "reliability/diagram/Chunked.h"
#include "reliability/diagram/DiagramCommon.h"
#include "reliability/diagram/HugePages.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rel::diagram {

// ---------------------------------------------------------------------------------------------
// The zero-suppressed diagram: nodes, unique table, operation cache

class Zdd {
public:
    struct Node {
        std::uint32_t var, lo, hi;
    };

    explicit Zdd(Budget& budget) : budget_(budget), nodes_(budget) {
        nodes_.push_back({TerminalVar, Bottom, Bottom});
        nodes_.push_back({TerminalVar, Top, Top});
        Resize(table_, 128);
        Resize(cache_, 256);
    }

    const Node& operator[](std::uint32_t f) const { return nodes_[f]; }
    std::uint32_t Var(std::uint32_t f) const { return nodes_[f].var; }
    std::size_t size() const { return nodes_.size(); }

    std::uint32_t Make(std::uint32_t var, std::uint32_t lo, std::uint32_t hi) {
        if (hi == Bottom) return lo;
        ++uniqueLookups_;
        std::size_t mask = table_.size() - 1;
        std::size_t i = Hash3(var, lo, hi) & mask;
        while (table_[i] != 0) {
            const Node& nd = nodes_[table_[i]];
            if (nd.var == var && nd.lo == lo && nd.hi == hi) {
                ++uniqueFound_;
                return table_[i];
            }
            i = (i + 1) & mask;
        }
        if (nodes_.size() >= UINT32_MAX - 1) throw MemoryLimitExceeded(budget_.limit());
        const auto id = std::uint32_t(nodes_.size());
        nodes_.push_back({var, lo, hi});
        table_[i] = id;
        if (nodes_.size() * 2 > table_.size()) Rehash();
        // The operation cache only speeds things up: it stops growing when the budget is short.
        // Past a megabyte a quarter of the nodes is enough: most misses are operations met for
        // the first time, and on the 7 x 7 grid at D = 18 a cache as large as the node table
        // took a third more memory and no less time. (Small diagrams keep one entry per node:
        // there a smaller cache costs time and saves nothing.)
        const std::size_t nodesPerEntry = cache_.size() < (std::size_t(1) << 16) ? 1 : 4;
        if (nodes_.size() > nodesPerEntry * cache_.size() &&
            cache_.size() < (std::size_t(1) << 24) &&
            budget_.Fits(cache_.size() * 2 * sizeof(Entry)))
            Resize(cache_, cache_.size() * 2);
        return id;
    }

    // F or G.
    std::uint32_t Union(std::uint32_t f, std::uint32_t g) {
        if (f == Bottom) return g;
        if (g == Bottom || f == g) return f;
        if (f > g) std::swap(f, g);
        if (auto hit = Lookup(OpUnion, f, g)) return *hit;
        budget_.Poll();
        const Node a = nodes_[f], b = nodes_[g];
        std::uint32_t r;
        if (a.var < b.var)
            r = Make(a.var, Union(a.lo, g), a.hi);
        else if (b.var < a.var)
            r = Make(b.var, Union(f, b.lo), b.hi);
        else
            r = Make(a.var, Union(a.lo, b.lo), Union(a.hi, b.hi));
        Store(OpUnion, f, g, r);
        return r;
    }

    // The sets of F that contain no set of G.
    std::uint32_t NonSup(std::uint32_t f, std::uint32_t g) {
        if (g == Bottom || f == Bottom) return f;
        if (g == Top || f == g) return Bottom;
        if (auto hit = Lookup(OpNonSup, f, g)) return *hit;
        budget_.Poll();
        const Node a = nodes_[f], b = nodes_[g];
        std::uint32_t r;
        if (a.var < b.var)
            r = Make(a.var, NonSup(a.lo, g), NonSup(a.hi, g));
        else if (b.var < a.var)
            r = NonSup(f, b.lo);
        else
            r = Make(a.var, NonSup(a.lo, b.lo), NonSup(NonSup(a.hi, b.lo), b.hi));
        Store(OpNonSup, f, g, r);
        return r;
    }

    // The family of the node nd with its first edge working: the sets that hold the edge, without
    // it, and the sets without it that contain none of those.
    std::uint32_t Works(const Node& nd) { return UnionNonSup(nd.lo, nd.hi); }

    // H together with the sets of L that contain no set of H: Union(h, NonSup(l, h)) in one pass,
    // without building the NonSup diagram on its own first.
    std::uint32_t UnionNonSup(std::uint32_t l, std::uint32_t h) {
        if (h == Bottom || l == h) return h == Bottom ? l : h;
        if (l == Bottom || h == Top) return h;
        if (auto hit = Lookup(OpUnionNonSup, l, h)) return *hit;
        budget_.Poll();
        const Node a = nodes_[l], b = nodes_[h];
        std::uint32_t r;
        if (a.var < b.var)
            r = Make(a.var, UnionNonSup(a.lo, h), NonSup(a.hi, h));
        else if (b.var < a.var)
            r = Make(b.var, UnionNonSup(l, b.lo), b.hi);
        else
            r = Make(a.var, UnionNonSup(a.lo, b.lo), UnionNonSup(NonSup(a.hi, b.lo), b.hi));
        Store(OpUnionNonSup, l, h, r);
        return r;
    }

    // Adds the lookups of the unique table and the operation cache so far to stats.
    void Report(FactoringStats& stats) const {
        stats.uniqueLookups += uniqueLookups_;
        stats.uniqueFound += uniqueFound_;
        stats.cacheLookups += cacheLookups_;
        stats.cacheFound += cacheFound_;
    }

private:
    enum : std::uint32_t { OpUnion = 1, OpNonSup = 2, OpUnionNonSup = 3 };
    struct Entry {
        std::uint32_t op = 0, f = 0, g = 0, r = 0;
    };

    static std::uint64_t Hash3(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
        std::uint64_t h =
            a * 0x9E3779B97F4A7C15ull ^ (b + 0xBF58476D1CE4E5B9ull) * 0x94D049BB133111EBull;
        h ^= (c + 0x632BE59BD9B4E019ull) * 0xD6E8FEB86659FD93ull;
        return h ^ (h >> 29);
    }

    template <typename T> using Table = std::vector<T, LargeAllocator<T>>;

    template <typename T> void Resize(Table<T>& v, std::size_t count) {
        budget_.Charge(count * sizeof(T));
        Free(v, budget_);
        v.assign(count, T{});
    }

    void Rehash() {
        Resize(table_, table_.size() * 2);
        const std::size_t mask = table_.size() - 1;
        for (std::uint32_t id = 2; id < nodes_.size(); ++id) {
            const Node& nd = nodes_[id];
            std::size_t i = Hash3(nd.var, nd.lo, nd.hi) & mask;
            while (table_[i] != 0) i = (i + 1) & mask;
            table_[i] = id;
        }
    }

    std::optional<std::uint32_t> Lookup(std::uint32_t op, std::uint32_t f, std::uint32_t g) {
        ++cacheLookups_;
        const Entry& e = cache_[Hash3(op, f, g) & (cache_.size() - 1)];
        if (e.op == op && e.f == f && e.g == g) {
            ++cacheFound_;
            return e.r;
        }
        return std::nullopt;
    }
    void Store(std::uint32_t op, std::uint32_t f, std::uint32_t g, std::uint32_t r) {
        cache_[Hash3(op, f, g) & (cache_.size() - 1)] = {op, f, g, r};
    }

    Budget& budget_;
    std::uint64_t uniqueLookups_ = 0, uniqueFound_ = 0, cacheLookups_ = 0, cacheFound_ = 0;
    Chunked<Node> nodes_;
    Table<std::uint32_t> table_; // node ids, 0 = empty
    Table<Entry> cache_;
};

} // namespace rel::diagram
