// The command-line tool on the inputs users bring: real-shaped graph files with parallel links,
// self-loops and arcs, SNDlib networks, hostile batch lines, closed outputs, and targets that are
// links, pipes or private files.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace clitest;

// A GraphML file shaped as the Topology Zoo writes them: keys of mixed types (a node key named
// "id" of type int, the non-standard "integer", booleans, empty values), labels, and a parallel
// link and a self-loop.
const std::string ZooGraphml =
    R"(<?xml version="1.0" encoding="utf-8"?><graphml xmlns="http://graphml.graphdrawing.org/xmlns">
  <key attr.name="LinkLabel" attr.type="string" for="edge" id="d5" />
  <key attr.name="label" attr.type="string" for="node" id="d4" />
  <key attr.name="Internal" attr.type="boolean" for="node" id="d3" />
  <key attr.name="id" attr.type="int" for="node" id="d2" />
  <key attr.name="Longitude" attr.type="integer" for="node" id="d1" />
  <key attr.name="Network" attr.type="string" for="graph" id="d0" />
  <graph edgedefault="undirected">
    <data key="d0">Tiny</data>
    <node id="0"><data key="d4">Dublin</data><data key="d2">0</data><data key="d3">true</data><data key="d1"></data></node>
    <node id="1"><data key="d4">Cork</data><data key="d2">1</data></node>
    <node id="2"><data key="d4">Galway</data><data key="d2">2</data><data key="d1">-9</data></node>
    <edge source="0" target="1"><data key="d5"></data></edge>
    <edge source="1" target="0"><data key="d5">second fibre</data></edge>
    <edge source="1" target="2" />
    <edge source="2" target="2" />
  </graph>
</graphml>
)";

TEST(CliFiles, ZooShapedGraphmlMergesParallelLinksAndSaysSo) {
    const fs::path file = WriteFile("zoo.graphml", ZooGraphml);
    // Dublin-Cork is two links of 0.5: 1 - 0.5 * 0.5 = 0.75.
    Outcome run = Cli({"--graph", file, "--p", "0.5", "--s", "Dublin", "--t", "Cork", "--d", "1"});
    EXPECT_EQ(run.out, "0.75\n");
    EXPECT_EQ(run.err, file.string() + ": 1 parallel link merged, 1 self-loop dropped\n");
    EXPECT_EQ(run.code, 0);
    // Dublin to Galway within 2: 0.75 * 0.5.
    run = Cli({"--graph", file, "--p", "0.5", "--s", "Dublin", "--t", "Galway", "--d", "2"});
    EXPECT_EQ(run.out, "0.375\n");
    // The polynomial counts the three links: either Dublin-Cork link with Cork-Galway, or all.
    run = Cli({"polynomial", "--graph", file, "--p", "0.5", "--s", "Dublin", "--t", "Galway", "--d",
               "2"});
    EXPECT_EQ(run.out, "0\n0\n2\n1\nR(0.5) = 0.375\n");
    // --strict refuses, naming the first.
    run = Cli({"--graph", file, "--p", "0.5", "--s", "1", "--t", "2", "--d", "1", "--strict"});
    EXPECT_EQ(run.err, file.string() + ":14: the edge Dublin-Cork is listed twice.\n");
    EXPECT_EQ(run.code, 2);
    // convert writes the merged graph.
    const fs::path out = Scratch() / "zoo-merged.txt";
    run = Cli({"convert", file, out, "--p", "0.5"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(Slurp(out), "# vertices 3\n# u v p\n1 2 0.75\n2 3 0.5\n");
    // Without a reliability the merged edge would lose its links.
    run = Cli({"convert", file, out});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("give --p"), std::string::npos) << run.err;
}

TEST(CliFiles, DirectedFilesAreRefusedOrReadAsLinks) {
    const fs::path file =
        WriteFile("arcs.gml", "graph [ directed 1\n node [ id 1 ] node [ id 2 ] node [ id 3 ]\n"
                              " edge [ source 1 target 2 p 0.5 ] edge [ source 2 target 1 p 0.5 ]\n"
                              " edge [ source 2 target 3 p 0.9 ] ]\n");
    Outcome run = Cli({"--graph", file, "--s", "1", "--t", "3", "--d", "2"});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, file.string() +
                           ":3: the edge 1-2 is an arc of a directed graph; read each arc as a "
                           "link with --as-undirected.\n");
    // Opposite arcs with the same p are one link.
    run = Cli({"--graph", file, "--s", "1", "--t", "3", "--d", "2", "--as-undirected"});
    EXPECT_EQ(run.out, "0.45\n");
    EXPECT_EQ(run.err, "");
    const fs::path odd = WriteFile(
        "odd.gml", "graph [ directed 1 node [ id 1 ] node [ id 2 ]\n"
                   " edge [ source 1 target 2 p 0.5 ]\n edge [ source 2 target 1 p 0.6 ] ]\n");
    run = Cli({"--graph", odd, "--s", "1", "--t", "2", "--d", "1", "--as-undirected"});
    EXPECT_EQ(run.err, odd.string() +
                           ":3: the arcs of the edge 1-2 in the two directions have different "
                           "reliabilities.\n");
}

