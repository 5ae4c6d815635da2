// Graph files: every format read back to the same edges, reliabilities and names; bad files
// refused with the place and the reason.
#include "formats/GraphFiles.h"
#include "graph/GraphLayout.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "textform/GraphText.h"
#include "textform/Numbers.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <tuple>

using namespace rel;
using reltest::ErrorText;

namespace {

// The edges of G as a set of (smaller end, larger end, reliability).
std::set<std::tuple<int, int, double>> EdgeSet(const Graph& G) {
    // Each edge is met from both of its ends and the two entries fall together in the set; were
    // their reliabilities to differ, both would stay. Edges of a graph without P get -1, which no
    // reliability can be, so they never match edges that have values. The order of the neighbours
    // does not show in the result.
    std::set<std::tuple<int, int, double>> edges;
    for (std::size_t u = 1; u < G.KAO.size(); ++u)
        for (std::size_t j = G.KAO[u - 1]; j < G.KAO[u]; ++j)
            edges.insert({std::min<int>(int(u), G.FO[j]), std::max<int>(int(u), G.FO[j]),
                          G.P.empty() ? -1.0 : G.P[j]});
    return edges;
}

std::string Read(std::string_view text, GraphFormat format, const GraphReadOptions& options = {}) {
    return ErrorText<ConversionError>([&] { ReadGraphFile(text, format, "net", options); });
}

constexpr GraphFormat Readable[] = {GraphFormat::EdgeList, GraphFormat::KaoFo, GraphFormat::GraphML,
                                    GraphFormat::GML};

// Tells whether names survive a save in this format. The round trip uses it for the names it
// expects back and to decide if a second save must give the same text.
bool KeepsNames(GraphFormat format) {
    return format == GraphFormat::GraphML || format == GraphFormat::GML;
}

} // namespace

TEST(GraphFiles, RandomGraphsRoundTripThroughEveryFormat) {
    std::mt19937_64 rng(14);
    for (int trial = 0; trial < 40; ++trial) {
        const std::size_t n = 2 + rng() % 12;
        auto edges = reltest::RandomEdges(rng, n, 0.4, true, 40);
        // Reliabilities that need all 17 digits, and names that need quoting.
        for (auto& e : edges)
            if (e.p > 0 && e.p < 1) e.p = std::nextafter(e.p, 1.0);
        GraphFile file;
        file.graph = GraphFromEdges(n, edges);
        // A graph without edges has no reliability to write, so it is read back with perEdge
        // false.
        file.perEdge = !edges.empty();
        // Odd trials carry names. Every third vertex gets a plain one, such as r3, and the others
        // hold characters that XML or GML has to quote; the vertex number keeps the names
        // distinct.
        if (trial % 2)
            for (std::size_t v = 1; v <= n; ++v)
                file.names.push_back(v % 3 ? "v " + std::to_string(v) + " <&\"'>"
                                           : "r" + std::to_string(v));
        for (GraphFormat format : Readable) {
            SCOPED_TRACE(std::string(FormatName(format)) + " trial " + std::to_string(trial));
            const std::string text = WriteGraphFile(file, format);
            GraphFile back = ReadGraphFile(text, format, "net");
            // The number of vertices is compared on its own, because the edge set would not show a
            // lost isolated vertex.
            EXPECT_EQ(back.graph.KAO.size(), file.graph.KAO.size());
            EXPECT_EQ(EdgeSet(back.graph), EdgeSet(file.graph));
            EXPECT_EQ(back.names, KeepsNames(format) ? file.names : std::vector<std::string>{});
            EXPECT_EQ(back.perEdge, file.perEdge);
            EXPECT_EQ(CheckGraph(back.graph), CheckGraph(file.graph));
            if (format == GraphFormat::KaoFo) {
                EXPECT_EQ(back.graph, reltest::AsWritten(file.graph));
            }
            // Written again, the text is the same: nothing drifts from one save to the next.
            if (KeepsNames(format) || file.names.empty()) {
                // Where the format drops the names, the graph read back has none, so the same text
                // is not asked for.
                EXPECT_EQ(WriteGraphFile(back, format), text);
            }
            EXPECT_EQ(SniffFormat(text), format);
        }
    }
}

