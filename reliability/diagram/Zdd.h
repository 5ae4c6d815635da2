// The zero-suppressed diagram: nodes, the unique table and the operation cache.
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/Contract.h"
#include "reliability/EngineCommon.h"
#include "reliability/SlotCode.h"
#include "reliability/diagram/Chunked.h"
#include "reliability/diagram/DiagramCommon.h"
#include "reliability/diagram/HugePages.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace rel::diagram {

// ---------------------------------------------------------------------------------------------
// The zero-suppressed diagram: nodes, unique table, operation cache

// A diagram is made by one thread until Share(); from then on a second thread may work on the
// same nodes through a view of its own (the constructor from an owner), with an operation cache
// and counts of its own. Nodes never change once made, so a node id handed from one thread to
// another reads the same node in both; the unique table is split into segments, each behind a
// lock of its own, so that equal families stay one node whichever thread makes them. The
// segments are slices of one table, which sits on huge pages as the table of a diagram alone
// does: with a block of memory each, the segments of a diagram under eight million nodes were on
// ordinary pages, and a shared diagram took 30 % longer with one thread at work on it.
class Zdd {
public:
    struct Node {
        std::uint32_t var, lo, hi;
        // The fewest and the most edges in a set of the family (Bottom: none, so the fewest
        // above any count and the most 0), capped at NoCount.
        std::uint16_t fewest, most;
    };
    static constexpr std::uint16_t NoCount = UINT16_MAX;

    explicit Zdd(Budget& budget)
        : budget_(budget), own_(std::make_unique<Core>(budget)), core_(*own_) {
        core_.nodes.push_back({TerminalVar, Bottom, Bottom, NoCount, 0});
        core_.nodes.push_back({TerminalVar, Top, Top, 0, 0});
        Resize(core_.table, 128);
        Resize(cache_, 256);
    }

    // A view of owner's nodes for another thread, which ends its work with Stopped once stop
    // is set; its operation cache starts with cacheEntries entries (a power of two).
    // Precondition: owner has been shared and outlives the view.
    Zdd(Zdd& owner, const std::atomic<bool>& stop, std::size_t cacheEntries)
        : budget_(owner.budget_), core_(owner.core_), stop_(&stop) {
        Resize(cache_, cacheEntries);
    }

    Zdd(const Zdd&) = delete;
    Zdd& operator=(const Zdd&) = delete;
    ~Zdd() {
        Free(cache_, budget_);
        if (own_) Free(core_.table, budget_);
    }

    // Thrown by a view whose stop was set.
    struct Stopped {};

    const Node& operator[](std::uint32_t f) const { return core_.nodes[f]; }
    std::uint32_t Var(std::uint32_t f) const { return core_.nodes[f].var; }
    // The ids handed out so far (in a shared diagram some at the end of a view's block are
    // unused).
    std::size_t size() const { return core_.nodes.size(); }

    // From now on views of this diagram may work on it from other threads. grow(count) is
    // called, under a lock, before ids below count are first handed out, so that tables kept
    // per node can be grown to match (it must not throw once it has grown them). Called once,
    // by the owner's thread, with no view yet.
    void Share(std::function<void(std::size_t)> grow) {
        Core& st = core_;
        st.nodes.ReserveChunks(std::size_t(UINT32_MAX) + 1);
        auto segments = std::make_unique<Segment[]>(Segments);
        std::uint32_t most = 0;
        for (std::uint32_t id = 2; id < st.nodes.size(); ++id)
            most = std::max(most, ++segments[SegmentOf(st.nodes[id])].count);
        // A quarter full at most, so that the fullest slice has room to grow.
        std::uint32_t sliceBits = FirstSliceBits;
        while ((std::size_t(1) << sliceBits) < 4 * std::size_t(most)) ++sliceBits;
        Table<std::uint32_t> table = Charged(Segments << sliceBits);
        std::fill(table.begin(), table.end(), 0);
        EnterAll(table.data(), sliceBits, SegmentBits, 0, Segments);
        Free(st.table, budget_);
        st.table = std::move(table);
        st.sliceBits = sliceBits;
        st.segments = std::move(segments);
        st.grow = std::move(grow);
        // The owner's block: up to the end of the chunk the nodes have reached (at least the
        // first chunk, which must not move from now on).
        next_ = end_ = std::uint32_t(st.nodes.size()); // empty, should Extend throw
        const std::size_t end = std::max<std::size_t>(
            Chunked<Node>::ChunkSize, (st.nodes.size() + Chunked<Node>::ChunkSize - 1) /
                                          Chunked<Node>::ChunkSize * Chunked<Node>::ChunkSize);
        Extend(end);
        end_ = std::uint32_t(end);
    }

