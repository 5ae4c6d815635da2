/*
 * Checks the path from three typed texts to a usable graph: reading them into arrays, writing the
 * integer arrays back as text, and judging whether the arrays describe a valid graph. Reading and
 * judging are separate steps, so a text can read without error and still give a rejected graph.
 * Tables of named cases pin down exact arrays, messages and verdicts. Random tests then compare
 * the verdict with a slow reference written here and read printed graphs back. The random
 * generators have fixed seeds, and each random loop ends by requiring a minimum number of
 * successes, so it cannot pass on failures alone.
 */
#include "support.h"
#include "textform/GraphText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace rel;

namespace {

// Offsets into the neighbour list: vertex v owns the entries from KAO[v-1] up to, but not
// including, KAO[v]. Vertex 1 owns entries 0 and 1 (neighbours 4 and 5), vertex 4 owns entries 4
// to 7 (1, 2, 3 and 5). Each edge is stored twice, once from either end, so 10 entries make 5
// edges.
const char* const DefaultKAO = "0,2,3,4,8,10";
const char* const DefaultFO = "4,5,4,4,1,2,3,5,1,4";

TEST(ReadGraphText, DefaultGraphRoundTrips) {
    const Graph g = ReadGraphText(DefaultKAO, DefaultFO, "0,5", ',');
    EXPECT_EQ(g.KAO, (massiv{0, 2, 3, 4, 8, 10}));
    EXPECT_EQ(g.FO, (massiv{4, 5, 4, 4, 1, 2, 3, 5, 1, 4}));
    // The single reliability text is repeated for every FO entry, here ten times 0.5.
    EXPECT_EQ(g.P, massiv2(10, 0.5));
    EXPECT_EQ(ShowGraphText(g.KAO), DefaultKAO);
    EXPECT_EQ(ShowGraphText(g.FO), DefaultFO);
    EXPECT_EQ(CheckGraph(g), GraphVerdict::Accepted);
}

// Lower-case members are the texts given to the reader, upper-case ones the arrays expected from
// it.
struct ReadCase {
    const char* name;
    const char* kao;
    const char* fo;
    const char* p;
    // The decimal separator of the reliability text only. The integer lists are split at commas
    // whichever separator is given.
    char separator;
    massiv KAO;
    massiv FO;
    massiv2 P;
};

class ReadsTexts : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadsTexts, IntoArrays) {
    const auto& c = GetParam();
    const Graph g = ReadGraphText(c.kao, c.fo, c.p, c.separator);
    EXPECT_EQ(g.KAO, c.KAO);
    EXPECT_EQ(g.FO, c.FO);
    EXPECT_EQ(g.P, c.P);
}