TEST(GraphFiles, DotNamesTheVerticesAndReliabilities) {
    GraphFile file{
        GraphFromEdges(3, {{1, 2, 0.25}, {2, 3, 0.5}}), {"a", "b c", "d"}, true, {}, {}, {}};
    const std::string dot = WriteGraphFile(file, GraphFormat::DOT, "rel");
    EXPECT_NE(dot.find("graph {"), std::string::npos);
    // The graph's own vertex numbers, with the names as labels that viewers show.
    EXPECT_NE(dot.find("2 [label=\"b c\"]"), std::string::npos);
    EXPECT_NE(dot.find("rel=0.25"), std::string::npos);
    // Either direction will do in an undirected graph. If "2 -- 1" is there the expression gives
    // 0, which is not npos, and the check passes; otherwise the search for "1 -- 2" decides.
    EXPECT_NE(dot.find("2 -- 1") == std::string::npos ? dot.find("1 -- 2") : 0, std::string::npos);
    EXPECT_EQ(Read(dot, GraphFormat::DOT), "net: DOT files can be written but not read");
}

TEST(GraphFiles, TheAttributeAndTheDefaultGiveTheReliabilities) {
    const std::string gml = "graph [ node [ id 1 ] node [ id 2 ] node [ id 3 ]\n"
                            "edge [ source 1 target 2 q 0.25 ] edge [ source 2 target 3 q 0.75 ] ]";
    // Without the attribute there is nothing per edge: P is left for the caller.
    GraphFile plain = ReadGraphFile(gml, GraphFormat::GML, "net");
    EXPECT_FALSE(plain.perEdge);
    EXPECT_TRUE(plain.graph.P.empty());
    EXPECT_EQ(plain.graph.FO.size(), 4u);
    // A default fills every edge.
    GraphReadOptions fallback;
    fallback.defaultP = 0.5;
    EXPECT_EQ(ReadGraphFile(gml, GraphFormat::GML, "net", fallback).graph.P, massiv2(4, 0.5));
    // The chosen attribute.
    GraphReadOptions q;
    // Choosing an attribute makes its values the reliabilities whatever it is called: q 0.25
    // becomes p = 0.25 here, not a failure probability.
    q.pAttribute = "q";
    const GraphFile chosen = ReadGraphFile(gml, GraphFormat::GML, "net", q);
    EXPECT_TRUE(chosen.perEdge);
    EXPECT_EQ(EdgeSet(chosen.graph),
              (std::set<std::tuple<int, int, double>>{{1, 2, 0.25}, {2, 3, 0.75}}));
    // GML ids 1..3 are just the numbering.
    EXPECT_TRUE(chosen.names.empty());

    // An edge list with p on some lines takes the default for the others.
    const GraphFile mixed =
        ReadGraphFile("1 2 0.25\n2 3\n", GraphFormat::EdgeList, "net", fallback);
    EXPECT_TRUE(mixed.perEdge);
    EXPECT_EQ(EdgeSet(mixed.graph),
              (std::set<std::tuple<int, int, double>>{{1, 2, 0.25}, {2, 3, 0.5}}));
    const GraphFile none = ReadGraphFile("1 2\n2 3\n", GraphFormat::EdgeList, "net", fallback);
    // perEdge says whether the file itself gave a value for some edge, not whether P is filled.
    // Here P holds the default in its four entries and perEdge is still false, while a p on one
    // line was enough to make it true above.
    EXPECT_FALSE(none.perEdge);
    EXPECT_EQ(none.graph.P, massiv2(4, 0.5));
    EXPECT_TRUE(ReadGraphFile("1 2\n2 3\n", GraphFormat::EdgeList, "net").graph.P.empty());
}

TEST(GraphFiles, GraphmlNodeIdsAreNamesAndTerminalsAreFoundByName) {
    const std::string graphml =
        "<?xml version=\"1.0\"?>\n<graphml>\n<key id=\"p\" for=\"edge\" attr.name=\"p\" "
        "attr.type=\"double\"/>\n<graph edgedefault=\"undirected\">\n"
        "<node id=\"London\"/><node id=\"Paris\"/><node id=\"7\"/>\n"
        "<edge source=\"London\" target=\"Paris\"><data key=\"p\">0.9</data></edge>\n"
        "<edge source=\"Paris\" target=\"7\"><data key=\"p\">0.8</data></edge>\n"
        "</graph>\n</graphml>\n";
    const GraphFile file = ReadGraphFile(graphml, GraphFormat::GraphML, "net");
    // The nodes are numbered in file order, and without a name attribute the ids serve as names.
    // "7" is a name here; its vertex number is 3.
    EXPECT_EQ(file.names, (std::vector<std::string>{"London", "Paris", "7"}));
    // The one path from 1 to 3 uses both links, so a bound of 2 is just enough and the value is
    // 0.9 * 0.8 = 0.72.
    EXPECT_DOUBLE_EQ(CalcDiamConstrReliab(file.graph, 1, 3, 2), 0.9 * 0.8);
}