    std::uint32_t Make(std::uint32_t var, std::uint32_t lo, std::uint32_t hi) {
        if (hi == Bottom) return lo;
        ++uniqueLookups_;
        const std::uint32_t id = core_.segments ? MakeShared(var, lo, hi) : MakeAlone(var, lo, hi);
        // The operation cache only speeds things up: it stops growing when the budget is short.
        // Past a megabyte, where the operations are few per node, a quarter of the nodes is
        // enough: most misses are operations met for the first time, and on the 7 x 7 grid at
        // D = 18 a cache as large as the node table took a third more memory and no less time.
        // Where they are many (the grids at large bounds: 23 lookups per node at D = 26, 45 at
        // D = 30) the misses are results evicted before their reuse, and one entry per node pays
        // (D = 26: a third fewer lookups, a quarter less time). Small diagrams keep one entry per
        // node: there a smaller cache costs time and saves nothing.
        const std::size_t nodes = NodeCount();
        const bool many = cacheLookups_ >= ManyLookupsPerNode * nodes;
        const std::size_t nodesPerEntry = cache_.size() < (std::size_t(1) << 16) || many ? 1 : 4;
        if (nodes > nodesPerEntry * cache_.size() && cache_.size() < MaxCacheEntries &&
            budget_.Fits(cache_.size() * 2 * sizeof(Entry)))
            Resize(cache_, cache_.size() * 2);
        return id;
    }

    // The node (nd.var, lo, hi), where f is the node nd: f itself when the children are nd's.
    std::uint32_t Remake(std::uint32_t f, const Node& nd, std::uint32_t lo, std::uint32_t hi) {
        return lo == nd.lo && hi == nd.hi ? f : Make(nd.var, lo, hi);
    }

    // F or G.
    std::uint32_t Union(std::uint32_t f, std::uint32_t g) {
        if (f == Bottom) return g;
        if (g == Bottom || f == g) return f;
        if (f > g) std::swap(f, g);
        if (auto hit = Lookup(OpUnion, f, g)) return *hit;
        Poll();
        const Node a = core_.nodes[f], b = core_.nodes[g];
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
        const Node a = core_.nodes[f], b = core_.nodes[g];
        // A set holds no set with more edges than it has.
        if (b.fewest > a.most) return f;
        if (auto hit = Lookup(OpNonSup, f, g)) return *hit;
        Poll();
        std::uint32_t r;
        if (a.var < b.var)
            r = Remake(f, a, NonSup(a.lo, g), NonSup(a.hi, g));
        else if (b.var < a.var)
            r = NonSup(f, b.lo);
        else
            r = Remake(f, a, NonSup(a.lo, b.lo), NonSup(NonSup(a.hi, b.lo), b.hi));
        Store(OpNonSup, f, g, r);
        return r;
    }

    // Whether every set of F contains a set of G: NonSup(f, g) == Bottom, found without building
    // that family, and at the first set of F that contains none.
    bool Covers(std::uint32_t f, std::uint32_t g) {
        if (f == Bottom || g == Top || f == g) return true;
        if (g == Bottom) return false;
        if (f == Top) return HoldsEmpty(g);
        const Node a = core_.nodes[f], b = core_.nodes[g];
        // The smallest set of F holds a set of G only if G has one as small.
        if (b.fewest > a.fewest) return false;
        if (auto hit = Lookup(OpCovers, f, g)) return *hit == Top;
        Poll();
        bool r;
        if (a.var < b.var)
            r = Covers(a.lo, g) && Covers(a.hi, g);
        else if (b.var < a.var)
            r = Covers(f, b.lo);
        else
            r = Covers(a.lo, b.lo) && Covers(NonSup(a.hi, b.lo), b.hi);
        Store(OpCovers, f, g, r ? Top : Bottom);
        return r;
    }

