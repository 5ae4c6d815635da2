// The classical engine: s-t reliability without a distance bound, by a frontier search whose
// state is the partition of the frontier into the pieces the working edges have joined so far.
#include "reliability/ClassicalEngine.h"
#include "graph/GraphOperations.h"
#include "reliability/BlockEngine.h"
#include "reliability/Contract.h"
#include "reliability/EngineCommon.h"
#include "reliability/PathEnumeration.h"
#include "reliability/SlotCode.h"
#include "reliability/Threads.h"
#include "reliability/diagram/EdgeOrders.h"
#include "reliability/diagram/SeriesChains.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <type_traits>

namespace rel {
namespace {

using diagram::Edge;

// Widest frontier the engine takes: a label per frontier vertex fits a byte, with room for the
// marks below. A wider frontier has more partitions than any memory holds.
constexpr std::size_t MaxFrontier = 250;
// Past this many states under the chosen order the calculation looks for a narrower one: below,
// it ends within some 0.2 s (the 10 x 10 grid takes 1.85 million states), and the search costs
// about 0.13 s on two cores (a real backbone of 300 edges once chains are single edges).
constexpr std::uint64_t ClassicalSearchAfterStates = 2'000'000;
constexpr std::uint8_t Unnamed = 255; // a label not yet renumbered

// Children of a state: another state of the next level, or one of the two outcomes.
constexpr std::uint32_t JoinedNode = UINT32_MAX, ApartNode = UINT32_MAX - 1;

// The query after the certain edges: those that work joined their ends into one vertex, those
// that fail are gone, and what is left is the uncertain edges on simple paths between terminals.
struct Reduced {
    std::vector<Edge> edges; // on the joined vertices 1..n
    std::size_t n = 0;
    std::vector<std::uint16_t> terminals; // distinct, as joined
};

// The edges of G on simple paths between terminals of K, in the input order.
std::vector<Edge> EdgesBetween(const Graph& G, const std::vector<std::uint16_t>& K) {
    const std::vector<char> on = EntriesBetweenTerminals(G, K);
    std::vector<Edge> edges = diagram::InputOrder(G);
    std::erase_if(edges, [&](const Edge& e) { return !on[EdgePosition(G, e.u, e.v)]; });
    return edges;
}

Reduced Reduce(const Graph& G, const std::vector<std::uint16_t>& K) {
    const std::vector<Edge> edges = EdgesBetween(G, K);
    const std::size_t n = G.KAO.size() - 1;
    std::vector<std::uint16_t> root(n + 1);
    std::iota(root.begin(), root.end(), std::uint16_t(0));
    auto find = [&](std::uint16_t x) {
        while (root[x] != x) x = root[x] = root[root[x]];
        return x;
    };
    for (const Edge& e : edges)
        if (e.q == 0.0) root[find(e.u)] = find(e.v);
    Reduced out;
    std::vector<std::uint16_t> number(n + 1, 0);
    auto renumber = [&](std::uint16_t x) {
        const std::uint16_t r = find(x);
        if (number[r] == 0) number[r] = std::uint16_t(++out.n);
        return number[r];
    };
    for (std::uint16_t x : K) {
        const std::uint16_t joined = renumber(x);
        if (std::find(out.terminals.begin(), out.terminals.end(), joined) == out.terminals.end())
            out.terminals.push_back(joined);
    }
    for (const Edge& e : edges)
        if (e.p != 0.0 && e.q != 0.0) out.edges.push_back({renumber(e.u), renumber(e.v), e.p, e.q});
    return out;
}

// What a level of the search does to the state: the frontier vertices in their slots, the
// vertices the edge brings in, the two ends, and where each slot of the next level comes from.
struct Step {
    std::uint32_t width = 0;            // slots of this level's states
    std::uint32_t entering = 0;         // vertices whose first edge this is: slots width, width + 1
    std::uint32_t u = 0, v = 0;         // the edge's ends, as slots of the working row
    std::vector<std::uint32_t> next;    // slot of the working row for each slot of the next level
    std::vector<std::uint32_t> leaving; // slots of the working row that leave the frontier
    std::vector<std::uint32_t> terminalsEntering; // their slots in the working row
    bool allEntered = false; // every terminal is in the working row or was before
};

std::vector<Step> Plan(const Reduced& r) {
    const std::size_t m = r.edges.size();
    std::vector<std::uint32_t> last(r.n + 1, 0);
    std::vector<char> seen(r.n + 1, 0);
    for (std::uint32_t i = 0; i < m; ++i) last[r.edges[i].u] = last[r.edges[i].v] = i;
    std::vector<Step> steps(m);
    std::vector<char> terminal(r.n + 1, 0);
    for (std::uint16_t x : r.terminals) terminal[x] = 1;
    std::size_t entered = 0;
    std::vector<std::uint16_t> frontier; // the vertex in each slot
    for (std::uint32_t i = 0; i < m; ++i) {
        Step& st = steps[i];
        st.width = std::uint32_t(frontier.size());
        std::vector<std::uint16_t> row = frontier;
        for (auto x : {r.edges[i].u, r.edges[i].v})
            if (!seen[x]) {
                seen[x] = 1;
                if (terminal[x]) {
                    st.terminalsEntering.push_back(std::uint32_t(row.size()));
                    ++entered;
                }
                row.push_back(x);
            }
        st.entering = std::uint32_t(row.size() - frontier.size());
        st.allEntered = entered == r.terminals.size();
        auto slot = [&](std::uint16_t x) {
            return std::uint32_t(std::find(row.begin(), row.end(), x) - row.begin());
        };
        st.u = slot(r.edges[i].u);
        st.v = slot(r.edges[i].v);
        frontier.clear();
        for (std::uint32_t k = 0; k < row.size(); ++k) {
            if (last[row[k]] == i) {
                st.leaving.push_back(k);
            } else {
                st.next.push_back(k);
                frontier.push_back(row[k]);
            }
        }
    }
    return steps;
}

// The states of one level: each a row of slot labels (pieces numbered by first slot) followed
// by the labels of the pieces holding s and t, stored flat and found again by open addressing.
class Level {
public:
    // expected: about how many states the level will hold (the last level's count).
    Level(std::size_t stride, std::size_t expected, Budget& budget)
        : stride_(stride), budget_(budget) {
        std::size_t size = 1024;
        while (size < 2 * expected) size *= 2;
        Reserve(slots_, size, budget_);
        slots_.assign(size, Empty);
        Reserve(bytes_, expected * stride_, budget_);
    }
    ~Level() {
        Free(bytes_, budget_);
        Free(slots_, budget_);
    }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    std::size_t size() const { return count_; }
    const std::uint8_t* at(std::uint32_t i) const {
        return bytes_.data() + std::size_t(i) * stride_;
    }

