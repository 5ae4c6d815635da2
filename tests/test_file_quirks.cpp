// Graph files as they come: parallel links and self-loops merged against a brute force over the
// links, arcs, hyperedges, nested and second graphs, entities, NaN values, names a file cannot
// keep, and the same bytes and values under a German locale.
#include "formats/GraphFiles.h"
#include "graph/CheckedEdges.h"
#include "graph/GraphOperations.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "support.h"
#include "textform/Numbers.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace rel;

namespace {

// Returns the message of the ConversionError that the read throws. The file is read under the name
// "net", so the expected messages start with "net:", followed by a line number where one applies.
std::string Read(std::string_view text, GraphFormat format, const GraphReadOptions& options = {}) {
    return reltest::ErrorText<ConversionError>(
        [&] { ReadGraphFile(text, format, "net", options); });
}

// The ids run from 1 to n in order, so the brute force can use the same vertex numbers as the
// graph read back. p does not go through std::to_string because that stops at six decimals: 1 -
// 2^-40 would become 1.000000.
std::string Gml(std::size_t n, const std::vector<reltest::Edge>& links) {
    std::string text = "graph [\n";
    for (std::size_t v = 1; v <= n; ++v) text += "  node [ id " + std::to_string(v) + " ]\n";
    for (const auto& e : links)
        text += "  edge [ source " + std::to_string(e.u) + " target " + std::to_string(e.v) +
                " p " + FormatShortest(e.p) + " ]\n";
    return text + "]\n";
}

std::string Graphml(std::size_t n, const std::vector<reltest::Edge>& links) {
    std::string text = "<graphml><key id=\"k\" for=\"edge\" attr.name=\"p\"/><graph>\n";
    for (std::size_t v = 1; v <= n; ++v) text += "<node id=\"v" + std::to_string(v) + "\"/>\n";
    for (const auto& e : links)
        text += "<edge source=\"v" + std::to_string(e.u) + "\" target=\"v" + std::to_string(e.v) +
                "\"><data key=\"k\">" + FormatShortest(e.p) + "</data></edge>\n";
    return text + "</graph></graphml>\n";
}

// Random multigraphs with parallel links and loops: the merged graph's exact value is the
// multigraph's, by brute force over the links, in both formats.
TEST(MergedLinks, EqualTheMultigraphByBruteForce) {
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> unit(0.05, 0.95);
    for (int trial = 0; trial < 40; ++trial) {
        // Sizes stay small because the brute force grows exponentially with the links: 3 to 5
        // vertices and 4 to 12 drawn links, at most 24 once each has brought a parallel one.
        const std::size_t n = 3 + rng() % 3;
        std::vector<reltest::Edge> links;
        const std::size_t count = 4 + rng() % 9;
        for (std::size_t i = 0; i < count; ++i) {
            const auto u = std::uint16_t(1 + rng() % n);
            auto v = std::uint16_t(1 + rng() % n);
            // The first two links lead from u to the next vertex around the ring, for n = 4 from 3
            // to 4 or from 4 to 1, so they are never loops. Later links keep the random v, and v
            // == u gives a self-loop.
            if (i < 2) v = u == n ? 1 : std::uint16_t(u + 1); // some structure
            links.push_back({u, v, trial % 4 == 0 ? 1.0 - 0x1p-40 : unit(rng)});
            // The ends are swapped, so the reader has to see u-v and v-u as one edge. For a
            // self-loop this adds a second loop at the same vertex.
            if (rng() % 3 == 0) links.push_back({v, u, unit(rng)}); // a parallel link
        }
        for (const std::string& text : {Gml(n, links), Graphml(n, links)}) {
            const GraphFormat format = text[0] == 'g' ? GraphFormat::GML : GraphFormat::GraphML;
            const GraphFile file = ReadGraphFile(text, format, "net");
            ASSERT_TRUE(file.perEdge);
            // The values must agree for each bound D: parallel links have the same length, so one
            // edge with p = 1 - (1 - p1)(1 - p2) leaves path lengths as they were, and a self-loop
            // shortens no path. D = n is one more than the n - 1 edges of the longest simple path.
            for (std::uint32_t D = 1; D <= n; ++D)
                ASSERT_NEAR(CalcDiamConstrReliab(file.graph, 1, std::uint16_t(n), std::uint16_t(D)),
                            reltest::BruteForceUncertain(n, links, 1, std::uint16_t(n), D), 1e-12)
                    << trial << " D " << D;
        }
    }
}

TEST(MergedLinks, WithoutReliabilitiesTheLinksAreCounted) {
    const std::string gml = "graph [ node [ id 1 ] node [ id 2 ] node [ id 3 ]\n"
                            "edge [ source 1 target 2 ] edge [ source 2 target 1 ]\n"
                            "edge [ source 1 target 2 ] edge [ source 2 target 3 ]\n"
                            "edge [ source 3 target 3 ] ]";
    const GraphFile file = ReadGraphFile(gml, GraphFormat::GML, "net");
    EXPECT_TRUE(file.graph.P.empty());
    // Three links join 1 and 2, in both directions; one stands for the edge and the other two
    // count as merged. The loop at 3 is counted apart from them.
    EXPECT_EQ(file.note, "2 parallel links merged, 1 self-loop dropped");
    // The links behind each FO entry: three for 1-2, one for 2-3.
    const Graph& S = file.graph;
    // links runs in step with FO, so an edge has an entry in each direction and both must hold the
    // same count. The size is asserted first because the positions below index into links.
    ASSERT_EQ(file.links.size(), S.FO.size());
    EXPECT_EQ(file.links[EdgePosition(S, 1, 2)], 3u);
    EXPECT_EQ(file.links[EdgePosition(S, 2, 1)], 3u);
    EXPECT_EQ(file.links[EdgePosition(S, 2, 3)], 1u);
    // Every link at 0.5: the edge 1-2 of three links gets 1 - 0.5^3.
    EXPECT_EQ(ParallelLinks(0.5, 0.5, file.links[EdgePosition(S, 1, 2)]).p, 0.875);
    // With a default, the reader merges at once, to the same values.
    GraphReadOptions half;
    half.defaultP = 0.5;
    const Graph G = ReadGraphFile(gml, GraphFormat::GML, "net", half).graph;
    EXPECT_EQ(G.P[EdgePosition(G, 1, 2)], 0.875);
    EXPECT_EQ(G.P[EdgePosition(G, 2, 3)], 0.5);
}

struct Quirk {
    const char* name;
    GraphFormat format;
    std::string text;
    std::string message;
};
RELTEST_NAMED_CASE(Quirk)

class FileQuirks : public testing::TestWithParam<Quirk> {};

TEST_P(FileQuirks, AreRefusedByName) {
    EXPECT_EQ(Read(GetParam().text, GetParam().format), GetParam().message);
}

const std::string G0 = "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n<graph>\n"
                       "<node id=\"a\"/><node id=\"b\"/>\n";

// An internal entity may hold plain text, but one that points outside the file or is built from
// other entities is refused. The two GML cases with nan stop at different points: a bare nan is no
// GML value at all, while the quoted "NaN" is a proper string and fails only when it is taken as
// the p of edge 1-2.
INSTANTIATE_TEST_SUITE_P(
    Table, FileQuirks,
    testing::Values(
        Quirk{"hyperedge", GraphFormat::GraphML,
              G0 + "<hyperedge><endpoint node=\"a\"/></hyperedge>\n</graph></graphml>",
              "net:4: a hyperedge: only edges between two vertices are read"},
        Quirk{"nested_graph", GraphFormat::GraphML,
              G0 + "<node id=\"c\">\n<graph/></node>\n</graph></graphml>",
              "net:5: a graph nested in a node or an edge: nested graphs are not read"},
        Quirk{"second_graph", GraphFormat::GraphML, G0 + "</graph>\n<graph/></graphml>",
              "net:5: a second <graph>: one graph per file is read"},
        Quirk{"directed_default", GraphFormat::GraphML,
              "<graphml><graph edgedefault=\"directed\"><node id=\"a\"/><node id=\"b\"/>\n"
              "<edge source=\"a\" target=\"b\"/></graph></graphml>",
              "net:2: the edge a-b is an arc of a directed graph; read each arc as a link with "
              "--as-undirected"},
        Quirk{"wrong_namespace", GraphFormat::GraphML,
              "<graphml xmlns=\"http://example.org/other\"><graph/></graphml>",
              "net:1: not a GraphML file: the namespace is 'http://example.org/other', not "
              "http://graphml.graphdrawing.org/xmlns"},
        Quirk{"gml_given_as_graphml", GraphFormat::GraphML, "graph [ node [ id 1 ] ]",
              "net:1: not a GraphML file: Document is empty"},
        Quirk{"nan", GraphFormat::GraphML,
              "<graphml><key id=\"k\" for=\"edge\" attr.name=\"p\"/><graph><node id=\"a\"/>"
              "<node id=\"b\"/>\n<edge source=\"a\" target=\"b\"><data key=\"k\">nan</data>"
              "</edge></graph></graphml>",
              "net:2: the edge a-b has p 'nan', which is not a number"},
        Quirk{"external_entity", GraphFormat::GraphML,
              "<!DOCTYPE graphml [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>\n"
              "<graphml><key id=\"n\" for=\"node\" attr.name=\"name\"/><graph>\n"
              "<node id=\"a\"><data key=\"n\">&x;</data></node></graph></graphml>",
              "net:3: the entity &x; is not an internal entity of the file"},
        Quirk{"entity_of_entities", GraphFormat::GraphML,
              "<!DOCTYPE graphml [<!ENTITY a \"ha\"><!ENTITY b \"&a;&a;\">]>\n"
              "<graphml><key id=\"n\" for=\"node\" attr.name=\"name\"/><graph>\n"
              "<node id=\"a\"><data key=\"n\">&b;</data></node></graph></graphml>",
              "net:3: the entity &b; refers to markup or other entities"},
        Quirk{"gml_nan", GraphFormat::GML,
              "graph [ node [ id 1 ] node [ id 2 ] edge [ source 1 target 2 p nan ] ]",
              "net:1: the key p has the value 'nan', which is not a number, a string or a list"},
        Quirk{"gml_nan_text", GraphFormat::GML,
              "graph [ node [ id 1 ] node [ id 2 ] edge [ source 1 target 2 p \"NaN\" ] ]",
              "net:1: the edge 1-2 has p 'NaN', which is not a number"},
        Quirk{"gml_second_graph", GraphFormat::GML, "graph [ node [ id 1 ] ]\ngraph [ ]",
              "net:2: a second graph: one graph per file is read"}),
    [](const auto& info) { return std::string(info.param.name); });

// Node ids that only count the nodes from 0 are no names, in GraphML as in GML: vertex k is the
// file's k-th node, and no number is also a name of another vertex.
TEST(FileQuirks, IdsThatCountFromZeroAreNoNames) {
    // Were these ids kept as names, "1" would name vertex 2 while 1 is also the number of the
    // first vertex.
    const std::string graphml = "<graphml><graph><node id=\"0\"/><node id=\"1\"/><node id=\"2\"/>\n"
                                "<edge source=\"0\" target=\"1\"/><edge source=\"1\" target=\"2\"/>"
                                "</graph></graphml>";
    EXPECT_TRUE(ReadGraphFile(graphml, GraphFormat::GraphML, "net").names.empty());
    const std::string gml = "graph [ node [ id 0 ] node [ id 1 ] node [ id 2 ]\n"
                            "edge [ source 0 target 1 ] edge [ source 1 target 2 ] ]";
    EXPECT_TRUE(ReadGraphFile(gml, GraphFormat::GML, "net").names.empty());
    // Ids that are not that count are names.
    const std::string shuffled = "graph [ node [ id 2 ] node [ id 0 ] node [ id 1 ]\n"
                                 "edge [ source 0 target 1 ] ]";
    // The nodes are numbered as they appear, so id 2 is vertex 1, id 0 is vertex 2 and id 1 is
    // vertex 3. The ids no longer follow the positions and must be kept to find a node again.
    EXPECT_EQ(ReadGraphFile(shuffled, GraphFormat::GML, "net").names,
              (std::vector<std::string>{"2", "0", "1"}));
}

TEST(FileQuirks, InternalEntitiesAndCharacterReferencesGiveTheNames) {
    // This entity passes where one made of other entities is refused, because XML replaces the
    // character reference while it parses the declaration, which leaves plain text in the entity.
    const std::string text = "<!DOCTYPE graphml [<!ENTITY city \"K&#246;ln\">]>\n"
                             "<graphml><key id=\"n\" for=\"node\" attr.name=\"name\"/><graph>\n"
                             "<node id=\"a\"><data key=\"n\">&city;</data></node>\n"
                             "<node id=\"b\"><data key=\"n\">Bonn &amp; Beuel</data></node>\n"
                             "<edge source=\"a\" target=\"b\"/></graph></graphml>";
    const GraphFile file = ReadGraphFile(text, GraphFormat::GraphML, "net");
    // Character 246 is U+00F6, the two bytes C3 B6 in UTF-8. The names come from the attribute
    // called name, ahead of the ids a and b.
    EXPECT_EQ(file.names, (std::vector<std::string>{"K\xc3\xb6ln", "Bonn & Beuel"}));
}

// Names that a file cannot keep are refused when written; the others come back as they were.
TEST(FileNames, SurviveEveryRoundTripOrAreRefused) {
    const Graph G = GraphFromEdges(3, {{1, 2, 0.5}, {2, 3, 0.25}});
    for (const GraphFormat format : {GraphFormat::GraphML, GraphFormat::GML}) {
        // Names that are easily damaged: numbers of other vertices, quotes and markup, tabs and
        // line breaks, outer spaces, a leading # and an empty name. The first list spells out its
        // type because it cannot be deduced from nested braces.
        for (const std::vector<std::string>& names : {std::vector<std::string>{"2", "1", "3"},
                                                      {"a \"q\" & <b>", "tab\there", "line\nbreak"},
                                                      {"K\xc3\xb6ln", " space ", "#7"},
                                                      {"a", "", "c"}}) { // "": no name
            const GraphFile file{G, names, true, {}, {}, {}};
            const GraphFile back = ReadGraphFile(WriteGraphFile(file, format), format, "net");
            EXPECT_EQ(back.names, names) << FormatName(format);
            EXPECT_EQ(back.graph, G) << FormatName(format);
        }
        // The string with the zero byte is given its length, since a plain literal would end at
        // the zero. The message shows that byte in escaped form.
        for (const auto& [names, message] :
             std::vector<std::pair<std::vector<std::string>, std::string>>{
                 {{"1", "1", "c"},
                  "two vertices are called '1': names must tell the vertices apart"},
                 {{"a", std::string("b\0c", 3), "d"},
                  "the name 'b\\x00c' holds a control character a file cannot keep"}}) {
            const GraphFile file{G, names, true, {}, {}, {}};
            EXPECT_EQ(
                reltest::ErrorText<std::invalid_argument>([&] { WriteGraphFile(file, format); }),
                message);
        }
    }
}

// Every reader and writer gives the same bytes and values whatever the locale.
TEST(FileLocale, GermanLocaleReadsAndWritesTheSame) {
    // A locale with a decimal comma would turn 0.95 into 0,95, and in the KAO/FO format a comma
    // separates the numbers of a list.
    const GraphFile file{GraphFromEdges(3, {{1, 2, 0.95}, {2, 3, 0.125}}),
                         {"Rom", "Mailand", "Bern"},
                         true,
                         {},
                         {},
                         {}};
    std::vector<std::string> texts;
    for (const GraphFormat format : {GraphFormat::GraphML, GraphFormat::GML, GraphFormat::EdgeList,
                                     GraphFormat::KaoFo, GraphFormat::DOT})
        texts.push_back(WriteGraphFile(file, format));
    // With a null pointer setlocale only asks for the current locale. The result is copied into a
    // string because the next call may overwrite the buffer it points to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A failed call returns null and leaves the locale as it was, so there is nothing to restore
    // before the skip.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale here";
    std::size_t i = 0;
    // The formats must come in the same order as in the loop above, since i picks the text to
    // compare with.
    for (const GraphFormat format : {GraphFormat::GraphML, GraphFormat::GML, GraphFormat::EdgeList,
                                     GraphFormat::KaoFo, GraphFormat::DOT}) {
        EXPECT_EQ(WriteGraphFile(file, format), texts[i]) << FormatName(format);
        if (format != GraphFormat::DOT) {
            EXPECT_EQ(ReadGraphFile(texts[i], format, "net").graph, reltest::AsWritten(file.graph))
                << FormatName(format);
        }
        ++i;
    }
    // The locale belongs to the process, so later tests would run under it if it stayed. A failed
    // EXPECT does not leave the test, so a mismatch above still gets here.
    std::setlocale(LC_ALL, previous.c_str());
}

} // namespace