    // Whether the empty set is one of F's.
    bool HoldsEmpty(std::uint32_t f) const {
        while (f > Top) f = core_.nodes[f].lo;
        return f == Top;
    }

    // The family of the node nd with its first edge working: the sets that hold the edge, without
    // it, and the sets without it that contain none of those.
    std::uint32_t Works(const Node& nd) { return UnionNonSup(nd.lo, nd.hi); }

    // H together with the sets of L that contain no set of H: Union(h, NonSup(l, h)) in one pass,
    // without building the NonSup diagram on its own first.
    std::uint32_t UnionNonSup(std::uint32_t l, std::uint32_t h) {
        if (h == Bottom || l == h) return h == Bottom ? l : h;
        if (l == Bottom || h == Top) return h;
        const Node a = core_.nodes[l], b = core_.nodes[h];
        if (b.fewest > a.most) return Union(l, h);
        if (auto hit = Lookup(OpUnionNonSup, l, h)) return *hit;
        Poll();
        std::uint32_t r;
        if (a.var < b.var)
            r = Make(a.var, UnionNonSup(a.lo, h), NonSup(a.hi, h));
        else if (b.var < a.var)
            r = Remake(h, b, UnionNonSup(l, b.lo), b.hi);
        else
            r = Remake(h, b, UnionNonSup(a.lo, b.lo), UnionNonSup(NonSup(a.hi, b.lo), b.hi));
        Store(OpUnionNonSup, l, h, r);
        return r;
    }

    // The owner polls its budget (a stop request throws CalculationCancelled); a view throws
    // Stopped once its stop is set. Cheap enough for inner loops.
    void Poll() {
        if (!stop_)
            budget_.Poll();
        else if ((++ticks_ & 1023) == 0 && stop_->load(std::memory_order_relaxed))
            throw Stopped{};
    }

    std::size_t CacheEntries() const { return cache_.size(); }

    // Adds this view's lookups of the unique table and the operation cache so far to stats.
    void Report(FactoringStats& stats) const {
        stats.uniqueLookups += uniqueLookups_;
        stats.uniqueFound += uniqueFound_;
        stats.cacheLookups += cacheLookups_;
        stats.cacheFound += cacheFound_;
    }

private:
    enum : std::uint32_t { OpUnion = 1, OpNonSup = 2, OpUnionNonSup = 3, OpCovers = 4 };
    static constexpr std::uint64_t ManyLookupsPerNode = 12;
    static constexpr std::size_t MaxCacheEntries = std::size_t(1) << 26; // 1 GiB
    static constexpr int SegmentBits = 12;
    static constexpr std::size_t Segments = std::size_t(1) << SegmentBits;
    // The smallest shared table holds half its slots' worth of ids and the unused blocks of up
    // to eight views, so that every id handed out fits beside its tag.
    static constexpr std::uint32_t FirstSliceBits = 6;
    // The parts a doubling of the shared table is made in, one for each thread at work.
    static constexpr std::uint32_t GrowParts = 2;
    static_assert((Segments << FirstSliceBits) / 2 + 8 * Chunked<Node>::ChunkSize <=
                  (Segments << FirstSliceBits));

    struct Entry {
        std::uint32_t op = 0, f = 0, g = 0, r = 0;
    };
    template <typename T> using Table = std::vector<T, LargeAllocator<T>>;

    // One lock's share of a shared unique table: a slice of the table, open addressing over
    // node ids (0 = empty) within it.
    struct alignas(64) Segment {
        std::atomic<bool> busy{false};
        std::uint32_t count = 0;
    };

    // What the owner and its views share.
    struct Core {
        explicit Core(Budget& budget) : nodes(budget) {}
        Chunked<Node> nodes;
        Table<std::uint32_t> table;            // alone: node ids, 0 = empty
        std::unique_ptr<Segment[]> segments;   // shared: the locks and counts of table's slices
        std::uint32_t sliceBits = 0;           // shared: each slice has 2^sliceBits slots
        std::mutex growing;                    // shared: handing out blocks of ids
        std::atomic<std::size_t> handedOut{0}; // shared: nodes.size(), for any thread to read
        std::function<void(std::size_t)> grow;
        // shared: the doubling under way (see GrowShared). Its table and slice size are set
        // before its number is, and read after a part of it is taken.
        std::uint32_t* doubled = nullptr;
        std::uint32_t doubledSliceBits = 0;
        std::atomic<std::uint64_t> doubling{GrowParts}; // its number << 32 | its next part
        std::atomic<std::uint32_t> partsDone{0};
    };