TEST(CliFiles, SndlibNativeAndXml) {
    const fs::path native =
        WriteFile("net.txt", "?SNDlib native format; type: network; version: 1.0\n"
                             "# network tiny\nNODES (\n  Aachen ( 6.04 50.76 )\n"
                             "  Bonn ( 7.1 50.7 )\n  Koeln ( 6.9 50.9 )\n)\n"
                             "LINKS (\n  L1 ( Aachen Koeln ) 0.00 0.00 0.00 0.00 ( 40.00 1.0 )\n"
                             "  L2 ( Koeln Bonn ) 0.00 0.00 0.00 0.00 ( 40.00 1.0 )\n)\n");
    Outcome run =
        Cli({"--graph", native, "--p", "0.9", "--s", "Aachen", "--t", "Bonn", "--d", "2"});
    EXPECT_EQ(run.out, "0.81\n") << run.err;
    const fs::path xml = WriteFile(
        "net.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                   "<network xmlns=\"http://sndlib.zib.de/network\" version=\"1.0\">\n"
                   " <networkStructure>\n  <nodes coordinatesType=\"geographical\">\n"
                   "   <node id=\"K\xf6ln\"><coordinates><x>1</x><y>2</y></coordinates></node>\n"
                   "   <node id=\"Bonn\"/>\n  </nodes>\n  <links>\n"
                   "   <link id=\"L1\"><source>K\xf6ln</source><target>Bonn</target></link>\n"
                   "   <link id=\"L2\"><source>Bonn</source><target>K\xf6ln</target></link>\n"
                   "  </links>\n </networkStructure>\n</network>\n");
    // The file's encoding is honoured: the name is UTF-8 on the command line.
    run = Cli({"--graph", xml, "--p", "0.5", "--s", "K\xc3\xb6ln", "--t", "Bonn", "--d", "1"});
    EXPECT_EQ(run.out, "0.75\n") << run.err;
    EXPECT_EQ(run.err, xml.string() + ": 1 parallel link merged\n");
}