struct BadFile {
    const char* what;
    GraphFormat format;
    const char* text;
    const char* message;
    bool strict = false; // parallel links and self-loops refused rather than merged and dropped
};

// GoogleTest finds this overload by its signature and prints the case by its description;
// otherwise it would print the bytes of the struct.
void PrintTo(const BadFile& f, std::ostream* os) {
    *os << f.what;
}

class RefusesBadFiles : public testing::TestWithParam<BadFile> {};

TEST_P(RefusesBadFiles, WithThePlaceAndTheReason) {
    GraphReadOptions options;
    // Rows that leave strict out run with it false. The GraphML loop and the GML repeat need it to
    // be refused, while an edge list refuses both faults without it.
    options.strict = GetParam().strict;
    EXPECT_EQ(Read(GetParam().text, GetParam().format, options), GetParam().message);
}

constexpr const char* Head =
    "<?xml version=\"1.0\"?>\n<graphml>\n<key id=\"p\" for=\"edge\" attr.name=\"p\" "
    "attr.type=\"double\"/>\n<graph edgedefault=\"undirected\">\n"
    "<node id=\"a\"/><node id=\"b\"/><node id=\"c\"/>\n";

#define GRAPHML(edges) (std::string(Head) + edges + "</graph></graphml>\n").c_str()

// These strings live at namespace scope because the table keeps only their c_str() pointers, which
// must stay valid until the last case has run. They stand ahead of the table so that they are
// constructed before it takes the pointers.
const std::string TruncatedGraphml = std::string(Head) + "<edge source=\"a\" targ";
const std::string UnknownGraphml =
    std::string(Head) +
    "<edge source=\"a\" target=\"z\"><data key=\"p\">0.5</data></edge>\n</graph></graphml>";
const std::string LoopGraphml =
    std::string(Head) +
    "<edge source=\"b\" target=\"b\"><data key=\"p\">0.5</data></edge>\n</graph></graphml>";
const std::string MissingGraphml =
    std::string(Head) + "<edge source=\"a\" target=\"b\"><data key=\"p\">0.5</data></edge>\n"
                        "<edge source=\"b\" target=\"c\"/>\n</graph></graphml>";
const std::string OutsideGraphml =
    std::string(Head) +
    "<edge source=\"a\" target=\"b\"><data key=\"p\">1.5</data></edge>\n</graph></graphml>";