    class SpinLock {
    public:
        // wait() is called over and over while another thread holds the lock.
        template <typename Wait> SpinLock(std::atomic<bool>& busy, Wait wait) : busy_(busy) {
            Acquire(busy_, wait);
        }
        ~SpinLock() { Release(busy_); }
        SpinLock(const SpinLock&) = delete;
        SpinLock& operator=(const SpinLock&) = delete;

        template <typename Wait> static void Acquire(std::atomic<bool>& busy, Wait wait) {
            while (busy.exchange(true, std::memory_order_acquire))
                while (busy.load(std::memory_order_relaxed)) wait();
        }
        static void Release(std::atomic<bool>& busy) {
            busy.store(false, std::memory_order_release);
        }

    private:
        std::atomic<bool>& busy_;
    };

    static std::uint64_t Hash3(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
        std::uint64_t h =
            a * 0x9E3779B97F4A7C15ull ^ (b + 0xBF58476D1CE4E5B9ull) * 0x94D049BB133111EBull;
        h ^= (c + 0x632BE59BD9B4E019ull) * 0xD6E8FEB86659FD93ull;
        return h ^ (h >> 29);
    }
    static std::uint64_t HashOf(const Node& nd) { return Hash3(nd.var, nd.lo, nd.hi); }
    static std::size_t SegmentOf(const Node& nd) { return HashOf(nd) >> (64 - SegmentBits); }

    std::size_t NodeCount() const {
        return core_.segments ? core_.handedOut.load(std::memory_order_relaxed)
                              : core_.nodes.size();
    }

    // The node (var, lo, hi) with its counts of edges.
    Node Counted(std::uint32_t var, std::uint32_t lo, std::uint32_t hi) const {
        const Node& l = core_.nodes[lo];
        const Node& h = core_.nodes[hi];
        const auto up = [](std::uint16_t count) {
            return count == NoCount ? NoCount : std::uint16_t(count + 1);
        };
        return {var, lo, hi, std::min(l.fewest, up(h.fewest)), std::max(l.most, up(h.most))};
    }

    // A table of count slots, charged to the budget, its contents not yet set.
    Table<std::uint32_t> Charged(std::size_t count) {
        budget_.Charge(count * sizeof(std::uint32_t));
        try {
            return Table<std::uint32_t>(count);
        } catch (...) {
            budget_.Release(count * sizeof(std::uint32_t));
            throw;
        }
    }

    template <typename T> void Resize(Table<T>& v, std::size_t count) {
        budget_.Charge(count * sizeof(T));
        Free(v, budget_);
        v.assign(count, T{});
    }

    // Where the node (var, lo, hi) is among slots (mask + 1 of them, searched in turn from
    // hash), or the empty slot where it would go. A slot holds a node id beside hash bits
    // (SlotCode): ids lie below the slot count, since a table alone is at most half full and a
    // shared one's ids run ahead of its nodes by less than a block per view; ids 0 and 1 are
    // never entered, so that 0 is an empty slot.
    std::size_t Probe(const std::uint32_t* slots, std::size_t mask, SlotCode code,
                      std::uint64_t hash, std::uint32_t var, std::uint32_t lo,
                      std::uint32_t hi) const {
        std::size_t i = hash & mask;
        while (slots[i] != 0) {
            if (code.Matches(slots[i], hash)) {
                const Node& nd = core_.nodes[code.Id(slots[i])];
                if (nd.var == var && nd.lo == lo && nd.hi == hi) break;
            }
            i = (i + 1) & mask;
        }
        return i;
    }