    // The number of the state key, added when new. A slot holds the number beside bits of the
    // key's hash (SlotCode: numbers stay below half the slot count), so that a search reads
    // only the keys whose bits match; Empty is never a number's slot, whose top number bit is 0.
    // (Slots of eight bytes with the whole hash made the table larger and the search slower.)
    std::uint32_t Find(const std::uint8_t* key) { return Find(key, Hash(key)); }
    // The same, with the key's Hash.
    std::uint32_t Find(const std::uint8_t* key, std::uint64_t hash) {
        if (2 * (count_ + 1) > slots_.size()) Grow();
        const std::size_t mask = slots_.size() - 1;
        const SlotCode code = SlotCodeFor(slots_.size());
        for (std::size_t h = hash & mask;; h = (h + 1) & mask) {
            const std::uint32_t slot = slots_[h];
            if (slot == Empty) {
                Reserve(bytes_, (count_ + 1) * stride_, budget_);
                bytes_.insert(bytes_.end(), key, key + stride_);
                slots_[h] = code.Slot(std::uint32_t(count_), hash);
                return std::uint32_t(count_++);
            }
            if (code.Matches(slot, hash) && std::memcmp(at(code.Id(slot)), key, stride_) == 0)
                return code.Id(slot);
        }
    }

    // Brings the first slot a search for a key of this hash reads towards the processor.
    void Prefetch(std::uint64_t hash) const {
        __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }

    std::uint64_t Hash(const std::uint8_t* key) const {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        std::size_t k = 0;
        for (; k + 8 <= stride_; k += 8) {
            std::uint64_t word;
            std::memcpy(&word, key + k, 8);
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        for (; k < stride_; ++k) h = (h ^ key[k]) * 0x100000001B3ull;
        h ^= h >> 29;
        h *= 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 32);
    }

private:
    static constexpr std::uint32_t Empty = UINT32_MAX;

    // Doubles the slots and enters every number again, in turn: the keys are read in the order
    // they lie, and the old slots are not needed.
    void Grow() {
        const std::size_t size = slots_.size() * 2;
        Free(slots_, budget_);
        Reserve(slots_, size, budget_);
        slots_.assign(size, Empty);
        const std::size_t mask = size - 1;
        const SlotCode code = SlotCodeFor(size);
        for (std::uint32_t id = 0; id < count_; ++id) {
            const std::uint64_t hash = Hash(at(id));
            std::size_t h = hash & mask;
            while (slots_[h] != Empty) h = (h + 1) & mask;
            slots_[h] = code.Slot(id, hash);
        }
    }

    std::size_t stride_;
    Budget& budget_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint32_t> slots_;
    std::size_t count_ = 0;
};

// One state's outcome on one branch: the next level's state key in `key`, or Joined / Apart.
enum class Outcome { State, Joined, Apart };

// Bytes of a state of `width` slots: a label per slot, then a bit per piece (there are at most
// as many as slots) for the pieces that hold a terminal; at least one byte.
constexpr std::size_t StateBytes(std::size_t width) {
    return width + width / 8 + 1;
}

Outcome Advance(const std::uint8_t* state, const Step& st, bool works, std::uint8_t* key) {
    std::uint8_t row[MaxFrontier + 2];
    bool holds[MaxFrontier + 2]; // by label: the piece holds a terminal
    std::memcpy(row, state, st.width);
    for (std::uint32_t label = 0; label < st.width; ++label)
        holds[label] = state[st.width + label / 8] >> (label % 8) & 1;
    for (std::uint32_t k = 0; k < st.entering; ++k) {
        row[st.width + k] = std::uint8_t(st.width + k);
        holds[st.width + k] = false;
    }
    for (const std::uint32_t slot : st.terminalsEntering) holds[row[slot]] = true;
    const std::uint32_t rowSize = st.width + st.entering;
    if (works && row[st.u] != row[st.v]) {
        const std::uint8_t from = row[st.v], to = row[st.u];
        for (std::uint32_t k = 0; k < rowSize; ++k)
            if (row[k] == from) row[k] = to;
        holds[to] = holds[to] || holds[from];
    }
    // Every terminal is in, and one piece holds them all. (A piece holding a terminal is on the
    // frontier: one that left it ended its branch.)
    if (st.allEntered) {
        int piece = -1;
        bool one = true;
        for (std::uint32_t k = 0; k < rowSize && one; ++k) {
            if (!holds[row[k]]) continue;
            if (piece < 0) piece = row[k];
            one = piece == row[k];
        }
        if (one) return Outcome::Joined;
    }
    // A terminal's piece with no vertex left on the frontier can never grow again.
    for (auto k : st.leaving) {
        const std::uint8_t label = row[k];
        if (!holds[label]) continue;
        bool stays = false;
        for (auto j : st.next) stays = stays || row[j] == label;
        if (!stays) return Outcome::Apart;
    }
    // Pieces renumbered by their first slot, so that equal partitions give equal keys.
    // (Every label is below rowSize: a slot's own, or one a merge gave it.)
    std::uint8_t renamed[MaxFrontier + 2];
    std::memset(renamed, Unnamed, rowSize);
    std::uint8_t pieces = 0;
    const std::size_t width = st.next.size();
    std::memset(key + width, 0, StateBytes(width) - width);
    for (std::size_t k = 0; k < width; ++k) {
        const std::uint8_t label = row[st.next[k]];
        std::uint8_t& name = renamed[label];
        if (name == Unnamed) name = pieces++;
        key[k] = name;
        key[width + name / 8] |= std::uint8_t(unsigned(holds[label]) << (name % 8));
    }
    return Outcome::State;
}

// The chosen order (under the automatic one) for the search over r from its first terminal: the
// candidates' best, run to the terminal farthest from it. Returns that terminal. Preconditions:
// at least two terminals, each with an edge.
std::uint16_t ChooseOrder(Reduced& r, const FactoringOptions& options, FactoringStats& stats) {
    std::uint16_t far = r.terminals[1];
    if (options.edgeOrder == EdgeOrder::Auto && r.edges.size() > 1) {
        std::vector<std::vector<std::uint16_t>> next(r.n + 1);
        for (const Edge& e : r.edges) {
            next[e.u].push_back(e.v);
            next[e.v].push_back(e.u);
        }
        std::vector<std::uint32_t> distance(r.n + 1, UINT32_MAX);
        std::vector<std::uint16_t> queue{r.terminals[0]};
        distance[r.terminals[0]] = 0;
        for (std::size_t i = 0; i < queue.size(); ++i)
            for (std::uint16_t y : next[queue[i]])
                if (distance[y] == UINT32_MAX) {
                    distance[y] = distance[queue[i]] + 1;
                    queue.push_back(y);
                }
        for (std::uint16_t x : r.terminals)
            if (distance[x] != UINT32_MAX &&
                (distance[far] == UINT32_MAX || distance[x] > distance[far]))
                far = x;
        r.edges = diagram::AutoOrder(r.edges, r.n, r.terminals[0], far, stats);
    }
    return far;
}

// Whether some terminal of r has no edge: then every path has a failed edge. (The search would
// never mark its piece, and no branch would end.)
bool TerminalCutOff(const Reduced& r) {
    std::vector<char> touched(r.n + 1, 0);
    for (const Edge& e : r.edges) touched[e.u] = touched[e.v] = 1;
    return std::any_of(r.terminals.begin(), r.terminals.end(),
                       [&](std::uint16_t x) { return !touched[x]; });
}

// The search over r's edges in their order, level by level from the top; R and Q.
//
// Under the input order each state's two children are kept and the values are summed from the
// bottom with the factoring's rounding, so that the result is the plain recursion's double.
// Under any other order only the chance of reaching each state is carried down, two levels at a
// time: R and Q gather the chance of the branches that join the terminals or part them for good,
// each a sum of nonnegative terms.
//
// With `derivative`, the search keeps both every state's children and its chance of being
// reached, and passes up from the bottom: entry i receives the derivative of R by the p of
// r.edges[i] (in r's order as it ends), the sum over the states of level i of that chance times
// FailureDrop of their two children. maxStates, when not 0, ends the search with TooManyStates
// past that many states.
//
// A search under the automatic order that passes ClassicalSearchAfterStates states (with search
// steps in the options) looks for a narrower one (BroadOrder, from sweeps that start all over the
// graph) and, where it finds one, starts again under it: the states follow the frontier (50/100:
// width 14 to 12, 130 million states to 13 million; a real backbone of 754 vertices, width 18 to
// 11, 837 million states to 0.3 million).
struct TooManyStates {};
Chance Search(Reduced& r, std::uint16_t far, const FactoringOptions& options, FactoringStats& stats,
              Budget& budget, std::vector<long double>* derivative, std::uint64_t maxStates) {
    bool mayReorder =
        options.edgeOrder == EdgeOrder::Auto && options.orderSearchSteps > 0 && r.edges.size() > 1;
    struct Reorder {
        std::vector<Edge> seq;
    };
    for (;;) {
        try {
            const std::vector<Step> steps = Plan(r);
            std::size_t widest = 0;
            for (const Step& st : steps)
                widest = std::max<std::size_t>(widest, st.width + st.entering);
            if (widest > MaxFrontier) throw MemoryLimitExceeded(budget.limit());
            stats.frontier = std::max(stats.frontier, widest);

            const bool exact = options.edgeOrder == EdgeOrder::Input && !derivative;
            const bool keep = exact || derivative;
            const std::size_t m = steps.size();
            std::vector<std::vector<std::uint32_t>> children(keep ? m : 0);
            std::vector<std::vector<double>> reached(derivative ? m : 0);
            // Charged as every later level's is, since both may be given back by Free.
            std::vector<double> reach, reachNext;
            Reserve(reach, 1, budget);
            reach.push_back(1.0);
            std::uint64_t made = 0;
            long double joined = 0.0L, apart = 0.0L;
            auto current = std::make_unique<Level>(StateBytes(0), 1, budget);
            // The start state, the empty frontier, is one byte. It lies at the head of a larger
            // buffer: the compiler cannot see that the hash reads no further than a level's keys.
            const std::uint8_t start[StateBytes(MaxFrontier)] = {};
            current->Find(start);
            // A state's child on one branch: its outcome, and a state's key and hash.
            struct Child {
                Outcome outcome;
                std::uint64_t hash;
                std::uint8_t key[StateBytes(MaxFrontier)];
            };
            Child pending[2][2]; // by the state's parity, then by branch
            constexpr std::size_t AheadFrom = 4096;
            for (std::size_t i = 0; i < m; ++i) {
                const Step& st = steps[i];
                const double weight[2] = {r.edges[i].p, r.edges[i].q};
                auto next =
                    std::make_unique<Level>(StateBytes(st.next.size()), current->size(), budget);
                if (keep) Reserve(children[i], 2 * current->size(), budget);
                reachNext.clear();
                // With Ahead, step k works out state k's children and fetches their first slots,
                // then looks up state k - 1's: each search starts with a miss of the slot table,
                // and the work on the next state hides it. Small levels stay in the processor's
                // caches, where working ahead only costs.
                auto level = [&]<bool Ahead>(std::bool_constant<Ahead>) {
                    const std::uint32_t count = std::uint32_t(current->size());
                    for (std::uint32_t k = 0; k < count + (Ahead ? 1 : 0); ++k) {
                        if (k < count) {
                            budget.Poll();
                            for (int branch = 0; branch < 2; ++branch) {
                                Child& c = pending[k & 1][branch];
                                c.outcome = Advance(current->at(k), st, branch == 0, c.key);
                                if (!Ahead || c.outcome != Outcome::State) continue;
                                c.hash = next->Hash(c.key);
                                next->Prefetch(c.hash);
                            }
                        }
                        if (Ahead && k == 0) continue;
                        const std::uint32_t j = Ahead ? k - 1 : k;
                        for (int branch = 0; branch < 2; ++branch) {
                            const Child& c = pending[j & 1][branch];
                            const std::uint32_t child = c.outcome == Outcome::Joined  ? JoinedNode
                                                        : c.outcome == Outcome::Apart ? ApartNode
                                                        : Ahead ? next->Find(c.key, c.hash)
                                                                : next->Find(c.key);
                            if (keep) children[i].push_back(child);
                            if (exact) continue;
                            const double chance = reach[j] * weight[branch];
                            if (child == JoinedNode) {
                                joined += chance;
                            } else if (child == ApartNode) {
                                apart += chance;
                            } else {
                                if (child == reachNext.size()) {
                                    Reserve(reachNext, child + 1, budget);
                                    reachNext.push_back(0.0);
                                }
                                reachNext[child] += chance;
                            }
                        }
                    }
                };
                if (current->size() >= AheadFrom)
                    level(std::true_type{});
                else
                    level(std::false_type{});
                stats.states += current->size();
                stats.splits += current->size();
                made += current->size();
                if (maxStates && made > maxStates) throw TooManyStates{};
                if (mayReorder && made >= ClassicalSearchAfterStates) {
                    mayReorder = false;
                    std::vector<Edge> searched = diagram::BroadOrder(
                        r.edges, r.n, r.terminals[0], far, options.orderSearchSteps,
                        WorkerCount(options.threads, 2), options.stop);
                    if (diagram::FrontierProfile(searched, r.n, r.terminals[0], far) <
                        diagram::FrontierProfile(r.edges, r.n, r.terminals[0], far)) {
                        // What this run charged goes back before the next starts.
                        for (auto& kept : children) Free(kept, budget);
                        for (auto& kept : reached) Free(kept, budget);
                        Free(reach, budget);
                        Free(reachNext, budget);
                        throw Reorder{std::move(searched)};
                    }
                }
                current = std::move(next);
                // The level's chances are kept for the pass up, with their charge; the next
                // level's vector is charged afresh as it grows.
                if (derivative) reached[i] = std::move(reach);
                reach.swap(reachNext);
            }
            REL_ENSURE(current->size() == 0, "every state is settled once every edge is taken");
            current.reset();
            if (!keep) return {double(joined), double(apart)};

            if (derivative) derivative->assign(m, 0.0L);
            std::vector<Chance> below, here;
            for (std::size_t i = m; i-- > 0;) {
                const std::vector<std::uint32_t>& kids = children[i];
                Reserve(here, kids.size() / 2, budget);
                here.clear();
                auto value = [&](std::uint32_t c) {
                    return c == JoinedNode ? Sure : c == ApartNode ? Never : below[c];
                };
                long double drop = 0.0L;
                for (std::size_t k = 0; k < kids.size(); k += 2) {
                    budget.Poll();
                    const Chance works = value(kids[k]), fails = value(kids[k + 1]);
                    here.push_back(SplitChance(works, fails, r.edges[i].p, r.edges[i].q));
                    if (derivative)
                        drop += static_cast<long double>(reached[i][k / 2]) *
                                std::max(0.0L, FailureDrop(works, fails));
                }
                if (derivative) {
                    (*derivative)[i] = drop;
                    Free(reached[i], budget);
                }
                Free(children[i], budget);
                below.swap(here);
            }
            if (derivative) return {double(joined), double(apart)};
            return below.at(0);
        } catch (Reorder& reorder) {
            r.edges = std::move(reorder.seq);
        }
    }
}

} // namespace

Chance ClassicalTerminalsReliab(const Graph& G, const std::vector<std::uint16_t>& K,
                                const FactoringOptions& options, FactoringStats& stats) {
    Budget budget(options);
    ++stats.classicalBlocks;
    const Reduced reduced = Reduce(G, K);
    auto finish = [&](Chance value) {
        // Sums of the chances of reaching the ends can round just above 1.
        stats.peakBytes = std::max(stats.peakBytes, budget.peak());
        return Chance{std::min(1.0, value.r), std::min(1.0, value.q)};
    };
    if (reduced.terminals.size() == 1) return finish(Sure);
    Reduced r = reduced;
    // Under the chosen order, chains through vertices of degree two and parallel edges count as
    // one edge each: on a real backbone of 750 vertices the widest frontier falls from 20
    // vertices to 12, and the partitions with it.
    if (options.edgeOrder == EdgeOrder::Auto)
        r.edges = diagram::SeriesParallelReducedAnyLength(r.edges, r.n, r.terminals);
    // The merging above may leave a terminal without an edge, by removing the dead ends that the
    // failed edges left.
    if (TerminalCutOff(r)) return finish(Never);
    const std::uint16_t far = ChooseOrder(r, options, stats);
    return finish(Search(r, far, options, stats, budget, nullptr, 0));
}

std::optional<ClassicalDerivatives> ClassicalReliabDerivatives(const Graph& G, std::uint16_t s,
                                                               std::uint16_t t,
                                                               const FactoringOptions& options,
                                                               FactoringStats& stats,
                                                               std::uint64_t maxStates) {
    Budget budget(options);
    ++stats.classicalBlocks;
    ClassicalDerivatives out;
    // Every edge on a simple s-t path, the certain ones too: their importance is measured as well.
    out.edges = EdgesBetween(G, {s, t});
    out.derivative.assign(out.edges.size(), 0.0);
    auto finish = [&](Chance value) {
        stats.peakBytes = std::max(stats.peakBytes, budget.peak());
        out.value = {std::min(1.0, value.r), std::min(1.0, value.q)};
        return out;
    };
    if (s == t) return finish(Sure);
    Reduced r;
    r.n = G.KAO.size() - 1;
    r.terminals = {s, t};
    std::vector<diagram::EdgeSources> sources;
    r.edges = diagram::SeriesParallelReducedAnyLength(out.edges, r.n, r.terminals, &sources);
    if (TerminalCutOff(r)) return finish(Never);
    for (std::uint32_t i = 0; i < r.edges.size(); ++i) r.edges[i].tag = i;
    FactoringOptions automatic = options;
    automatic.edgeOrder = EdgeOrder::Auto;
    const std::uint16_t far = ChooseOrder(r, automatic, stats);
    std::vector<long double> byLevel;
    Chance value;
    try {
        value = Search(r, far, automatic, stats, budget, &byLevel, maxStates);
    } catch (const TooManyStates&) {
        stats.peakBytes = std::max(stats.peakBytes, budget.peak());
        return std::nullopt;
    }
    // Each level's derivative to the reduced edge it took, then by the chain rule to the edges.
    std::vector<double> byReduced(r.edges.size(), 0.0);
    for (std::size_t i = 0; i < r.edges.size(); ++i) byReduced[r.edges[i].tag] = double(byLevel[i]);
    const std::vector<long double> byEdge =
        diagram::InputDerivatives(byReduced, sources, out.edges.size());
    for (std::size_t i = 0; i < out.edges.size(); ++i)
        out.derivative[i] = double(std::clamp(byEdge[i], 0.0L, 1.0L));
    return finish(value);
}

bool ClassicalEngineSuits(const Graph& G, const std::vector<std::uint16_t>& K, std::uint16_t lo) {
    const std::vector<char> on = EntriesBetweenTerminals(G, K);
    std::vector<char> touched(G.KAO.size(), 0);
    std::size_t vertices = 0;
    for (std::size_t u = 1; u < G.KAO.size(); ++u)
        for (std::uint32_t j = G.KAO[u - 1]; j < G.KAO[u]; ++j)
            if (on[j] && !touched[u]) {
                touched[u] = 1;
                ++vertices;
            }
    // Every path between two terminals has at most vertices - 1 edges, so from there on the
    // bound changes nothing.
    return vertices > 0 && std::size_t(lo) + 1 >= vertices;
}

bool ClassicalEngineSuits(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo) {
    return ClassicalEngineSuits(G, std::vector<std::uint16_t>{s, t}, lo);
}

BudgetValues ClassicalReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                             std::uint16_t hi, const FactoringOptions& options,
                             FactoringStats& stats) {
    (void)hi;
    const Chance value = ClassicalTerminalsReliab(G, {s, t}, options, stats);
    BudgetValues out;
    out.lo = out.longest = lo;
    out.values = {value.r};
    out.failures = {value.q};
    return out;
}

} // namespace rel