// With an empty FO the reliability text is not converted, so "x" and "not a number" raise no
// error. Integers are cut to 16 bits: -1 becomes 65535 and 65536 becomes 0, while $A is
// hexadecimal 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadsTexts,
    testing::Values(
        ReadCase{
            "spaces_after_commas", "0, 2, 3, 4, 8, 10", "", "x", ',', {0, 2, 3, 4, 8, 10}, {}, {}},
        ReadCase{"empty_FO_leaves_P_unread", "0,0", "", "not a number", ',', {0, 0}, {}, {}},
        ReadCase{"empty_KAO", "", "", "", ',', {}, {}, {}},
        ReadCase{
            "hex_and_wrap", "$A,-1,65536", "2,1", "1", '.', {10, 65535, 0}, {2, 1}, {1.0, 1.0}},
        ReadCase{"reliability_with_spaces",
                 "0,1,2",
                 "2,1",
                 "  0,5  ",
                 ',',
                 {0, 1, 2},
                 {2, 1},
                 {0.5, 0.5}},
        ReadCase{"point_separator", "0,1,2", "2,1", "0.25", '.', {0, 1, 2}, {2, 1}, {0.25, 0.25}}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives at least one item, even for a count below 1; CommaList("0", 3) is "0,0,0".
std::string CommaList(const std::string& item, int count) {
    std::string text = item;
    for (int i = 1; i < count; ++i) text += "," + item;
    return text;
}

// The message is compared in full, so a change of wording in the reader has to be repeated in the
// table.
struct ErrorCase {
    const char* name;
    std::string kao, fo, p;
    const char* message;
};

class ReportsTheFirstBadToken : public testing::TestWithParam<ErrorCase> {};

TEST_P(ReportsTheFirstBadToken, InFieldOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(reltest::ErrorText<ConversionError>([&] { ReadGraphText(c.kao, c.fo, c.p, ','); }),
              c.message);
}

// When several fields are bad, the error comes from KAO first, then FO, then P. A space before an
// integer is accepted but one after it is not, hence the quoted '2 '. 65536 wraps to 0 when read,
// but 4294967296 (2 to the power 32) is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportsTheFirstBadToken,
    testing::Values(ErrorCase{"trailing_comma", "0,2,3,4,8,10,", DefaultFO, "0,5",
                              "'' is not a valid integer value"},
                    ErrorCase{"two_commas", "0,,2", DefaultFO, "0,5",
                              "'' is not a valid integer value"},
                    ErrorCase{"space_before_comma", "0,2 ,3", DefaultFO, "0,5",
                              "'2 ' is not a valid integer value"},
                    ErrorCase{"KAO_before_FO", "0,a", "b", "c", "'a' is not a valid integer value"},
                    ErrorCase{"FO_before_P", "0,1", "1,b", "c", "'b' is not a valid integer value"},
                    ErrorCase{"point_where_comma", "0,1,2", "2,1", "0.5",
                              "'0.5' is not a valid floating point value"},
                    ErrorCase{"beyond_32_bits", "0,4294967296", "", "",
                              "'4294967296' is not a valid integer value"},
                    ErrorCase{"too_many_KAO", CommaList("0", 65537), "", "",
                              "The KAO field holds more than 65536 numbers"},
                    ErrorCase{"too_many_FO", "0,0", CommaList("1", 65536), "0,5",
                              "The FO field holds more than 65535 numbers"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CheckCase {
    const char* name;
    Graph g;
    GraphVerdict verdict;
};

class Check : public testing::TestWithParam<CheckCase> {};

TEST_P(Check, Verdict) {
    EXPECT_EQ(CheckGraph(GetParam().g), GetParam().verdict);
}

// The default graph again, as arrays, so that the reliability cases below differ from a valid
// graph in P alone.
const massiv KAO5{0, 2, 3, 4, 8, 10};
const massiv FO5{4, 5, 4, 4, 1, 2, 3, 5, 1, 4};
massiv2 Half(std::size_t n) {
    return massiv2(n, 0.5);
}
// Changes one direction of an edge only; `at` must be below n. With at = 0 in the default graph, 1
// to 4 gets the new value while 4 to 1, at entry 4, keeps 0.5.
massiv2 WithValue(std::size_t n, std::size_t at, double v) {
    massiv2 p(n, 0.5);
    p[at] = v;
    return p;
}

// Most rejected cases break one rule and keep the others. KAO_decreases still ends at 2, the
// length of FO, and repeated_neighbour is symmetric with matching lengths. The order within a
// vertex's list is free, as descending_list shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, Check,
    testing::Values(
        CheckCase{"single_zero_is_empty", {{0}, {}, {}}, GraphVerdict::Empty},
        CheckCase{"single_number_is_empty", {{7}, {}, {}}, GraphVerdict::Empty},
        CheckCase{"no_KAO", {{}, {}, {}}, GraphVerdict::Rejected},
        CheckCase{"one_vertex", {{0, 0}, {}, {}}, GraphVerdict::Accepted},
        CheckCase{"isolated_vertices", {{0, 0, 0, 0}, {}, {}}, GraphVerdict::Accepted},
        CheckCase{"one_edge", {{0, 1, 2}, {2, 1}, Half(2)}, GraphVerdict::Accepted},
        CheckCase{"descending_list", {{0, 2, 3, 4}, {3, 2, 1, 1}, Half(4)}, GraphVerdict::Accepted},
        CheckCase{"KAO_not_from_zero", {{1, 2, 3}, {2, 1}, Half(2)}, GraphVerdict::Rejected},
        CheckCase{"KAO_65535", {{0, 65535}, {}, {}}, GraphVerdict::Rejected},
        CheckCase{"KAO_decreases", {{0, 2, 1, 2}, {2, 1}, Half(2)}, GraphVerdict::Rejected},
        CheckCase{"FO_length", {{0, 1, 2}, {2}, Half(1)}, GraphVerdict::Rejected},
        CheckCase{"loop", {{0, 1}, {1}, Half(1)}, GraphVerdict::Rejected},
        CheckCase{"one_sided", {{0, 1, 1}, {2}, Half(1)}, GraphVerdict::Rejected},
        CheckCase{"repeated_neighbour", {{0, 2, 4}, {2, 2, 1, 1}, Half(4)}, GraphVerdict::Rejected},
        CheckCase{"FO_entry_zero", {{0, 1, 2}, {0, 1}, Half(2)}, GraphVerdict::Rejected},
        CheckCase{"FO_entry_beyond_n", {{0, 1, 2}, {3, 1}, Half(2)}, GraphVerdict::Rejected},
        CheckCase{"P_length", {KAO5, FO5, Half(9)}, GraphVerdict::Rejected},
        CheckCase{"P_above_one", {KAO5, FO5, massiv2(10, 1.5)}, GraphVerdict::Rejected},
        CheckCase{"P_negative", {KAO5, FO5, massiv2(10, -0.5)}, GraphVerdict::Rejected},
        CheckCase{"P_nan", {KAO5, FO5, massiv2(10, std::nan(""))}, GraphVerdict::Rejected},
        CheckCase{"P_zero", {KAO5, FO5, massiv2(10, 0.0)}, GraphVerdict::Accepted},
        CheckCase{"P_one", {KAO5, FO5, massiv2(10, 1.0)}, GraphVerdict::Accepted},
        CheckCase{
            "P_unequal_on_an_edge", {KAO5, FO5, WithValue(10, 0, 0.25)}, GraphVerdict::Rejected},
        CheckCase{"P_different_edges_may_differ",
                  {KAO5, FO5,
                   [] {
                       massiv2 p = WithValue(10, 0, 0.25);
                       p[4] = 0.25; // the reverse entry of 1-4
                       return p;
                   }()},
                  GraphVerdict::Accepted}),
    [](const auto& info) { return std::string(info.param.name); });

// The conventions checked the slow and obvious way, entry by entry, as a reference.
GraphVerdict NaiveVerdict(const Graph& g) {
    // The value of the lone offset does not matter. This has to come before the next test, which
    // rejects any KAO of one entry or none.
    if (g.KAO.size() == 1 && g.FO.empty() && g.P.empty()) return GraphVerdict::Empty;
    if (g.KAO.size() <= 1 || g.KAO[0] != 0) return GraphVerdict::Rejected;
    const std::size_t n = g.KAO.size() - 1;
    // Offsets that never decrease and end at FO's length keep every index into FO and P below
    // within bounds.
    for (std::size_t i = 1; i <= n; ++i)
        if (g.KAO[i] < g.KAO[i - 1]) return GraphVerdict::Rejected;
    if (g.KAO[n] != g.FO.size() || g.P.size() != g.FO.size()) return GraphVerdict::Rejected;
    for (std::size_t v = 1; v <= n; ++v)
        for (std::size_t j = g.KAO[v - 1]; j < g.KAO[v]; ++j) {
            const std::size_t w = g.FO[j];
            // The range test must precede the mirror search, which reads KAO[w - 1] and KAO[w].
            if (w < 1 || w > n || w == v) return GraphVerdict::Rejected;
            for (std::size_t k = g.KAO[v - 1]; k < j; ++k)
                if (g.FO[k] == w) return GraphVerdict::Rejected;
            // Written as a negated range so that NaN, which fails both comparisons, is rejected
            // too.
            if (!(g.P[j] >= 0.0 && g.P[j] <= 1.0)) return GraphVerdict::Rejected;
            // The reverse entry must exist and carry exactly the same reliability. If w lists v
            // twice, the last one decides here, but the verdict is a rejection anyway, since the
            // repeat is caught when the outer loop visits w.
            bool mirrored = false;
            for (std::size_t k = g.KAO[w - 1]; k < g.KAO[w]; ++k)
                if (g.FO[k] == v) mirrored = g.P[k] == g.P[j];
            if (!mirrored) return GraphVerdict::Rejected;
        }
    return GraphVerdict::Accepted;
}

TEST(CheckGraph, RandomArraysGetTheReferenceVerdict) {
    std::mt19937_64 rng(8);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        Graph g;
        const std::size_t n = rng() % 6;
        // About half of the numbers are small enough to form plausible offsets; the rest span all
        // 16 bits.
        for (std::size_t k = 0; k < n; ++k)
            g.KAO.push_back(std::uint16_t(rng() % 2 ? rng() % 8 : rng()));
        // A first offset other than 0 is rejected at once, so zero is forced about half the time
        // to let the later rules be reached.
        if (!g.KAO.empty() && rng() % 2) g.KAO[0] = 0;
        const std::size_t m = rng() % 8;
        for (std::size_t k = 0; k < m; ++k)
            g.FO.push_back(std::uint16_t(rng() % 2 ? rng() % 7 : rng()));
        // One value fills the whole of P: 0, 0.3, 0.6, 0.9 or 1.2, the last out of range. The
        // length matches FO in at least half of the cases.
        g.P.assign(rng() % 2 ? m : rng() % 9, (rng() % 5) * 0.3);
        const GraphVerdict verdict = CheckGraph(g);
        ASSERT_EQ(verdict, NaiveVerdict(g)) << i;
        accepted += verdict == GraphVerdict::Accepted;
    }
    // Symmetric random graphs, some with an entry or a reliability spoiled.
    for (int i = 0; i < 3000; ++i) {
        const std::size_t n = 2 + rng() % 6;
        auto edges = reltest::RandomEdges(rng, n, 0.5, true, 12);
        Graph g = reltest::MakeGraph(n, edges);
        // The new entry stays within 1 to n, so it can make a loop, a repeat or a one-sided edge,
        // or happen to equal the old one. The verdict is therefore taken from the reference and
        // not assumed to be a rejection.
        if (!g.FO.empty() && rng() % 3 == 0)
            g.FO[rng() % g.FO.size()] = std::uint16_t(1 + rng() % n);
        // Only one direction is changed, to 0, 0.4, 0.8 or 1.2, which usually makes the two ends
        // of the edge disagree.
        if (!g.P.empty() && rng() % 3 == 0) g.P[rng() % g.P.size()] = (rng() % 4) * 0.4;
        const GraphVerdict verdict = CheckGraph(g);
        ASSERT_EQ(verdict, NaiveVerdict(g)) << "graph " << i;
        accepted += verdict == GraphVerdict::Accepted;
    }
    // Guards against the two checks agreeing merely because nearly everything was rejected.
    EXPECT_GT(accepted, 1000);
}

// Random texts through the reader and the check: a graph that shows and reads back the same, or
// a conversion error that quotes a token.
TEST(ReadGraphText, RandomTextsReadBackOrNameTheToken) {
    std::mt19937_64 rng(17);
    // The comma appears four times among the 20 characters so that texts often split into several
    // tokens. About one character in eight is an arbitrary byte instead.
    const std::string alphabet = "0123456789,,,, -$x.e";
    auto text = [&] {
        std::string t(rng() % 16, ' ');
        for (auto& c : t) c = rng() % 8 == 0 ? char(rng()) : alphabet[rng() % alphabet.size()];
        return t;
    };
    int read = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string kao = text(), fo = text(), p = text();
        const char separator = i % 2 ? ',' : '.';
        try {
            const Graph g = ReadGraphText(kao, fo, p, separator);
            // One number per comma-separated token of a non-empty text.
            EXPECT_EQ(g.KAO.size(), kao.empty() ? 0 : std::count(kao.begin(), kao.end(), ',') + 1);
            EXPECT_EQ(g.FO.size(), fo.empty() ? 0 : std::count(fo.begin(), fo.end(), ',') + 1);
            EXPECT_EQ(g.P.size(), g.FO.size());
            // The integer lists are read back from their printed form, where a token such as $A
            // has become 10; the reliability text is passed again unchanged.
            const Graph again =
                ReadGraphText(ShowGraphText(g.KAO), ShowGraphText(g.FO), p, separator);
            EXPECT_EQ(again, g);
            EXPECT_EQ(CheckGraph(g), NaiveVerdict(g));
            ++read;
        } catch (const ConversionError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.front(), '\'') << message;
            EXPECT_TRUE(message.ends_with("' is not a valid integer value") ||
                        message.ends_with("' is not a valid floating point value") ||
                        message.starts_with("The KAO field") || message.starts_with("The FO field"))
                << message;
        }
    }
    // Requires enough texts to get through the reader for the round trip to have been tested.
    EXPECT_GT(read, 100);
}

TEST(ReadGraphText, TakesTheLargestArraysTheOffsetsAllow) {
    // 65536 offsets describe 65535 vertices, the most that 16-bit vertex numbers starting at 1 can
    // name.
    EXPECT_EQ(ReadGraphText(CommaList("0", 65536), "", "", ',').KAO.size(), 65536u);
    // The last offset equals the length of FO and has 16 bits, hence the limit of 65535. The lone
    // offset 0 does not fit this FO, yet reading succeeds because consistency is left to
    // CheckGraph.
    EXPECT_EQ(ReadGraphText("0", CommaList("1", 65535), "1", ',').FO.size(), 65535u);
}

TEST(ShowGraphText, WritesPlainCommaLists) {
    // An empty array prints as an empty text, which the reader turns back into an empty array.
    EXPECT_EQ(ShowGraphText({}), "");
    EXPECT_EQ(ShowGraphText({0}), "0");
    EXPECT_EQ(ShowGraphText({65535, 1}), "65535,1");
}

} // namespace