    std::uint32_t MakeAlone(std::uint32_t var, std::uint32_t lo, std::uint32_t hi) {
        Table<std::uint32_t>& table = core_.table;
        const SlotCode code = SlotCodeFor(table.size());
        const std::uint64_t hash = Hash3(var, lo, hi);
        const std::size_t i = Probe(table.data(), table.size() - 1, code, hash, var, lo, hi);
        if (table[i] != 0) {
            ++uniqueFound_;
            return code.Id(table[i]);
        }
        if (core_.nodes.size() >= UINT32_MAX - 1) throw MemoryLimitExceeded(budget_.limit());
        const auto id = std::uint32_t(core_.nodes.size());
        core_.nodes.push_back(Counted(var, lo, hi));
        table[i] = code.Slot(id, hash);
        if (core_.nodes.size() * 2 > table.size()) Rehash();
        return id;
    }

    void Rehash() {
        Resize(core_.table, core_.table.size() * 2);
        const auto bits = std::uint32_t(std::countr_zero(core_.table.size()));
        EnterAll(core_.table.data(), bits, 0, 0, 1);
    }

    // The node is written before its id enters the segment, and both before the segment's lock
    // is let go: whoever finds the id under that lock reads the whole node. The table and its
    // slices' size change only under every segment's lock.
    std::uint32_t MakeShared(std::uint32_t var, std::uint32_t lo, std::uint32_t hi) {
        const std::uint64_t hash = Hash3(var, lo, hi);
        const std::size_t index = hash >> (64 - SegmentBits);
        Segment& seg = core_.segments[index];
        for (;;) {
            std::uint32_t sliceBits;
            {
                const SpinLock lock(seg.busy, [this] { HelpDouble(); });
                sliceBits = core_.sliceBits;
                std::uint32_t* slots = core_.table.data() + (index << sliceBits);
                const std::size_t mask = (std::size_t(1) << sliceBits) - 1;
                const SlotCode code = SlotCodeFor(Segments << sliceBits);
                const std::size_t i = Probe(slots, mask, code, hash, var, lo, hi);
                if (slots[i] != 0) {
                    ++uniqueFound_;
                    return code.Id(slots[i]);
                }
                if ((std::size_t(seg.count) + 1) * 2 <= mask + 1) {
                    if (next_ == end_) TakeBlock();
                    // At most half the slots hold ids, and each view's block runs less than a
                    // chunk ahead of them (see FirstSliceBits).
                    REL_ENSURE(code.Fits(next_), "a shared node's id fits beside its tag");
                    const std::uint32_t id = next_++;
                    core_.nodes[id] = Counted(var, lo, hi);
                    slots[i] = code.Slot(id, hash);
                    ++seg.count;
                    return id;
                }
            }
            // The slice is half full: every slice doubles, then the search starts again (the
            // other thread may have made the node meanwhile).
            GrowShared(sliceBits);
        }
    }

    // Doubles every slice of the shared table, unless another thread has done so since it
    // had 2^sliceBits slots. Takes every segment's lock, in order. The new table is made in
    // parts, each zeroed and filled by whichever thread takes it: this one, or one waiting for
    // a lock meanwhile (HelpDouble). On the development machine a fresh page's first touch costs
    // about 2 ns a byte, and both threads together touch twice as fast as one; one thread doubling
    // alone while the other waited took a tenth of the 7 x 7 grid's time at D = 24.
    void GrowShared(std::uint32_t sliceBits) {
        struct AllLocks {
            Segment* segments;
            std::size_t held = 0;
            ~AllLocks() {
                while (held > 0) SpinLock::Release(segments[--held].busy);
            }
        } locks{core_.segments.get()};
        for (; locks.held < Segments; ++locks.held)
            SpinLock::Acquire(core_.segments[locks.held].busy, [this] { HelpDouble(); });
        if (core_.sliceBits != sliceBits) return;
        Table<std::uint32_t> bigger = Charged(Segments << (sliceBits + 1));
        core_.doubled = bigger.data();
        core_.doubledSliceBits = sliceBits + 1;
        core_.partsDone.store(0, std::memory_order_relaxed);
        const std::uint64_t number = (core_.doubling.load(std::memory_order_relaxed) >> 32) + 1;
        core_.doubling.store(number << 32, std::memory_order_release);
        while (HelpDouble()) {}
        while (core_.partsDone.load(std::memory_order_acquire) < GrowParts) {}
        Free(core_.table, budget_);
        core_.table = std::move(bigger);
        core_.sliceBits = sliceBits + 1;
    }