// Text that fails to convert from the encoding its declaration names is refused in one line of
// ours: libxml's own printer stays silent.
TEST(CliFiles, ABadEncodingIsOneLineOfOurs) {
    const std::string graph = "<graphml><graph edgedefault=\"undirected\"><node id=\"a\xff\"/>"
                              "<node id=\"b\"/><edge source=\"a\" target=\"b\"/></graph></graphml>";
    const std::string network = "<network><networkStructure><nodes><node id=\"a\xff\"/></nodes>"
                                "</networkStructure></network>";
    const struct {
        const char* file;
        const char* encoding;
        std::string body;
    } cases[] = {{"jis.graphml", "ISO-2022-JP", graph},
                 {"wide.graphml", "UTF-32", graph},
                 {"ebcdic.graphml", "EBCDIC-US", graph},
                 {"jis.xml", "ISO-2022-JP", network},
                 {"wide.xml", "UTF-32", network}};
    for (const auto& c : cases) {
        const fs::path file = WriteFile(c.file, std::string("<?xml version=\"1.0\" encoding=\"") +
                                                    c.encoding + "\"?>\n" + c.body);
        const Outcome run =
            Cli({"--graph", file, "--p", "0.9", "--s", "a", "--t", "b", "--d", "1"});
        EXPECT_EQ(run.code, 2) << c.file;
        EXPECT_EQ(run.out, "") << c.file;
        EXPECT_EQ(run.err.rfind(file.string() + ":", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.find("error :"), std::string::npos) << run.err;
    }
}

TEST(CliFiles, EdgeListsMergeOnlyWhenAsked) {
    const fs::path file = WriteFile("twice.txt", "1 2 0.5\n2 1 0.5\n2 3 0.9\n");
    Outcome run = Cli({"--edges", file, "--s", "1", "--t", "3", "--d", "2"});
    EXPECT_EQ(run.err, file.string() + ":2: the edge 1-2 is listed twice (first on line 1).\n");
    run = Cli({"--edges", file, "--s", "1", "--t", "3", "--d", "2", "--merge-parallel"});
    EXPECT_EQ(run.out, "0.675\n");
    EXPECT_EQ(run.err, file.string() + ": 1 parallel link merged\n");
}

// Writers write to the target: a link's target, a pipe as it is, a file keeping its mode.
TEST(CliFiles, OutputsAreWrittenToTheirTarget) {
    const fs::path dir = Scratch();
    const fs::path target = dir / "target.gml", link = dir / "link.gml";
    fs::remove(link);
    fs::create_symlink(target, link);
    Outcome run = Cli({"generate", "--n", "5", "--m", "6", "--seed", "1", "--output", link});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(Slurp(target).find("graph"), std::string::npos);

    const fs::path secret = WriteFile("secret.gml", "old");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    run = Cli({"convert", target, secret});
    EXPECT_EQ(run.code, 0) << run.err;
    struct stat info {};
    ASSERT_EQ(::stat(secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(Slurp(secret).find("graph"), std::string::npos);

    // A device is written, never replaced: /dev/full stays a device and the write fails.
    run = Cli({"convert", target, "/dev/full", "--output-format", "gml"});
    EXPECT_EQ(run.code, 5);
    EXPECT_EQ(run.err, "cannot write /dev/full: No space left on device\n");
    ASSERT_EQ(::stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));

    const fs::path fifo = dir / "pipe.txt";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string command = "cat " + Quote(fifo) + " > " + Quote(dir / "from-pipe") + " &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    run = Cli({"convert", target, fifo});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(CliBatch, ReadsEveryKeyAndRefusesUnknownOnesAndDeepLines) {
    const std::string triangle =
        R"("edges": [[1,2],[2,3],[1,3]], "p": 0.9, "s": 1, "t": 3, "d": 2)";
    std::string deep = "{\"id\": ";
    for (int i = 0; i < 100000; ++i) deep += "[";
    for (int i = 0; i < 100000; ++i) deep += "]";
    deep += ", " + triangle + "}";
    const std::string input = "{" + triangle + R"(, "method": "bogus"})" + "\n" + "{" + triangle +
                              R"(, "edgeorder": "input"})" + "\n" + "{" + triangle +
                              R"(, "edge_order": 1})" + "\n" + "{" + triangle +
                              R"(, "method": "plain", "edge_order": "input"})" + "\n" + deep +
                              "\n" + "{" + triangle + R"(, "id": "last"})" + "\n";
    const Outcome run = Cli({"batch", "-"}, input);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(
        run.out,
        "{\"error\":\"\\\"method\\\" must be \\\"diagram\\\", \\\"factoring\\\" or "
        "\\\"plain\\\"\",\"line\":1}\n"
        "{\"error\":\"unknown key \\\"edgeorder\\\"\",\"line\":2}\n"
        "{\"error\":\"\\\"edge_order\\\" must be \\\"auto\\\" or \\\"input\\\"\",\"line\":3}\n"
        "{\"line\":4,\"reliability\":0.981,\"seconds\":" +
            run.out.substr(run.out.find("\"seconds\":", run.out.find("\"line\":4")) + 10,
                           run.out.find("}\n", run.out.find("\"line\":4")) -
                               run.out.find("\"seconds\":", run.out.find("\"line\":4")) - 10) +
            "}\n"
            "{\"error\":\"the line nests more than 64 levels of lists and objects\","
            "\"line\":5}\n" +
            run.out.substr(run.out.find("{\"id\":\"last\"")));
    EXPECT_NE(run.out.find("{\"id\":\"last\",\"line\":6,\"reliability\":0.981"), std::string::npos);
}

// Lines the JSON parser refuses: the message says what is wrong, in words, without the parser's
// own error codes; the good line between them still runs.
TEST(CliBatch, LinesTheParserRefusesSayWhy) {
    const Outcome run =
        Cli({"batch", "-"}, "{\"edges\": [[1, 2, 1e400]], \"s\": 1, \"t\": 2, \"d\": 1}\n"
                            "{\"edges\": [[1, 2, 0.5]], \"s\": 1, \"t\": 2, \"d\": 1}\n"
                            "{x\n");
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.out.find("{\"error\":\"not JSON: the number '1e400' is beyond the range of a "
                           "double\",\"line\":1}"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("{\"line\":2,\"reliability\":0.5,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("{\"error\":\"not JSON: parse error at line 1, column 2"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("json.exception"), std::string::npos) << run.out;
}

TEST(CliBatch, EightJobsShareOneBudget) {
    // Each query alone needs far more than 64 MiB; eight of them share the 64 MiB, never 8 x 64.
    std::string grid;
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) {
            const int id = r * 7 + c + 1;
            if (c < 6) grid += "[" + std::to_string(id) + "," + std::to_string(id + 1) + "],";
            if (r < 6) grid += "[" + std::to_string(id) + "," + std::to_string(id + 7) + "],";
        }
    grid.pop_back();
    std::string input;
    for (int i = 0; i < 8; ++i)
        input += "{\"edges\": [" + grid + "], \"p\": 0.9, \"s\": 1, \"t\": 49, \"d\": 30}\n";
    const Outcome run = Cli({"batch", "-", "--jobs", "8", "--memory-mib", "64"}, input);
    EXPECT_EQ(run.code, 2);
    std::istringstream lines(run.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_NE(line.find("\"error\":\"The calculation needs more than 64 MiB of memory.\""),
                  std::string::npos)
            << line;
    EXPECT_EQ(count, 8);
}

TEST(CliOutput, AClosedOutputIsAFailedWrite) {
    const std::string cli = Quote(RELIABILITY_CLI);
    const fs::path err = Scratch() / "pipe-err";
    // The reader goes away at once; the tool must not die by SIGPIPE (141) but say it.
    const std::string command = "set -o pipefail; " + cli +
                                " generate --n 3000 --m 6000 --seed 1 2>" + Quote(err) +
                                " | head -c 1 >/dev/null";
    const int status = std::system(("bash -c " + Quote(command)).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
    EXPECT_EQ(Slurp(err), "cannot write the output: Broken pipe\n");
    for (const char* flag : {"--help", "--version"}) {
        const int code = std::system((cli + " " + flag + " >/dev/full 2>/dev/null").c_str());
        ASSERT_TRUE(WIFEXITED(code));
        EXPECT_EQ(WEXITSTATUS(code), 5) << flag;
    }
}

} // namespace

// Terminals by the one rule on a networkx-shaped GML (labels "0".."3" beside ids 0..3) and on a
// file whose labels are partly shared, empty or hold commas: the tool, batch lines and --among
// refuse a token that could mean two vertices and take #number and @name.
TEST(CliTerminals, NeverMixNamesAndNumbersSilently) {
    const fs::path networkx = WriteFile(
        "networkx.gml", "graph [\n  node [ id 0 label \"0\" ]\n  node [ id 1 label \"1\" ]\n"
                        "  node [ id 2 label \"2\" ]\n  node [ id 3 label \"3\" ]\n"
                        "  edge [ source 0 target 1 ]\n  edge [ source 1 target 2 ]\n"
                        "  edge [ source 2 target 3 ]\n]\n");
    const std::vector<std::string> query = {"--graph", networkx, "--p", "0.9", "--d", "3"};
    Outcome run = Cli(Plus(query, {"--s", "1", "--t", "3"}));
    EXPECT_EQ(run.err, "--s: '1' is the name of vertex #2 and the number of vertex #1: write @1 "
                       "for the name, #1 for the number\n");
    EXPECT_EQ(run.code, 2);
    // By name, vertex 2 to vertex 4 is two edges; by number, vertex 1 to vertex 4 is three.
    run = Cli(Plus(query, {"--s", "@1", "--t", "@3"}));
    EXPECT_EQ(run.out, "0.81\n") << run.err;
    run = Cli(Plus(query, {"--s", "#1", "--t", "#4"}));
    EXPECT_EQ(run.out, "0.7290000000000001\n") << run.err; // 0.9^3 in doubles
    run = Cli(Plus(query, {"--s", "0", "--t", "#4"}));     // "0" is only a name
    EXPECT_EQ(run.out, "0.7290000000000001\n") << run.err; // 0.9^3 in doubles

    const fs::path cities =
        WriteFile("cities.gml",
                  "graph [\n  node [ id 0 label \"Fort Myers\" ]\n"
                  "  node [ id 1 label \"Springfield\" ]\n  node [ id 2 label \"Springfield\" ]\n"
                  "  node [ id 3 label \"\" ]\n  node [ id 4 label \"Westnet, Salt Lake City\" ]\n"
                  "  edge [ source 0 target 1 ]\n  edge [ source 1 target 4 ]\n"
                  "  edge [ source 0 target 2 ]\n  edge [ source 2 target 3 ]\n]\n");
    const std::vector<std::string> base = {"--graph", cities, "--p", "0.5"};
    run = Cli(Plus(base, {"--s", "Fort Myers", "--t", "Westnet, Salt Lake City", "--d", "2"}));
    EXPECT_EQ(run.out, "0.25\n") << run.err;
    EXPECT_EQ(run.err, cities.string() + ": 3 vertices without a name of their own go by number\n");
    run = Cli(Plus(base, {"--s", "Fort Myers", "--t", "Springfield", "--d", "2"}));
    EXPECT_EQ(run.err.substr(run.err.find('\n') + 1),
              "--t: 'Springfield' names 2 vertices: #2, #3: write #N for the one you mean\n");
    run = Cli(Plus(base, {"--d", "1", "--all-pairs", "--among",
                          "\"Westnet, Salt Lake City\",#2, Fort Myers"}));
    EXPECT_EQ(run.out, "s,t,reliability,unreliability\n\"Westnet, Salt Lake City\",2,0.5,0.5\n"
                       "\"Westnet, Salt Lake City\",Fort Myers,0,1\n2,Fort Myers,0.5,0.5\n")
        << run.err;
    run = Cli(Plus(base, {"--d", "1", "--all-pairs", "--among", "\"Westnet, Salt"}));
    EXPECT_EQ(run.err.substr(run.err.find('\n') + 1),
              "--among: a quote is left open in '\"Westnet, Salt'\n");

    // Batch lines read terminals by the same rule.
    const std::string lines = "{\"graph\": \"" + networkx.string() +
                              "\", \"p\": 0.9, \"s\": \"1\", \"t\": 4, \"d\": 3}\n" +
                              "{\"graph\": \"" + networkx.string() +
                              "\", \"p\": 0.9, \"s\": \"#1\", \"t\": 4, \"d\": 3}\n";
    run = Cli({"batch", "-"}, lines);
    EXPECT_NE(run.out.find("{\"error\":\"\\\"s\\\": '1' is the name of vertex #2 and the number of "
                           "vertex #1: write @1 for the name, #1 for the number\",\"line\":1}"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"line\":2,\"reliability\":0.7290000000000001"), std::string::npos)
        << run.out;
}

namespace {

// Q of the square 1-2-4, 1-3-4 at D = 2 when every edge fails with q: (2q - q^2)^2.
double SquareFailure(double q) {
    const long double one = 2.0L * q - static_cast<long double>(q) * q;
    return double(one * one);
}

} // namespace

// The unreliability: from --p's text or from --q, to the same bit; shown alone, in JSON, in the
// profile, batch and all-pairs; q= in edge lists; refusals.
TEST(CliUnreliability, DecimalTextAndFailureProbabilityGiveTheSameQ) {
    const std::vector<std::string> square = {
        "--kao", "0,2,4,6,8", "--fo", "2,3,1,4,1,4,2,3", "--s", "1", "--t",
        "4",     "--d",       "2",    "--unreliability"};
    const Outcome byP = Cli(Plus(square, {"--p", "0.99999999"}));
    const Outcome byQ = Cli(Plus(square, {"--q", "1e-8"}));
    ASSERT_EQ(byP.code, 0) << byP.err;
    EXPECT_EQ(byP.out, byQ.out);
    const double Q = std::stod(byQ.out);
    EXPECT_NEAR(Q / SquareFailure(1e-8), 1.0, 1e-13) << byQ.out;
    // The plain output stays R; JSON carries both, with p and q.
    const Outcome json = Cli(Plus(square, {"--q", "1e-8", "--json"}));
    EXPECT_NE(json.out.find("\"unreliability\":" + byQ.out.substr(0, byQ.out.size() - 1)),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"q\":1e-08"), std::string::npos) << json.out;
    std::vector<std::string> plain(square.begin(), square.end() - 1);
    EXPECT_EQ(Cli(Plus(plain, {"--p", "0.5"})).out, "0.4375\n");
    EXPECT_EQ(Cli(Plus(square, {"--p", "0.5"})).out, "0.5625\n");
    // The profile's table of Q, and batch lines with q.
    EXPECT_EQ(Cli({"profile", "--kao", "0,2,4,6,8", "--fo", "2,3,1,4,1,4,2,3", "--q", "1e-8", "--s",
                   "1", "--t", "4", "--unreliability"})
                  .out,
              "d unreliability\n2 " + byQ.out);
    const Outcome batch = Cli(
        {"batch", "-"},
        "{\"kao\":\"0,2,4,6,8\",\"fo\":\"2,3,1,4,1,4,2,3\",\"q\":1e-8,\"s\":1,\"t\":4,\"d\":2}\n"
        "{\"edges\":[[1,2],[2,3]],\"p\":0.5,\"q\":0.5,\"s\":1,\"t\":3,\"d\":2}\n");
    EXPECT_NE(batch.out.find("\"unreliability\":" + byQ.out.substr(0, byQ.out.size() - 1)),
              std::string::npos)
        << batch.out;
    EXPECT_NE(batch.out.find("give \\\"p\\\" or \\\"q\\\", not both"), std::string::npos)
        << batch.out;
    // The polynomial's Q at q, summed over the failing edge sets: the exact value's double.
    EXPECT_EQ(Cli({"polynomial", "--kao", "0,2,4,6,8", "--fo", "2,3,1,4,1,4,2,3", "--q", "1e-8",
                   "--s", "1", "--t", "4", "--d", "2", "--unreliability"})
                  .out,
              Cli({"polynomial", "--kao", "0,2,4,6,8", "--fo", "2,3,1,4,1,4,2,3", "--s", "1", "--t",
                   "4", "--d", "2"})
                      .out +
                  "Q(1e-08) = 3.99999996e-16\n");
    // An edge list mixing q= (1e-300: p rounds to 1), p text and the default.
    const fs::path list = WriteFile("q.txt", "1 2 q=1e-300\n2 4 0.99999999\n1 3\n3 4\n");
    const Outcome mixed = Cli({"--edges", list.string(), "--q", "1e-8", "--s", "1", "--t", "4",
                               "--d", "2", "--unreliability"});
    EXPECT_NEAR(std::stod(mixed.out) / (1e-8 * (2e-8 - 1e-16)), 1.0, 1e-13) << mixed.out;
    // Refusals.
    Outcome both = Cli(Plus(square, {"--q", "1e-8", "--p", "0.5"}));
    EXPECT_EQ(both.code, 2);
    EXPECT_EQ(both.err, "--p excludes --q (see --help)\n");
    Outcome outside = Cli(Plus(square, {"--q", "1.5"}));
    EXPECT_EQ(outside.code, 2);
    EXPECT_EQ(outside.err, "the failure probability 1.5 is outside [0, 1]\n");
}

// The importance of the square's edges at p = 1/2, by hand: each edge matters when the other
// edge of its path works (1/2) and the other path fails (3/4): I_B = 3/8, gain 3/16, and with
// Q = 9/16 the criticality is 3/8 * 1/2 / (9/16) = 1/3. A pendant edge on no path: all 0, last.
TEST(CliImportance, EveryEdgeMostCriticalFirst) {
    const fs::path list = WriteFile("square.txt", "1 2\n2 4\n1 3\n3 4\n4 5 0.9\n");
    const std::vector<std::string> query = {
        "importance", "--edges", list.string(), "--p", "0.5", "--s", "1", "--t", "4", "--d", "2"};
    const Outcome csv = Cli(Plus(query, {"--csv"}));
    EXPECT_EQ(csv.out, "u,v,p,q,birnbaum,criticality,gain\n"
                       "1,2,0.5,0.5,0.375,0.3333333333333333,0.1875\n"
                       "1,3,0.5,0.5,0.375,0.3333333333333333,0.1875\n"
                       "2,4,0.5,0.5,0.375,0.3333333333333333,0.1875\n"
                       "3,4,0.5,0.5,0.375,0.3333333333333333,0.1875\n"
                       "4,5,0.9,0.1,0,0,0\n")
        << csv.err;
    const Outcome json = Cli(Plus(query, {"--json"}));
    EXPECT_NE(json.out.find("\"unreliability\":0.5625"), std::string::npos) << json.out;
    EXPECT_NE(
        json.out.find("{\"birnbaum\":0.0,\"criticality\":0.0,\"gain\":0.0,\"p\":0.9,\"q\":0.1,"
                      "\"u\":4,\"v\":5}"),
        std::string::npos)
        << json.out;
    const Outcome table = Cli(query);
    EXPECT_EQ(table.out.substr(0, table.out.find('\n')), "R = 0.4375, Q = 0.5625");
    EXPECT_NE(table.out.find("1-2                     3.333333e-01    3.75e-01        1.875e-01"),
              std::string::npos)
        << table.out;
    const Outcome missing = Cli({"importance", "--edges", list.string(), "--p", "0.5", "--s", "1"});
    EXPECT_EQ(missing.code, 2);
}

// Batch lines that name the same file with defaults of the same p but different q each get
// their own q: the file cache keeps them apart.
TEST(CliUnreliability, BatchKeepsEachLinesFailureProbability) {
    const fs::path pair = WriteFile("pair.txt", "1 2\n");
    const std::string file = "\"graph\":\"" + pair.string() + "\",\"s\":1,\"t\":2,\"d\":1";
    const Outcome batch =
        Cli({"batch", "-", "--jobs", "1"}, "{" + file + ",\"q\":1e-300}\n{" + file + ",\"p\":1}\n");
    EXPECT_NE(batch.out.find("{\"line\":1,\"reliability\":1.0,"), std::string::npos) << batch.out;
    EXPECT_NE(batch.out.find("\"unreliability\":1e-300}"), std::string::npos) << batch.out;
    EXPECT_NE(batch.out.find("\"unreliability\":0.0}"), std::string::npos) << batch.out;
}