// A message gives a line number where the fault lies on one line, and "net:" alone where it
// concerns the file as a whole. In the one-sided case KAO=0,1,1 gives vertex 1 the single entry 2
// and vertex 2 an empty list, so the edge is missing at its other end. With KAO=0,1,2 the one edge
// has two FO entries, and P must hold two equal values for it.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusesBadFiles,
    testing::Values(
        BadFile{"truncated GraphML", GraphFormat::GraphML, TruncatedGraphml.c_str(),
                "net:6: Couldn't find end of Start Tag edge"},
        BadFile{"not GraphML", GraphFormat::GraphML, "1 2\n",
                "net:1: not a GraphML file: Document is empty"},
        BadFile{"empty", GraphFormat::GraphML, "", "net: the file is empty"},
        BadFile{"unknown vertex", GraphFormat::GraphML, UnknownGraphml.c_str(),
                "net:6: an edge names the vertex 'z', which is not a node of the file"},
        BadFile{"loop", GraphFormat::GraphML, LoopGraphml.c_str(), "net:6: the edge b-b is a loop",
                true},
        BadFile{"missing attribute", GraphFormat::GraphML, MissingGraphml.c_str(),
                "net:7: the edge b-c has no attribute 'p'"},
        BadFile{"p outside", GraphFormat::GraphML, OutsideGraphml.c_str(),
                "net:6: the edge a-b has the reliability 1.5, outside [0, 1]"},
        BadFile{"truncated GML", GraphFormat::GML, "graph [ node [ id 1 ]\nnode [ id",
                "net:2: the key id has no value"},
        BadFile{"GML unknown vertex", GraphFormat::GML,
                "graph [ node [ id 1 ] node [ id 2 ]\nedge [ source 1 target 3 ] ]",
                "net:2: an edge names the vertex '3', which is not a node of the file"},
        BadFile{"GML duplicate edge", GraphFormat::GML,
                "graph [ node [ id 1 ] node [ id 2 ] edge [ source 1 target 2 p 0.5 ]\n"
                "edge [ source 2 target 1 p 0.5 ] ]",
                "net:2: the edge 1-2 is listed twice", true},
        BadFile{"GML p text", GraphFormat::GML,
                "graph [ node [ id 1 ] node [ id 2 ] edge [ source 1 target 2 p \"high\" ] ]",
                "net:1: the edge 1-2 has p 'high', which is not a number"},
        BadFile{"GML p negative", GraphFormat::GML,
                "graph [ node [ id 1 ] node [ id 2 ] edge [ source 1 target 2 p -0.5 ] ]",
                "net:1: the edge 1-2 has the reliability -0.5, outside [0, 1]"},
        BadFile{"edge list duplicate", GraphFormat::EdgeList, "1 2 0.5\n2 1 0.5\n",
                "net:2: the edge 1-2 is listed twice (first on line 1)"},
        BadFile{"edge list loop", GraphFormat::EdgeList, "1 1 0.5\n",
                "net:1: the edge 1-1 is a loop"},
        // Faults on one line are told in reading order: the ends before p, p before the others.
        BadFile{"edge list loop with a bad p", GraphFormat::EdgeList, "1 2\n2 2 1.5\n",
                "net:2: the edge 2-2 is a loop"},
        BadFile{"edge list repeat with a bad p", GraphFormat::EdgeList, "1 2 0.5\n2 1 x\n",
                "net:2: 'x' is not a valid floating point value"},
        BadFile{"edge list p on some lines", GraphFormat::EdgeList, "1 2 0.5\n2 3\n",
                "net:2: no reliability: give one on the line or with --p"},
        BadFile{"KAO/FO without FO", GraphFormat::KaoFo, "KAO=0,1,2\n",
                "net: expected a KAO=... and an FO=... line"},
        BadFile{"KAO/FO other line", GraphFormat::KaoFo, "KAO=0,1,2\nFO=2,1\nQ=1\n",
                "net:3: expected KAO=..., FO=... or P=..."},
        BadFile{"KAO/FO bad number", GraphFormat::KaoFo, "KAO=0,1,x\nFO=2,1\n",
                "net:1: 'x' is not a valid integer value"},
        BadFile{"KAO/FO one-sided", GraphFormat::KaoFo, "KAO=0,1,1\nFO=2\n",
                "net: FO: vertex 1 lists 2, but 2 does not list 1"},
        BadFile{"KAO/FO offsets not from 0", GraphFormat::KaoFo, "KAO=5\nFO=\n",
                "net: KAO starts with 5, not 0"},
        BadFile{"KAO/FO short P", GraphFormat::KaoFo, "KAO=0,1,2\nFO=2,1\nP=0.5\n",
                "net:3: 1 reliabilities for 2 FO entries"},
        BadFile{"KAO/FO P outside", GraphFormat::KaoFo, "KAO=0,1,2\nFO=2,1\nP=0.5,2\n",
                "net:3: the reliability 2 is outside [0, 1]"},
        BadFile{"KAO/FO P unequal", GraphFormat::KaoFo, "KAO=0,1,2\nFO=2,1\nP=0.5,0.25\n",
                "net:3: the edge 1-2 has reliability 0.5 at vertex 1 but 0.25 at vertex 2"}),
    [](const testing::TestParamInfo<BadFile>& info) {
        // Test names may hold only letters, digits and underscores, so "p outside" becomes
        // p_outside. Two descriptions must not turn into the same name this way. The cast is
        // needed because isalnum is undefined for negative char values.
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(GraphFiles, NamesMustTellEveryVertexApart) {
    // Labels on some vertices only, or the same label twice: the GML ids name the vertices.
    for (const char* nodes : {"node [ id 7 label \"x\" ] node [ id 9 ]",
                              "node [ id 7 label \"x\" ] node [ id 9 label \"x\" ]"}) {
        // The ids 7 and 9 are not the plain numbering 1, 2, so they can serve as names. The labels
        // would leave one vertex without a name, or give two vertices the same one.
        const std::string gml = std::string("graph [ ") + nodes + " edge [ source 7 target 9 ] ]";
        EXPECT_EQ(ReadGraphFile(gml, GraphFormat::GML, "net").names,
                  (std::vector<std::string>{"7", "9"}))
            << nodes;
    }
    const std::string labelled =
        "graph [ node [ id 7 label \"x\" ] node [ id 9 label \"y\" ] edge [ source 7 target 9 ] ]";
    EXPECT_EQ(ReadGraphFile(labelled, GraphFormat::GML, "net").names,
              (std::vector<std::string>{"x", "y"}));
}

TEST(GraphFiles, FormatsByExtensionNameAndContent) {
    EXPECT_EQ(FormatFromPath("a/b.GraphML"), GraphFormat::GraphML);
    EXPECT_EQ(FormatFromPath("net.gml"), GraphFormat::GML);
    EXPECT_EQ(FormatFromPath("net.gv"), GraphFormat::DOT);
    EXPECT_EQ(FormatFromPath("net.kao"), GraphFormat::KaoFo);
    EXPECT_EQ(FormatFromPath("net.txt"), GraphFormat::EdgeList);
    // The dot belongs to the directory, and the file itself has no extension.
    EXPECT_EQ(FormatFromPath("dir.gml/net"), std::nullopt);
    EXPECT_EQ(FormatFromPath("net.csv"), std::nullopt);
    EXPECT_EQ(FormatFromName("GraphML"), GraphFormat::GraphML);
    EXPECT_EQ(FormatFromName("pajek"), std::nullopt);
    // Sniffing looks past comments and blank lines, past a UTF-8 byte order mark, and past a GML
    // key that comes before graph. Empty text shows no sign of a format and counts as an edge
    // list.
    EXPECT_EQ(SniffFormat("# a comment\n\nKAO=0\nFO=\n"), GraphFormat::KaoFo);
    EXPECT_EQ(SniffFormat("\xEF\xBB\xBF<?xml"), GraphFormat::GraphML);
    EXPECT_EQ(SniffFormat("Creator \"x\"\ngraph ["), GraphFormat::GML);
    EXPECT_EQ(SniffFormat("1 2 0.5\n"), GraphFormat::EdgeList);
    EXPECT_EQ(SniffFormat(""), GraphFormat::EdgeList);
}

TEST(GraphFiles, ReadsFromSeveralThreadsAtOnce) {
    // igraph is not thread-safe; our calls into it must not race.
    GraphFile file{reltest::GridGraph(4, 4, 0.75), {}, true, {}, {}, {}};
    const std::string graphml = WriteGraphFile(file, GraphFormat::GraphML);
    std::atomic<int> good{0};
    {
        // The enclosing block ends the threads: a jthread joins in its destructor, so good is
        // final when it is compared below.
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                // Each pass reads a good file and then a broken one, so one thread can be in the
                // error path while others parse. Matching reads alone are counted: 4 * 25 = 100.
                for (int k = 0; k < 25; ++k) {
                    if (EdgeSet(ReadGraphFile(graphml, GraphFormat::GraphML, "net").graph) ==
                        EdgeSet(file.graph))
                        ++good;
                    (void)Read("<graphml", GraphFormat::GraphML);
                }
            });
    }
    EXPECT_EQ(good, 100);
}