    // Takes a part of the doubling under way and makes it, if one is left; whether it took one.
    // The part's table is read only after it is taken, and given back through partsDone.
    bool HelpDouble() {
        std::uint64_t ticket = core_.doubling.load(std::memory_order_relaxed);
        while (std::uint32_t(ticket) < GrowParts) {
            if (core_.doubling.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acquire,
                                                     std::memory_order_relaxed)) {
                const std::size_t slices = Segments / GrowParts;
                const std::size_t from = std::uint32_t(ticket) * slices;
                std::uint32_t* const slots = core_.doubled + (from << core_.doubledSliceBits);
                std::fill_n(slots, slices << core_.doubledSliceBits, 0);
                EnterAll(core_.doubled, core_.doubledSliceBits, SegmentBits, from, from + slices);
                core_.partsDone.fetch_add(1, std::memory_order_release);
                return true;
            }
        }
        return false;
    }

    // Enters every node made so far whose slice lies in [from, to) into table, zeroed there:
    // 2^segmentBits slices (1 for a diagram alone) of 2^sliceBits slots each, the slice taken
    // from the hash's top bits and searched from its low bits. In id order, so that the nodes
    // are read in turn: the home slots, at random, are fetched a few ids ahead. (Reading the
    // nodes in the order of the old table's slots cost two misses a node.) Ids handed out to a
    // view and not yet used hold the bottom node, and are passed over.
    void EnterAll(std::uint32_t* table, std::uint32_t sliceBits, int segmentBits, std::size_t from,
                  std::size_t to) const {
        const SlotCode code = SlotCodeFor(std::size_t(1) << (sliceBits + segmentBits));
        const std::size_t mask = (std::size_t(1) << sliceBits) - 1;
        const auto slice = [&](std::uint64_t hash) {
            return segmentBits == 0 ? 0 : std::size_t(hash >> (64 - segmentBits));
        };
        constexpr std::uint32_t Ahead = 16;
        const auto end = std::uint32_t(core_.nodes.size());
        for (std::uint32_t id = 2; id < end; ++id) {
            if (id + Ahead < end) {
                const std::uint64_t next = HashOf(core_.nodes[id + Ahead]);
                const std::size_t at = slice(next);
                if (at >= from && at < to)
                    __builtin_prefetch(table + (at << sliceBits) + (next & mask), 1);
            }
            const Node& nd = core_.nodes[id];
            if (nd.var == TerminalVar) continue;
            const std::uint64_t hash = HashOf(nd);
            const std::size_t at = slice(hash);
            if (at < from || at >= to) continue;
            std::uint32_t* slots = table + (at << sliceBits);
            std::size_t i = hash & mask;
            while (slots[i] != 0) i = (i + 1) & mask;
            slots[i] = code.Slot(id, hash);
        }
    }

    // A block of ids of this view's own: one chunk of the node table.
    void TakeBlock() {
        const std::lock_guard<std::mutex> lock(core_.growing);
        const std::size_t begin = core_.nodes.size();
        const std::size_t end = begin + Chunked<Node>::ChunkSize;
        if (end >= UINT32_MAX) throw MemoryLimitExceeded(budget_.limit());
        Extend(end);
        next_ = std::uint32_t(begin);
        end_ = std::uint32_t(end);
    }

    // Under the lock of growing (or before any view exists).
    void Extend(std::size_t end) {
        core_.nodes.resize(end, Node{TerminalVar, Bottom, Bottom, NoCount, 0});
        if (core_.grow) core_.grow(end);
        core_.handedOut.store(end, std::memory_order_relaxed);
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
    std::unique_ptr<Core> own_; // the owner's; empty in a view
    Core& core_;
    const std::atomic<bool>* stop_ = nullptr; // a view's
    std::uint32_t ticks_ = 0;
    std::uint32_t next_ = 0, end_ = 0; // shared: this view's block of ids
    std::uint64_t uniqueLookups_ = 0, uniqueFound_ = 0, cacheLookups_ = 0, cacheFound_ = 0;
    Table<Entry> cache_;
};

} // namespace rel::diagram