TEST(GraphLayout, PlacesEveryVertexApartAndTheSameEachTime) {
    const Graph G = reltest::GridGraph(3, 4, 0.5);
    const auto first = GraphLayout(G);
    ASSERT_EQ(first.size(), 12u);
    for (std::size_t a = 0; a < first.size(); ++a) {
        EXPECT_TRUE(std::isfinite(first[a].first) && std::isfinite(first[a].second));
        for (std::size_t b = a + 1; b < first.size(); ++b)
            EXPECT_GT(
                std::hypot(first[a].first - first[b].first, first[a].second - first[b].second),
                0.1);
    }
    // Exact equality: a second run must give the same coordinates, not just a similar picture.
    EXPECT_EQ(GraphLayout(G), first);
    EXPECT_TRUE(GraphLayout(Graph{{0}, {}, {}}).empty());
}

// Failure probabilities in files: from the decimal text of p, or given directly (q= in an edge
// list, the "unreliability" attribute in GraphML and GML), and written back so that they read
// the same.
TEST(GraphFiles, FailureProbabilitiesReadFromTextAndRoundTrip) {
    struct Case {
        const char* name;
        GraphFormat format;
        std::string text;
    };
    const std::string graphml = "<graphml><key id=\"p\" for=\"edge\" attr.name=\"p\"/>"
                                "<key id=\"u\" for=\"edge\" attr.name=\"unreliability\"/>"
                                "<graph edgedefault=\"undirected\"><node id=\"a\"/><node id=\"b\"/>"
                                "<node id=\"c\"/><edge source=\"a\" target=\"b\">"
                                "<data key=\"p\">0.99999999</data></edge>"
                                "<edge source=\"b\" target=\"c\"><data key=\"u\">1e-300</data>"
                                "</edge></graph></graphml>";
    // The three texts describe the same graph and use both ways in: the first edge gives p, from
    // which q is worked out, and the second gives the failure probability alone.
    const Case cases[] = {
        {"edges", GraphFormat::EdgeList, "1 2 0.99999999\n2 3 q=1e-300\n"},
        {"graphml", GraphFormat::GraphML, graphml},
        {"gml", GraphFormat::GML,
         "graph [ node [ id 1 ] node [ id 2 ] node [ id 3 ]\n"
         "edge [ source 1 target 2 p 0.99999999 ] edge [ source 2 target 3 unreliability 1e-300 ] "
         "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GraphFile file = ReadGraphFile(c.text, c.format, "net");
        ASSERT_EQ(file.graph.Q.size(), 4u);
        EXPECT_EQ(ConventionError(file.graph), std::nullopt);
        for (const WeightedEdge& e : GraphEdges(file.graph)) {
            const bool first = e.u == 1 && e.v == 2;
            // 1 - 0.99999999 in doubles gives about 9.99999994e-9, which is not the double nearest
            // 1e-8. The exact comparison therefore fails if q is computed from p after p has been
            // rounded to a double.
            EXPECT_EQ(e.q, first ? 1e-8 : 1e-300) << e.u << "-" << e.v;
            // p is 1 for the second edge because 1 - 1e-300 rounds to 1 in doubles, so q alone
            // shows that this edge can fail.
            EXPECT_EQ(e.p, first ? 0.99999999 : 1.0) << e.u << "-" << e.v;
        }
        // Written and read again, in every format that keeps per-edge values, nothing is lost.
        for (GraphFormat format : {GraphFormat::EdgeList, GraphFormat::GraphML, GraphFormat::GML}) {
            // A file that kept p alone would bring the second edge back as certain, with its
            // 1e-300 gone.
            const GraphFile back = ReadGraphFile(WriteGraphFile(file, format), format, "net");
            EXPECT_EQ(back.graph, file.graph) << FormatName(format);
        }
    }
}

TEST(GraphFiles, BadFailureProbabilitiesAreRefusedWhereTheyStand) {
    EXPECT_EQ(Read("1 2 q=1.5\n", GraphFormat::EdgeList),
              "net:1: the failure probability 1.5 is outside [0, 1]");
    EXPECT_EQ(Read("1 2 q=x\n", GraphFormat::EdgeList),
              "net:1: 'x' is not a valid floating point value");
    // A string is valid GML, so this one is refused only when it is taken as a number; the -1
    // further down is a number and fails the range check instead.
    EXPECT_EQ(Read("graph [ node [ id 1 ] node [ id 2 ] edge [ source 1 target 2 unreliability "
                   "\"no\" ] ]",
                   GraphFormat::GML),
              "net:1: the edge 1-2 has unreliability 'no', which is not a number");
    EXPECT_EQ(Read("graph [ node [ id 1 ] node [ id 2 ] edge [ source 1 target 2 unreliability "
                   "-1 ] ]",
                   GraphFormat::GML),
              "net:1: the edge 1-2 has the failure probability -1, outside [0, 1]");
}
