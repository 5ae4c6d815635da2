// Runs the built reliability-cli on a table of cases: arguments, standard input, the exact
// output, the message on standard error and the exit code.
#include "cli_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

using namespace clitest;

// Drives the built program as a separate process and compares its text output and exit code with
// stated values. A CliCase row carries one run's arguments and standard input together with the
// result it must give, and the parameterized test below feeds such rows to Cli one by one. The
// TEST(Cli, ...) functions cover what a fixed row can't express: output with varying times, files
// on disk, stopped calculations, and runs compared with one another. Many expected numbers come
// from a five-edge graph small enough to work out by hand.
struct CliCase {
    // Becomes the last part of the GoogleTest name through the lambda at the end of the table, so
    // it must be unique there and use only letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;
    // A std::string and not a C string, so that a case can feed a NUL byte: nul_byte_shown builds
    // its input with the explicit length 6, because construction from the literal alone would stop
    // after the '1'. The endless_line case fills it with 2^21 characters, 2 MiB, to pass the 1 MiB
    // limit on a line.
    std::string input;
    // Compared whole, final newline included. In the table a case with code 0 expects an empty
    // err, and a case with code 2 expects an empty out, so a refusal that had already printed part
    // of a result would fail.
    std::string out, err;
    // The table needs just 0 for success and 2 for refused input; the codes 5 (failed write) and 6
    // (stopped calculation) are checked in the separate tests further down.
    int code;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CliCase.
// Without it a failing case would be described by a dump of the struct's bytes instead of its
// name.
void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds no state: the fixture exists to tie the CliCase parameter to the test body, so cases can't
// influence each other through it.
class CliRuns : public testing::TestWithParam<CliCase> {};

// Instantiated once per row of the table below; a new case needs a new row there and no new code.
TEST_P(CliRuns, PrintAndExitAsDocumented) {
    const auto& c = GetParam();
    const Outcome run = Cli(c.args, c.input);
    // These are EXPECT and not ASSERT checks, so one failing run reports its output, its message
    // and its code together.
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.code, c.code);
}

// The k x k grid's edges, numbered row by row, as "u v" lines, or as a batch line's JSON list.
std::string GridEdges(int k, bool json = false) {
    // The JSON form is built by letting each edge append "[u,v]," with a trailing comma and
    // turning the last comma into the closing bracket at the end. For k = 2 the text grows to
    // "[[1,2],[1,3],[2,4],[3,4]," and then becomes "[[1,2],[1,3],[2,4],[3,4]]".
    std::string text = json ? "[" : "";
    // Captures text and json by reference, so calls append to the string that is returned, in the
    // order in which the loops meet the edges.
    auto edge = [&](int u, int v) {
        text += json ? "[" + std::to_string(u) + "," + std::to_string(v) + "],"
                     : std::to_string(u) + " " + std::to_string(v) + "\n";
    };
    // Looking just to the right and downwards lists each edge once, which matters because the
    // program refuses a repeated edge. That makes 2k(k - 1) edges: 12 for k = 3, 60 for k = 6, 84
    // for k = 7.
    for (int r = 0; r < k; ++r)
        for (int c = 0; c < k; ++c) {
            // Vertices count from 1, as the edge format demands. With k = 6, row 0 and column 0
            // give 1, and row 5 and column 5 give 5 * 6 + 5 + 1 = 36, the opposite corner.
            const int id = r * k + c + 1;
            // The last column has no right neighbour. Without the test, vertex 6 of a 6 x 6 grid
            // would be joined to 7, which is the start of the next row.
            if (c + 1 < k) edge(id, id + 1);
            // The vertex below is k further on; the last row has none, and id + k would lie beyond
            // k * k.
            if (r + 1 < k) edge(id, id + k);
        }
    // Overwrites the comma left by the last edge, so the JSON form needs k of at least 2 for there
    // to be such an edge.
    if (json) text.back() = ']';
    return text;
}

// A 6 x 6 grid, corner 1 to corner 36.
const std::string Grid6x6 = GridEdges(6);

// The same five edges as the KAO/FO lists used throughout, so both kinds of input must give the
// same values. It mixes in a full-line comment, a trailing comment, a blank line and one edge with
// its own reliability. That one is 0.5, equal to the --p the cases pass, so it leaves the results
// unchanged.
const std::string EdgeFile = "# the window's default graph\n"
                             "1 4\n"
                             "1 5   # a comment after an edge\n"
                             "\n"
                             "2 4 0.5\n"
                             "3 4\n"
                             "4 5\n";

// Hand values at p = 0.5: vertex 1 reaches 4 directly or through 5, 0.5 + 0.5 * 0.25 = 0.625.
// Vertex 2 hangs on 4 alone, so 1 to 2 is 0.5 * 0.5 = 0.25 within two links and 0.5 * 0.625 =
// 0.3125 within three. Line i of a polynomial, from 0, counts the sets of i edges that join the
// terminals: for two edges, 1-4 with any of the other 4, or 1-5 with 4-5, makes 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliRuns,
    testing::Values(
        CliCase{"default_graph", Default, "", "0.625\n", "", 0},
        CliCase{"general_format", With(Default, "--format", "general"), "", "0.625\n", "", 0},
        // p + (1 - p) p^2 = 0.109, which as a double reads back only from 0.10900000000000001.
        CliCase{"general_format_rounds", With(With(Default, "--p", "0.1"), "--format", "general"),
                "", "0.109\n", "", 0},
        CliCase{"shortest_round_trip", With(Default, "--p", "0.1"), "", "0.10900000000000001\n", "",
                0},
        CliCase{"plain_factoring", Plus(Default, "--plain-factoring"), "", "0.625\n", "", 0},
        CliCase{"stdin_edges",
                {"--edges", "-", "--p", "0.5", "--s", "1", "--t", "4", "--d", "4"},
                EdgeFile,
                "0.625\n",
                "",
                0},
        CliCase{"per_edge_p_overrides",
                {"--edges", "-", "--p", "0.5", "--s", "2", "--t", "3", "--d", "2"},
                "2 4 0.1\n3 4 1\n",
                "0.1\n",
                "",
                0},
        CliCase{"unreachable_is_zero", With(Default, "--d", "0"), "", "0\n", "", 0},
        CliCase{"bad_integer", With(Default, "--kao", "0,2,3,4,8,10,"), "", "",
                "'' is not a valid integer value.\n", 2},
        CliCase{"bad_p_comma", With(Default, "--p", "0,5"), "", "",
                "'0,5' is not a valid floating point value.\n", 2},
        CliCase{"missing_graph", With(Default, "--kao", "0,2,3,4,8,9"), "", "",
                "Missing Graph: FO holds 10 numbers, but KAO ends with 9\n", 2},
        CliCase{"one_sided_entry", With(Default, "--fo", "4,5,4,4,1,2,3,5,1,3"), "", "",
                "Missing Graph: FO: vertex 4 lists 5, but 5 does not list 4\n", 2},
        CliCase{"loop_entry", With(Default, "--fo", "1,5,4,4,1,2,3,5,1,4"), "", "",
                "Missing Graph: FO: vertex 1 lists itself\n", 2},
        CliCase{"p_outside", With(Default, "--p", "1.5"), "", "",
                "the edge reliability 1.5 is outside [0, 1]\n", 2},
        CliCase{"empty_option_value", With(Default, "--kao=", "--fo"), "", "",
                "the option --kao has an empty value\n", 2},
        CliCase{"unknown_option_one_line", Plus(Default, "--bogus"), "", "",
                "The following argument was not expected: --bogus (see --help)\n", 2},
        CliCase{"seed_beyond_64_bits",
                {"generate", "--n", "5", "--m", "5", "--seed", "18446744073709551616"},
                "",
                "",
                "--seed must be an integer from 0 to 18446744073709551615, not "
                "'18446744073709551616'\n",
                2},
        CliCase{"empty_graph", With(With(Default, "--kao", "0"), "--fo", ""), "", "",
                "Empty Graph\n", 2},
        CliCase{"terminal_out_of_range", With(Default, "--t", "6"), "", "",
                "The terminal vertices must be from 1 to 5\n", 2},
        CliCase{"bound_out_of_range", With(Default, "--d", "65536"), "", "",
                "--d must be from 0 to 65535, or none\n", 2},
        // No bound: the classical reliability, 1 - (1 - p)(1 - p^2) from 1 to 4.
        CliCase{"no_bound", With(Default, "--d", "none"), "", "0.625\n", "", 0},
        CliCase{"missing_bound",
                {"--kao", "0,0", "--s", "1", "--t", "1"},
                "",
                "",
                "Give --d as well\n",
                2},
        CliCase{"no_graph",
                {"--s", "1", "--t", "1", "--d", "1"},
                "",
                "",
                "Give the graph with --graph, with --edges, or with --kao and --fo\n",
                2},
        CliCase{"edge_loop",
                {"--edges", "-", "--p", "0.5", "--s", "1", "--t", "2", "--d", "1"},
                "1 2\n2 2\n",
                "",
                "-:2: the edge 2-2 is a loop.\n",
                2},
        CliCase{"edge_repeated",
                {"--edges", "-", "--p", "0.5", "--s", "1", "--t", "2", "--d", "1"},
                "1 2\n# x\n2 1\n",
                "",
                "-:3: the edge 1-2 is listed twice (first on line 1).\n",
                2},
        CliCase{"edge_vertex_zero",
                {"--edges", "-", "--p", "0.5", "--s", "1", "--t", "2", "--d", "1"},
                "0 2\n",
                "",
                "-:1: vertices are numbered from 1.\n",
                2},
        CliCase{"edge_not_numbers",
                {"--edges", "-", "--p", "0.5", "--s", "1", "--t", "2", "--d", "1"},
                "a b\n",
                "",
                "-:1: 'a' is not a vertex number from 1 to 65535.\n",
                2},
        CliCase{"edge_p_outside",
                {"--edges", "-", "--s", "1", "--t", "2", "--d", "1"},
                "1 2 1.5\n",
                "",
                "-:1: the reliability 1.5 is outside [0, 1].\n",
                2},
        CliCase{"edge_without_p",
                {"--edges", "-", "--s", "1", "--t", "2", "--d", "1"},
                "1 2\n",
                "",
                "-:1: no reliability: give one on the line or with --p.\n",
                2},
        CliCase{"edge_three_numbers_wanted",
                {"--edges", "-", "--s", "1", "--t", "2", "--d", "1"},
                "1 2 0.5 7\n",
                "",
                "-:1: expected 'u v' or 'u v p'.\n",
                2},
        CliCase{"unreadable_file",
                {"--edges", "/nonexistent/graph.txt", "--s", "1", "--t", "2", "--d", "1"},
                "",
                "",
                "cannot read /nonexistent/graph.txt: No such file or directory\n",
                2},
        CliCase{"directory",
                {"--edges", "/", "--s", "1", "--t", "2", "--d", "1"},
                "",
                "",
                "cannot read /: Is a directory\n",
                2},
        CliCase{"endless_line",
                {"--edges", "-", "--p", "0.5", "--s", "1", "--t", "2", "--d", "1"},
                std::string(std::size_t(1) << 21, '1'),
                "",
                "-:1: the line is longer than 1 MiB\n",
                2},
        CliCase{"byte_order_mark_and_leading_zeros",
                {"--edges", "-", "--p", "0.5", "--s", "1", "--t", "2", "--d", "1"},
                "\xEF\xBB\xBF"
                "0001 002\n",
                "0.5\n",
                "",
                0},
        CliCase{"long_token_cut",
                {"--edges", "-", "--p", "0.5", "--s", "1", "--t", "2", "--d", "1"},
                std::string(100, 'a') + " 2\n",
                "",
                "-:1: '" + std::string(40, 'a') + "...' is not a vertex number from 1 to 65535.\n",
                2},
        CliCase{"nul_byte_shown",
                {"--edges", "-", "--p", "0.5", "--s", "1", "--t", "2", "--d", "1"},
                std::string("1\0x 2\n", 6),
                "",
                "-:1: '1\\x00x' is not a vertex number from 1 to 65535.\n",
                2},
        CliCase{"generate_refused",
                {"generate", "--n", "50", "--m", "10"},
                "",
                "",
                "With 50 vertices the number of edges must be from 49 to 1225\n",
                2},
        CliCase{"profile_table",
                {"profile", "--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4", "--p", "0.5",
                 "--s", "1", "--t", "2"},
                "",
                "d reliability\n2 0.25\n3 0.3125\n",
                "",
                0},
        CliCase{"profile_csv_options_first",
                {"--edges", "-", "--p", "0.5", "--s", "1", "--t", "2", "profile", "--csv"},
                EdgeFile,
                "d,reliability,unreliability\n2,0.25,0.75\n3,0.3125,0.6875\n",
                "",
                0},
        CliCase{"profile_cut_by_dmax",
                {"profile", "--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4", "--p", "0.5",
                 "--s", "1", "--t", "2", "--dmax", "2", "--format", "general"},
                "",
                "d reliability\n2 0.25\n",
                "",
                0},
        // --d names the largest bound as a calculation's bound; given twice it is refused.
        CliCase{"profile_cut_by_d",
                {"profile", "--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4", "--p", "0.5",
                 "--s", "1", "--t", "2", "--d", "2"},
                "",
                "d reliability\n2 0.25\n",
                "",
                0},
        CliCase{"profile_d_none_to_the_longest_path",
                {"--d", "none", "profile", "--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4",
                 "--p", "0.5", "--s", "1", "--t", "2"},
                "",
                "d reliability\n2 0.25\n3 0.3125\n",
                "",
                0},
        CliCase{"profile_two_largest_bounds",
                {"profile", "--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4", "--p", "0.5",
                 "--s", "1", "--t", "2", "--d", "3", "--dmax", "2"},
                "",
                "",
                "Give the profile's largest bound once: --dmax or --d\n",
                2},
        CliCase{"profile_needs_terminals",
                {"profile", "--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4", "--p", "0.5",
                 "--s", "1"},
                "",
                "",
                "Give --t as well\n",
                2},
        // 1-4, or 1-5 and 4-5: counted by hand in the default graph's 5 edges.
        CliCase{"polynomial_counts",
                {"polynomial", "--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4", "--s", "1",
                 "--t", "4", "--d", "4"},
                "",
                "0\n1\n5\n8\n5\n1\n",
                "",
                0},
        CliCase{"polynomial_value",
                {"polynomial", "--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4", "--s", "1",
                 "--t", "4", "--d", "1", "--p", "0.5"},
                "",
                "0\n1\n4\n6\n4\n1\nR(0.5) = 0.5\n",
                "",
                0},
        CliCase{"polynomial_json",
                {"polynomial", "--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4", "--s", "1",
                 "--t", "4", "--d", "4", "--json"},
                "",
                "{\"counts\":[\"0\",\"1\",\"5\",\"8\",\"5\",\"1\"],\"d\":4,\"edges\":5,"
                "\"s\":1,\"t\":4}\n",
                "",
                0},
        // 1-2 through 4 (0.25) or 1-5-4-2 as well (0.3125); 1-4 (0.625); 2-4 alone (0.5).
        CliCase{"all_pairs_among",
                {"--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4", "--p", "0.5", "--d", "4",
                 "--all-pairs", "--among", "1,2,4", "--jobs", "2"},
                "",
                "s,t,reliability,unreliability\n1,2,0.3125,0.6875\n1,4,0.625,0.375\n2,4,0.5,0.5\n",
                "",
                0},
        CliCase{"all_pairs_bad_vertex",
                {"--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4", "--p", "0.5", "--d", "4",
                 "--all-pairs", "--among", "1,9"},
                "",
                "",
                "--among: 9 is not a vertex from 1 to 5\n",
                2},
        CliCase{"graph_stdin_kaofo",
                {"--graph", "-", "--p", "0.5", "--s", "1", "--t", "4", "--d", "4"},
                "KAO=0,2,3,4,8,10\nFO=4,5,4,4,1,2,3,5,1,4\n",
                "0.625\n",
                "",
                0},
        CliCase{"graph_stdin_per_edge",
                {"--graph", "-", "--s", "1", "--t", "3", "--d", "2"},
                "KAO=0,1,3,4\nFO=2,1,3,2\nP=0.5,0.5,0.25,0.25\n",
                "0.125\n",
                "",
                0},
        CliCase{"graph_stdin_gml_named_format",
                {"--graph", "-", "--input-format", "GML", "--s", "1", "--t", "2", "--d", "1"},
                "graph [ node [ id 1 ] node [ id 2 ] edge [ source 1 target 2 p 0.75 ] ]",
                "0.75\n",
                "",
                0},
        CliCase{"graph_bad_gml",
                {"--graph", "-", "--input-format", "gml", "--s", "1", "--t", "2", "--d", "1"},
                "graph [ node [ id 1 ] node [ id 2 ] edge [ source 1 target 2 p 1.5 ] ]",
                "",
                "-:1: the edge 1-2 has the reliability 1.5, outside [0, 1].\n",
                2},
        CliCase{"graph_truncated_graphml",
                {"--graph", "-", "--p", "0.5", "--s", "1", "--t", "2", "--d", "1"},
                "<?xml version=\"1.0\"?>\n<graphml>\n<graph>\n<node id=\"a\"",
                "",
                "-:4: Couldn't find end of Start Tag node.\n",
                2},
        CliCase{"graph_and_edges",
                {"--graph", "-", "--edges", "-", "--s", "1", "--t", "2", "--d", "1"},
                "",
                "",
                "--edges excludes --graph (see --help)\n",
                2},
        CliCase{"bad_p_attribute",
                {"--graph", "-", "--p-attribute", "my p", "--s", "1", "--t", "2", "--d", "1"},
                "1 2\n",
                "",
                "--p-attribute: 'my p' is not a letter followed by letters, digits or _ (nor name "
                "or id)\n",
                2},
        CliCase{"convert_to_stdout",
                {"convert", "-", "-", "--output-format", "kaofo"},
                "1 2 0.25\n2 3\n",
                "",
                "-:2: no reliability: give one on the line or with --p.\n",
                2},
        CliCase{"convert_structure_only",
                {"convert", "-", "-", "--output-format", "kaofo"},
                "1 2\n2 3\n",
                "KAO=0,1,3,4\nFO=2,1,3,2\n",
                "",
                0},
        CliCase{"generate_to_stdout_as_edges",
                {"generate", "--n", "3", "--m", "2", "--seed", "9", "--output", "-",
                 "--output-format", "edges"},
                "",
                "# vertices 3\n# u v p\n1 3\n1 2\n",
                "",
                0},
        CliCase{"generate_smallest",
                {"generate", "--n", "2", "--m", "1", "--seed", "9"},
                "",
                "KAO=0,1,2\nFO=2,1\n",
                "",
                0}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes the same edge text as the stdin_edges case through a real file, and asks for JSON. The
// output includes a running time, so the test looks for fragments instead of comparing the whole
// text.
TEST(Cli, EdgeFileWithComments) {
    const fs::path file = WriteFile("graph.txt", EdgeFile);
    const Outcome run =
        Cli({"--edges", file.string(), "--p", "0.5", "--s", "1", "--t", "4", "--d", "4", "--json"});
    // Streaming the program's standard error into the check puts its own message next to a wrong
    // exit code in the test log.
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("\"reliability\":0.625"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"chain_blocks\":1"), std::string::npos);
    // The file lists its highest vertex as 5 and has five edge lines; comment and blank lines must
    // not be counted as edges.
    EXPECT_NE(run.out.find("\"vertices\":5"), std::string::npos);
    EXPECT_NE(run.out.find("\"edges\":5"), std::string::npos);
    // Just the key is checked, as the number after it differs from run to run.
    EXPECT_NE(run.out.find("\"seconds\":"), std::string::npos);
}

// Output that cannot be written is a failure, with the system's reason.
TEST(Cli, WriteErrorsFail) {
    // The command line is put together here and run by the shell, because the test has to redirect
    // the program's standard output itself. Every argument goes through Quote so that the shell
    // hands it over unchanged.
    std::string command = Quote(RELIABILITY_CLI);
    for (const auto& a : Default) command += " " + Quote(a);
    const fs::path err = Scratch() / "write-err";
    // On Linux /dev/full accepts being opened and then fails each write with "no space left on
    // device", while >&- starts the program with standard output already closed. The two reach the
    // failure by different ways and must end alike.
    for (const std::string redirect : {" >/dev/full", " >&-"}) {
        // Standard error goes to a file of its own, so the message survives although standard
        // output can't be used. The second round overwrites what the first one left there.
        const int status = std::system((command + redirect + " 2>" + Quote(err)).c_str());
        // std::system returns a wait status and not an exit code. WEXITSTATUS means something only
        // after a normal exit, so a run killed by a signal has to end the test here.
        ASSERT_TRUE(WIFEXITED(status)) << redirect;
        EXPECT_EQ(WEXITSTATUS(status), 5) << redirect;
        // rfind with position 0 can match at the very start only, which makes it a "starts with"
        // test. The system's reason after the colon is left open, since it differs between the two
        // redirections.
        EXPECT_EQ(Slurp(err).rfind("cannot write the output: ", 0), 0u) << Slurp(err);
    }
}

// A file name that is not UTF-8 comes out replaced in the JSON, after a normal run.
TEST(Cli, JsonWithAFileNameThatIsNotUtf8) {
    // The byte 0xFF never occurs in valid UTF-8. The dot after it isn't a hexadecimal digit, so it
    // ends the escape and the name is "graph", one byte, ".txt".
    const fs::path file = WriteFile("graph\xff.txt", "1 2\n");
    const Outcome run =
        Cli({"--edges", file.string(), "--p", "0.5", "--s", "1", "--t", "2", "--d", "1", "--json"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("\"reliability\":0.5"), std::string::npos) << run.out;
    // EF BF BD is the UTF-8 encoding of U+FFFD, the replacement character, which must stand in
    // place of the single bad byte while the rest of the name is kept.
    EXPECT_NE(run.out.find("graph\xEF\xBF\xBD.txt"), std::string::npos) << run.out;
}

// From 1 to 2 the shortest path, 1-4-2, has two links and the longest, 1-5-4-2, has three. Hence
// the profile starts at 2 and is constant from 3, with no rows outside these bounds needed.
TEST(Cli, ProfileAsJson) {
    const Outcome run = Cli({"profile", "--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4",
                             "--p", "0.5", "--s", "1", "--t", "2", "--json"});
    EXPECT_EQ(run.code, 0) << run.err;
    // Each row is matched with its braces, so the three numbers must stand together in one object
    // and in this order; the rest of the JSON is left free.
    for (const char* part : {"\"joined\":true", "\"from\":2", "\"constant_from\":3",
                             "{\"d\":2,\"reliability\":0.25,\"unreliability\":0.75}",
                             "{\"d\":3,\"reliability\":0.3125,\"unreliability\":0.6875}"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part << " in " << run.out;
}

// A generated graph of 30 vertices and 60 edges at p = 0.999: at D = 11 its value comes from a
// smaller bound (the JSON says so), and at D = 14 so do its links' measures (which bound, in the
// JSON and in the table's first line); at D = 4 neither is pinched.
TEST(Cli, JsonSaysWhereTheValueWasPinched) {
    // The fixed seed makes the graph, and with it the bounds expected below, the same in each run.
    const Outcome graph = Cli({"generate", "--n", "30", "--m", "60", "--seed", "1"});
    // Everything after this works on the generated graph, so going on without it would only pile
    // up misleading failures.
    ASSERT_EQ(graph.code, 0) << graph.err;
    const fs::path file = WriteFile("pinch.kao", graph.out);
    const std::vector<std::string> query = {"--graph", file.string(), "--p", "0.999",
                                            "--s",     "1",           "--t", "30"};
    // Runs the program with further arguments and parses its first output line as JSON. Both
    // vectors are taken by value, so query and importance stay as they were and can be used again
    // with another bound.
    auto run = [&](std::vector<std::string> args, std::vector<std::string> more) {
        args.insert(args.end(), more.begin(), more.end());
        const Outcome out = Cli(args);
        // An EXPECT, because an ASSERT returns without a value and so can't be used in a lambda
        // that returns the parsed JSON.
        EXPECT_EQ(out.code, 0) << out.err;
        // Cuts at the first newline, so text after the first line can't upset the parser. If there
        // is no newline, find gives npos and the whole output is parsed.
        return nlohmann::json::parse(out.out.substr(0, out.out.find('\n')));
    };
    EXPECT_EQ(run(query, {"--d", "11", "--json"})["pinched_blocks"], 1);
    EXPECT_EQ(run(query, {"--d", "4", "--json"})["pinched_blocks"], 0);
    // The subcommand goes in front of the options, and the bound is left out, so that each call
    // below can add its own.
    std::vector<std::string> importance = query;
    importance.insert(importance.begin(), "importance");
    const nlohmann::json pinched = run(importance, {"--d", "14", "--json"});
    // Must come before the conversion to int on the next line: the key holds null when nothing was
    // pinched, and converting null to a number throws.
    ASSERT_TRUE(pinched["pinched_at"].is_number()) << pinched.dump();
    const int at = pinched["pinched_at"];
    // The bound itself isn't fixed, just that it is a real one below the 14 that was asked for.
    // Its value is then used to check that the table names the same bound as the JSON.
    EXPECT_GT(at, 0);
    EXPECT_LT(at, 14);
    EXPECT_TRUE(run(importance, {"--d", "4", "--json"})["pinched_at"].is_null());
    // The earlier runs worked on copies, so importance still has no --d here, and this one adds it
    // once for the run that prints the table.
    importance.insert(importance.end(), {"--d", "14"});
    const Outcome table = Cli(importance);
    EXPECT_NE(table.out.find("(the measures at D = " + std::to_string(at) + ", "),
              std::string::npos)
        << table.out;
}

// A batch: results in the order of the lines, an error object for a bad line, the same output
// whatever the number of jobs (but for the times).
TEST(Cli, BatchKeepsTheOrderAndReportsBadLines) {
    const std::string queries =
        "{\"id\": \"a\", \"edges\": [[1,4],[1,5],[2,4],[3,4],[4,5]], \"p\": 0.5, \"s\": 1, "
        "\"t\": 4, \"d\": 4}\n"
        "\n"
        "{\"kao\": \"0,2,3,4,8,10\", \"fo\": \"4,5,4,4,1,2,3,5,1,4\", \"p\": 0.5, \"s\": 1, "
        "\"t\": 2, \"d\": 4, \"edge_order\": \"input\"}\n"
        "{\"edges\": [[1,2,1.5]], \"s\": 1, \"t\": 2, \"d\": 1}\n"
        "{\"edges\": [[1,2,0.25]], \"s\": 1, \"t\": 3, \"d\": 1}\n";
    // Cuts each line from its time onwards and closes the object again:
    // {"line":3,"reliability":0.3125,"seconds":0.01} becomes {"line":3,"reliability":0.3125}. It
    // relies on "seconds" being the last key, since anything after it is dropped as well.
    auto withoutTimes = [](std::string text) {
        std::string out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find(",\"seconds\":");
            // Error objects have no time and pass through unchanged; adding a brace to them as
            // well would spoil the comparison.
            if (at != std::string::npos) line = line.substr(0, at) + "}";
            out += line + "\n";
        }
        return out;
    };
    const Outcome one = Cli({"batch", "-", "--jobs", "1"}, queries);
    // With two jobs the lines may finish in another order than they were read, yet must be printed
    // in the order of the input.
    const Outcome two = Cli({"batch", "-", "--jobs", "2"}, queries);
    // One bad line is enough for exit code 2, although the good lines still get their results.
    EXPECT_EQ(one.code, 2);
    EXPECT_EQ(two.code, 2);
    EXPECT_EQ(withoutTimes(one.out),
              "{\"id\":\"a\",\"line\":1,\"reliability\":0.625}\n"
              "{\"line\":3,\"reliability\":0.3125}\n"
              "{\"error\":\"edges:1: the reliability 1.5 is outside [0, 1]\",\"line\":4}\n"
              "{\"error\":\"The terminal vertices must be from 1 to 2\",\"line\":5}\n");
    EXPECT_EQ(withoutTimes(two.out), withoutTimes(one.out));
    // Keeps the text before the blank line, which is the first query without its newline. It shows
    // that a batch of good lines exits with 0, and that the last line needn't end in a newline.
    const Outcome good = Cli({"batch", "-"}, queries.substr(0, queries.find("\n\n")));
    EXPECT_EQ(good.code, 0) << good.out;
}

// No bound, on the command line, in JSON and in batch lines: the classical reliability.
TEST(Cli, NoBoundIsClassicalReliability) {
    // The two helpers are nested, so the bound is set to "none" first and --json is added to that
    // argument list.
    const Outcome json = Cli(Plus(With(Default, "--d", "none"), "--json"));
    EXPECT_EQ(json.code, 0);
    // The absent bound appears as JSON null and not as the word given on the command line.
    EXPECT_NE(json.out.find("\"d\":null"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"reliability\":0.625"), std::string::npos) << json.out;
    // In a batch line both null and the string "none" stand for no bound. The third line's "all"
    // is neither, so it must be refused, which is also why the whole run ends with code 2.
    const Outcome batch = Cli(
        {"batch", "-"}, "{\"edges\": [[1,4],[1,5],[2,4],[3,4],[4,5]], \"p\": 0.5, \"s\": 1, "
                        "\"t\": 4, \"d\": null}\n"
                        "{\"edges\": [[1,4],[1,5],[2,4],[3,4],[4,5]], \"p\": 0.5, \"s\": 1, "
                        "\"t\": 4, \"d\": \"none\"}\n"
                        "{\"edges\": [[1,2]], \"p\": 0.5, \"s\": 1, \"t\": 2, \"d\": \"all\"}\n");
    EXPECT_EQ(batch.code, 2);
    EXPECT_NE(batch.out.find("{\"line\":1,\"reliability\":0.625"), std::string::npos) << batch.out;
    EXPECT_NE(batch.out.find("{\"line\":2,\"reliability\":0.625"), std::string::npos) << batch.out;
    // The message quotes the key, and inside the JSON string those quotes are escaped. The text
    // searched for is therefore "d\" with the backslash, starting at the key's first quote.
    EXPECT_NE(batch.out.find("\"d\\\" must be an integer from 0 to 65535, or null"),
              std::string::npos)
        << batch.out;
    // The 6 x 6 grid's corners without a bound, and at the bound 35 that no path can exceed.
    const Outcome none =
        Cli({"--edges", "-", "--p", "0.9", "--s", "1", "--t", "36", "--d", "none"}, Grid6x6);
    // A path that repeats no vertex visits at most the grid's 36 vertices and so has at most 35
    // links.
    const Outcome longest =
        Cli({"--edges", "-", "--p", "0.9", "--s", "1", "--t", "36", "--d", "35"}, Grid6x6);
    EXPECT_EQ(none.code, 0);
    // Compares the printed text, so the two calculations must agree to the last digit and not just
    // closely.
    EXPECT_EQ(none.out, longest.out);
}

// A small network with named sites: London-Paris-Rome in a line, and a Paris bypass through
// Bern, each link with its own reliability.
const std::string Sites =
    "<?xml version=\"1.0\"?>\n<graphml>\n"
    "<key id=\"r\" for=\"edge\" attr.name=\"r\" attr.type=\"double\"/>\n"
    "<graph edgedefault=\"undirected\">\n"
    "<node id=\"London\"/><node id=\"Paris\"/><node id=\"Rome\"/><node id=\"Bern\"/>\n"
    "<edge source=\"London\" target=\"Paris\"><data key=\"r\">0.9</data></edge>\n"
    "<edge source=\"Paris\" target=\"Rome\"><data key=\"r\">0.8</data></edge>\n"
    "<edge source=\"London\" target=\"Bern\"><data key=\"r\">0.5</data></edge>\n"
    "<edge source=\"Bern\" target=\"Rome\"><data key=\"r\">0.5</data></edge>\n"
    "</graph>\n</graphml>\n";

// Follows one GraphML file through names as terminals, numbers as terminals, an unknown name, a
// missing attribute and all pairs. The nodes are numbered in the order of the file: London 1,
// Paris 2, Rome 3, Bern 4.
TEST(Cli, GraphmlWithNamedTerminals) {
    const fs::path file = WriteFile("sites.graphml", Sites);
    // The file calls its reliability attribute "r", so it has to be named; the run further down
    // that leaves this option out looks for "p" and fails. The bound is left out here too, so that
    // the later runs can set it.
    const std::vector<std::string> query{"--graph", file.string(), "--p-attribute", "r",
                                         "--s",     "London",      "--t",           "Rome"};
    // Two disjoint routes of two links: 1 - (1 - 0.72)(1 - 0.25) = 0.79; a bound of 1 joins none.
    Outcome run = Cli(With(query, "--d", "2"));
    EXPECT_EQ(run.code, 0) << run.err;
    // EXPECT_DOUBLE_EQ allows a few units in the last place, as the program may multiply and add
    // in another order than this expression.
    EXPECT_DOUBLE_EQ(std::stod(run.out), 1 - (1 - 0.9 * 0.8) * (1 - 0.5 * 0.5));
    // London and Rome share no link, so no route fits into a bound of one link, and the answer is
    // a plain 0 and not an error.
    run = Cli(With(query, "--d", "1"));
    EXPECT_EQ(run.out, "0\n");
    // The names come back in JSON, and numbers still work.
    run = Cli(Plus(With(With(query, "--d", "2"), "--s", "1"), "--json"));
    // The terminal was given as the number 1, and its name is still reported.
    EXPECT_NE(run.out.find("\"s_name\":\"London\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"t_name\":\"Rome\""), std::string::npos) << run.out;
    run = Cli(With(query, "--t", "Madrid"));
    // Both the bound and the vertex are wrong in this query. The missing option is reported first,
    // so the unknown name comes to light only in the next run, where --d is given.
    EXPECT_EQ(run.err, "Give --d as well\n");
    run = Cli(With(With(query, "--t", "Madrid"), "--d", "2"));
    EXPECT_EQ(run.err, "--t: no vertex is called 'Madrid', and it is not a vertex number\n");
    EXPECT_EQ(run.code, 2);
    // Without the attribute there is no reliability.
    run = Cli({"--graph", file.string(), "--s", "London", "--t", "Rome", "--d", "2"});
    EXPECT_EQ(run.err, file.string() +
                           ": no edge has the attribute 'p': give the edge reliability with --p, "
                           "or name the attribute with --p-attribute\n");
    // All pairs by name.
    run = Cli({"--graph", file.string(), "--p-attribute", "r", "--d", "2", "--all-pairs", "--among",
               "London,Rome"});
    // An ASSERT, because the fixed offset 42 used next is right only if the output starts with
    // exactly this text.
    ASSERT_EQ(run.out.rfind("s,t,reliability,unreliability\nLondon,Rome,", 0), 0u) << run.out;
    // The header with its newline takes 30 characters and "London,Rome," takes 12, so the
    // reliability starts at 42. std::stod stops at the comma after it.
    EXPECT_DOUBLE_EQ(std::stod(run.out.substr(42)), 0.79);
    // The last comma on the single data line stands before the unreliability; std::stod ignores
    // the newline at the end.
    EXPECT_DOUBLE_EQ(std::stod(run.out.substr(run.out.rfind(',') + 1)), 0.21);
}

// Several terminals: every pair joined within the bound. On the default graph the triangle 1-4-5
// needs two of its three links for 1, 4 and 5 (1/2 at p = 1/2), and every vertex adds the
// pendant links to 2 and 3 (1/8 at D = 3).
// Reads "between L and U".
std::pair<double, double> Between(const std::string& out) {
    // Extraction splits on white space, so "between 0.9 and 0.95" gives a word, a number, a word
    // and a number.
    std::istringstream in(out);
    std::string word1, word2;
    // -1 can't be a probability, so output that ends too early is told apart from a real bound of
    // 0.
    double lower = -1, upper = -1;
    in >> word1 >> lower >> word2 >> upper;
    // A wrong word is reported together with the whole output, and the function still returns, so
    // the caller's own checks run as well.
    EXPECT_EQ(word1, "between") << out;
    EXPECT_EQ(word2, "and") << out;
    return {lower, upper};
}

// The memory budget, the time limit and Ctrl-C stop the calculation with guaranteed bounds on
// standard output and exit code 6.
TEST(Cli, StoppedCalculationPrintsBounds) {
    // Corner to corner of the 6 x 6 grid takes at least ten links, so a bound of 20 leaves many
    // routes: enough work to outgrow the smallest memory budget, yet it still finishes when no
    // limit is given.
    const std::vector<std::string> query{"--edges", "-",   "--p", "0.9", "--s",
                                         "1",       "--t", "36",  "--d", "20"};
    // Copies the common arguments, adds the further ones and always feeds the same grid, so the
    // runs differ in nothing but their options.
    auto with = [&](std::initializer_list<std::string> more) {
        std::vector<std::string> args = query;
        args.insert(args.end(), more);
        return Cli(args, Grid6x6);
    };
    const Outcome exact = Cli(query, Grid6x6);
    ASSERT_EQ(exact.code, 0) << exact.err;
    // The exact value from the unlimited run is the yardstick for the stopped ones: whatever
    // bounds they print must enclose it.
    const double R = std::stod(exact.out);

    Outcome run = with({"--memory-mib", "1"});
    EXPECT_EQ(run.code, 6);
    // The message goes to standard error, so standard output holds the bounds alone and can be
    // parsed.
    EXPECT_EQ(run.err, "The calculation needs more than 1 MiB of memory: these are bounds, not the "
                       "exact value.\n");
    // These two names are assigned anew through std::tie for the later runs, so each check below
    // refers to the latest output read.
    auto [lower, upper] = Between(run.out);
    EXPECT_LE(lower, R);
    EXPECT_GE(upper, R);
    // A strict comparison: if the two bounds met, the value would be exact and the exit code 6
    // would be wrong.
    EXPECT_LT(lower, upper);

    run = with({"--memory-mib", "1", "--json"});
    EXPECT_EQ(run.code, 6);
    for (const char* key : {"\"exact\":false", "\"stopped\":\"memory\"", "\"lower\":", "\"upper\":",
                            "\"unreliability_lower\":", "\"unreliability_upper\":"})
        EXPECT_NE(run.out.find(key), std::string::npos) << key << " in " << run.out;
    // With both quotes the search matches just the key "reliability" and not
    // "unreliability_lower". A stopped run must not offer a single value that a reader could take
    // for the exact one.
    EXPECT_EQ(run.out.find("\"reliability\""), std::string::npos) << run.out;

    // Q's bounds with --unreliability.
    run = with({"--memory-mib", "1", "--unreliability"});
    std::tie(lower, upper) = Between(run.out);
    // 1 - R is rounded here while the program works out its bounds on its own, so a difference of
    // about 1e-15 in the last place is allowed for.
    EXPECT_LE(lower, 1 - R + 1e-15);
    EXPECT_GE(upper, 1 - R - 1e-15);

    // A 7x7 grid at D = 22 is far beyond a tenth of a second.
    const std::string grid7 = GridEdges(7);
    // Stopped by the clock and not by memory, so how far it gets depends on the machine. The
    // checks therefore ask for the message and for loose limits on the bounds, not for particular
    // numbers.
    run = Cli(
        {"--edges", "-", "--p", "0.9", "--s", "1", "--t", "49", "--d", "22", "--time-limit", "0.5"},
        grid7);
    EXPECT_EQ(run.code, 6);
    EXPECT_EQ(run.err, "The time limit ran out: these are bounds, not the exact value.\n");
    std::tie(lower, upper) = Between(run.out);
    EXPECT_GT(lower, 0.9); // the routes alone give that much at p = 0.9
    // An upper bound of 1 would hold for any graph; a smaller one shows that the stopped run has
    // ruled something out.
    EXPECT_LT(upper, 1.0);
    // --method auto: exact when it finishes, else the bounds and with --estimate an estimate.
    EXPECT_EQ(with({"--method", "auto"}).out, exact.out);
    // The same query, now with an estimate as well. It is added to the guaranteed bounds and
    // doesn't replace them, so "lower" must still be there.
    run = Cli({"--edges", "-", "--p", "0.9", "--s", "1", "--t", "49", "--d", "22", "--method",
               "auto", "--time-limit", "0.5", "--estimate", "--json"},
              grid7);
    EXPECT_EQ(run.code, 6);
    for (const char* key : {"\"estimate\":", "\"interval\":", "\"samples\":", "\"lower\":"})
        EXPECT_NE(run.out.find(key), std::string::npos) << key << " in " << run.out;
    // The message on standard error must mention the estimate too, unlike the one for bounds
    // alone.
    EXPECT_EQ(run.err,
              "The time limit ran out: these are bounds and an estimate, not the exact value.\n");
}

// --time-limit for the commands that have no bounds to fall back on: past it they stop with a
// message and exit code 6, printing nothing; a query that finishes first is not held up.
TEST(Cli, TimeLimitStopsImportanceProfileAndPolynomial) {
    const std::string grid7 = GridEdges(7);
    // The value of --t has to stay last, because the small run below replaces it through
    // args.back().
    const std::vector<std::string> query{"--edges", "-", "--p", "0.9", "--s", "1", "--t", "49"};
    // In each of the three commands the bound stands at index 2, after the subcommand and its
    // option, and the small run below changes it there. Another command must keep this layout.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"importance", "--d", "30"},
          std::vector<std::string>{"profile", "--dmax", "30"},
          std::vector<std::string>{"polynomial", "--d", "30"}}) {
        std::vector<std::string> args = command;
        args.insert(args.end(), query.begin(), query.end());
        // The checks in the loop are shared, so the trace is what tells which command failed.
        SCOPED_TRACE(command[0]);
        const Outcome stopped = Cli(With(args, "--time-limit", "0.3"), grid7);
        EXPECT_EQ(stopped.code, 6);
        EXPECT_EQ(stopped.err,
                  "The time limit of 0.3 s ran out before the calculation finished.\n");
        // Standard output must be empty: a table or list of counts broken off half-way could be
        // taken for a full result.
        EXPECT_EQ(stopped.out, "");
        // The 3 x 3 grid finishes at once, with or without the limit, and prints the same.
        args[2] = "4";
        // Together with args[2] this turns the query into corner 1 to corner 9 of the 3 x 3 grid
        // with a bound of 4, the length of the shortest route between them, so there is still
        // something to calculate.
        args.back() = "9";
        const Outcome plain = Cli(args, GridEdges(3));
        // Ten minutes is far more than the small grid needs, so the limit is in force but doesn't
        // run out.
        const Outcome limited = Cli(With(args, "--time-limit", "600"), GridEdges(3));
        EXPECT_EQ(plain.code, 0);
        EXPECT_EQ(limited.code, 0);
        // Without this check, two empty outputs would pass the comparison that follows.
        EXPECT_NE(plain.out, "");
        EXPECT_EQ(limited.out, plain.out);
    }
}

// batch "time_limit" and all-pairs --time-limit: a line or pair that stops gives its bounds.
TEST(Cli, TimeLimitInBatchAndAllPairs) {
    // The JSON form of the edge list, as it is placed inside a batch line.
    const std::string grid7 = GridEdges(7, true);
    const std::string lines =
        "{\"edges\": " + grid7 +
        ", \"p\": 0.9, \"s\": 1, \"t\": 49, \"d\": 22, \"time_limit\": 0.3}\n" +
        "{\"edges\": [[1, 2], [2, 3]], \"p\": 0.5, \"s\": 1, \"t\": 3, \"d\": 2, \"time_limit\": "
        "5}\n";
    // The first line runs out of time and the second is exact. The stopped one decides the exit
    // code, 6, although the batch ran to its end.
    Outcome run = Cli({"batch", "-"}, lines);
    EXPECT_EQ(run.code, 6) << run.err;
    // Results come in the order of the input, so the first line read belongs to the large grid and
    // the second to the short chain.
    std::istringstream in(run.out);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    for (const char* key :
         {"\"exact\":false", "\"stopped\":\"time limit\"", "\"lower\":", "\"upper\":"})
        EXPECT_NE(first.find(key), std::string::npos) << key << " in " << first;
    // Both links of the chain 1-2-3 must work: 0.5 * 0.5 = 0.25.
    EXPECT_NE(second.find("\"reliability\":0.25"), std::string::npos) << second;
    // A line that finished has no "exact" key even though it was given a time limit; the key marks
    // a stopped one.
    EXPECT_EQ(second.find("\"exact\""), std::string::npos) << second;
    // A negative limit is a bad line, with code 2, and not a calculation that stops at once with
    // code 6.
    run = Cli({"batch", "-"}, "{\"edges\": [[1, 2]], \"p\": 0.5, \"s\": 1, \"t\": 2, \"d\": 1, "
                              "\"time_limit\": -1}\n");
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.out.find("\"time_limit\\\" must be a number of seconds above 0"),
              std::string::npos)
        << run.out;
    // All pairs: two more columns, and the values where every pair finishes; by hand, each pair
    // of the triangle 1-4-5 has its link or the two others: 1 - (1 - 1/2)(1 - 1/4).
    run = Cli({"--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4", "--p", "0.5", "--d", "2",
               "--all-pairs", "--among", "1,4,5", "--time-limit", "10"});
    EXPECT_EQ(run.code, 0) << run.err;
    // Where a pair finishes, lower and upper repeat the reliability, so the columns stay the same
    // whether or not some pair was stopped.
    EXPECT_EQ(run.out, "s,t,reliability,unreliability,lower,upper\n"
                       "1,4,0.625,0.375,0.625,0.625\n1,5,0.625,0.375,0.625,0.625\n"
                       "4,5,0.625,0.375,0.625,0.625\n");
}

// --estimate: an estimate, its interval at the confidence asked, and the samples; the same seed
// gives the same line.
TEST(Cli, EstimateWithInterval) {
    // The bound is 14 here, low enough for the exact value to be calculated as well, so the
    // estimate can be held against it.
    const std::vector<std::string> query{"--edges", "-",  "--p", "0.9", "--s",       "1",
                                         "--t",     "36", "--d", "14",  "--estimate"};
    auto with = [&](std::initializer_list<std::string> more) {
        std::vector<std::string> args = query;
        args.insert(args.end(), more);
        return Cli(args, Grid6x6);
    };
    // Calculated without --estimate, so it doesn't depend on the sampling under test.
    const double R = std::stod(
        Cli({"--edges", "-", "--p", "0.9", "--s", "1", "--t", "36", "--d", "14"}, Grid6x6).out);
    // The fixed seed makes the sampling repeatable: whether the interval contains R is settled
    // once and doesn't change from run to run.
    const Outcome run = with({"--samples", "100000", "--seed", "3", "--confidence", "0.999"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The line has the form "about E (99.9% interval L to U, N samples)" and is read token by
    // token. Brackets and the percent sign stick to their neighbours, which is why the expected
    // tokens below look cut off.
    std::istringstream in(run.out);
    std::string about, open, interval, to, samples;
    double estimate = 0, lower = 0, upper = 0;
    std::uint64_t count = 0;
    in >> about >> estimate >> open >> interval >> lower >> to >> upper;
    // Reading the upper end stops in front of the comma, and the comma would make the extraction
    // of the count fail.
    in.ignore(1); // the comma
    in >> count >> samples;
    EXPECT_EQ(about, "about");
    // The confidence is given as the fraction 0.999 and printed as a percentage.
    EXPECT_EQ(open, "(99.9%");
    EXPECT_EQ(count, 100000u) << run.out;
    EXPECT_EQ(samples, "samples)");
    // One sample is one, and still an interval around its estimate.
    const Outcome one = with({"--samples", "1"});
    ASSERT_EQ(one.code, 0) << one.err;
    // The singular form is part of the output, so the bracket and the newline after it are matched
    // too.
    EXPECT_NE(one.out.find(", 1 sample)\n"), std::string::npos) << one.out;
    // lower, upper and estimate still hold the numbers of the run with 100000 samples; the run
    // with one sample doesn't touch them.
    EXPECT_LE(lower, R);
    EXPECT_GE(upper, R);
    EXPECT_LE(lower, estimate);
    EXPECT_GE(upper, estimate);
    // The same seed gives the same estimate, here in JSON.
    const Outcome json =
        with({"--samples", "100000", "--seed", "3", "--confidence", "0.999", "--json"});
    EXPECT_EQ(json.code, 0) << json.err;
    const std::size_t at = json.out.find("\"estimate\":");
    ASSERT_NE(at, std::string::npos) << json.out;
    // The key with its quotes and colon has 11 characters, so the number starts right after it.
    // Exact equality is meant: the text and the JSON must print the same double.
    EXPECT_EQ(std::stod(json.out.substr(at + 11)), estimate) << json.out;
    EXPECT_NE(json.out.find("\"reached_target\":true"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"confidence\":0.999"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"samples\":100000"), std::string::npos) << json.out;
    // Refusals.
    EXPECT_EQ(with({"--seed", "x"}).code, 2);
    // A relative error of 0 could never be reached by sampling, and on the next line a confidence
    // of 1 would need an interval that can't miss. Both are refused as bad input, with code 2.
    EXPECT_EQ(with({"--rel-error", "0"}).code, 2);
    EXPECT_EQ(with({"--confidence", "1"}).code, 2);
}

TEST(Cli, SeveralTerminals) {
    const std::vector<std::string> graph{"--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4",
                                         "--p",   "0.5"};
    // Puts the graph and --p in front of whatever is asked, so a subcommand such as profile comes
    // after options here; both orders have to work.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), graph.begin(), graph.end());
        return Cli(args);
    };
    Outcome out = run({"--terminals", "1,4,5", "--d", "2"});
    // Any two of the triangle's links join the three vertices within two steps: three ways with
    // exactly two links, 3/8, and one with all three, 1/8, make 0.5.
    EXPECT_EQ(out.out, "0.5\n") << out.err;
    out = run({"--all-terminal", "--d", "3", "--json"});
    // Both pendant links must work, 0.25, and so must two of the triangle's three links, 0.5:
    // together 0.125. The bound 3 is needed for pairs such as 2 and 1 when the link 1-4 fails,
    // 2-4-5-1.
    EXPECT_NE(out.out.find("\"reliability\":0.125"), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("\"terminals\":[1,2,3,4,5]"), std::string::npos) << out.out;
    // A query for several terminals has no source, so the JSON must list "terminals" in place of
    // "s".
    EXPECT_EQ(out.out.find("\"s\":"), std::string::npos) << out.out;
    out = run({"--terminals", "1,4,5", "--d", "2", "--unreliability"});
    EXPECT_EQ(out.out, "0.5\n");
    // Two terminals, repeats dropped: the two-terminal query to the last digit.
    EXPECT_EQ(run({"--terminals", "1,4,1", "--d", "3"}).out,
              run({"--s", "1", "--t", "4", "--d", "3"}).out);
    // The profile and the polynomial take them too.
    out = run({"profile", "--terminals", "1,4,5", "--csv"});
    // At a bound of 1 each pair needs its own link, so all three must work: 1/8. The rows end at
    // 2, as no path between two triangle vertices is longer.
    EXPECT_EQ(out.out, "d,reliability,unreliability\n1,0.125,0.875\n2,0.5,0.5\n") << out.err;
    out = run({"polynomial", "--terminals", "1,4,5", "--d", "2"});
    // Sets of two edges: the 3 pairs of triangle links. Sets of three: the whole triangle, or a
    // pair with one of 2 pendant links, 1 + 3 * 2 = 7. Sets of four: the triangle with one pendant
    // link or a pair with both, 2 + 3 = 5. The 16 sets out of 32 give 0.5. The last line appears
    // because the common arguments include --p.
    EXPECT_EQ(out.out, "0\n0\n3\n7\n5\n1\nR(0.5) = 0.5\n") << out.err;
    // Importance: each triangle link matters when exactly one of the other two works (1/2);
    // the pendant links to 2 and 3 not at all.
    out = run({"importance", "--terminals", "1,4,5", "--d", "2", "--csv"});
    // For a triangle link the other two decide. The three vertices are joined with probability
    // 0.75 if the link works for certain and 0.25 if it fails: a difference of 0.5, and 0.75 - 0.5
    // = 0.25 more than now. The pendant links change nothing and get zeros.
    EXPECT_EQ(out.out, "u,v,p,q,birnbaum,criticality,gain\n"
                       "1,4,0.5,0.5,0.5,0.5,0.25\n1,5,0.5,0.5,0.5,0.5,0.25\n"
                       "4,5,0.5,0.5,0.5,0.5,0.25\n2,4,0.5,0.5,0,0,0\n3,4,0.5,0.5,0,0,0\n")
        << out.err;
    // Refusals, each with code 2.
    const std::pair<std::vector<std::string>, std::string> refusals[] = {
        {{"--terminals", "1,1", "--d", "2"}, "--terminals: give at least two different vertices\n"},
        {{"--terminals", "1,9", "--d", "2"}, "--terminals: the vertices must be from 1 to 5\n"},
        {{"--terminals", "1,x", "--d", "2"},
         "--terminals: 'x' is not a vertex number, and the graph has no vertex names\n"},
        {{"--terminals", "1,4", "--s", "1", "--d", "2"}, "--s excludes --terminals (see --help)\n"},
        {{"--terminals", "1,4,5"}, "Give --d as well\n"},
        {{"--all-pairs", "--terminals", "1,4,5", "--d", "2"},
         "--all-pairs takes --s and --t, not --terminals or --all-terminal\n"},
    };
    // The whole message is compared, not just the code, as all of these end with code 2 and could
    // otherwise be refused for the wrong reason.
    for (const auto& [args, message] : refusals) {
        out = run(args);
        EXPECT_EQ(out.err, message);
        EXPECT_EQ(out.code, 2);
    }
    // By name in a file, and in batch lines.
    const fs::path file = WriteFile("terminal-sites.graphml", Sites);
    out = Cli({"--graph", file.string(), "--p-attribute", "r", "--terminals", "London,Rome,Bern",
               "--d", "2", "--json"});
    // Within two links London-Bern and Bern-Rome must both work: 0.25.
    EXPECT_NE(out.out.find("\"reliability\":0.25"), std::string::npos) << out.out << out.err;
    // The names come in the order in which they were asked for, not in the order of the file,
    // where Bern is the last of four and Rome the third.
    EXPECT_NE(out.out.find("\"terminal_names\":[\"London\",\"Rome\",\"Bern\"]"), std::string::npos)
        << out.out;
    // The third line mixes names with the vertex number 4, which is Bern in that file, so it
    // repeats the query above and must give 0.25 again. The last two lines are refused: one
    // terminal is too few, and "terminals" can't go together with "t".
    out = Cli({"batch", "-"},
              "{\"edges\": [[1,4],[1,5],[2,4],[3,4],[4,5]], \"p\": 0.5, \"terminals\": [1,4,5], "
              "\"d\": 2}\n"
              "{\"edges\": [[1,4],[1,5],[2,4],[3,4],[4,5]], \"p\": 0.5, \"terminals\": \"all\", "
              "\"d\": 3}\n"
              "{\"graph\": \"" +
                  file.string() +
                  "\", \"p_attribute\": \"r\", \"terminals\": "
                  "[\"London\", \"Rome\", 4], \"d\": 2}\n"
                  "{\"edges\": [[1,4]], \"p\": 0.5, \"terminals\": [1], \"d\": 2}\n"
                  "{\"edges\": [[1,4]], \"p\": 0.5, \"terminals\": [1, 4], \"t\": 4, \"d\": 2}\n");
    EXPECT_EQ(out.code, 2);
    std::vector<std::string> lines;
    std::istringstream text(out.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // The lines are indexed below, so their number must be right before the test goes on.
    ASSERT_EQ(lines.size(), 5u) << out.out;
    // The comma after the number belongs to the search, so 0.5 can't be matched by a longer number
    // such as 0.53.
    EXPECT_NE(lines[0].find("\"reliability\":0.5,"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"reliability\":0.125,"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\"reliability\":0.25,"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("at least two different vertices"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("not both"), std::string::npos) << lines[4];
}

// Batch lines may name graph files in any format, and terminals by name; each file is read once
// and a file's problem is every such line's problem.
TEST(Cli, BatchReadsGraphFilesWithNamedTerminals) {
    const fs::path sites = WriteFile("batch-sites.graphml", Sites);
    // The node's list is closed but the outer one isn't, so the file can be opened and fails while
    // being parsed.
    const fs::path broken = WriteFile("batch-broken.gml", "graph [ node [ id 1 ]");
    const std::string queries =
        "{\"graph\": \"" + sites.string() +
        "\", \"p_attribute\": \"r\", \"s\": \"London\", \"t\": \"Rome\", \"d\": 1}\n"
        "{\"graph\": \"" +
        sites.string() +
        "\", \"p_attribute\": \"r\", \"s\": \"Paris\", \"t\": \"Rome\", \"d\": 1}\n"
        "{\"graph\": \"" +
        sites.string() +
        "\", \"p_attribute\": \"r\", \"s\": \"Oslo\", \"t\": \"Rome\", \"d\": 1}\n"
        "{\"graph\": \"" +
        sites.string() +
        "\", \"s\": 1, \"t\": 3, \"d\": 1}\n"
        "{\"graph\": \"" +
        broken.string() +
        "\", \"p\": 0.5, \"s\": 1, \"t\": 2, \"d\": 1}\n"
        "{\"graph\": \"" +
        broken.string() + "\", \"p\": 0.5, \"s\": 1, \"t\": 2, \"d\": 2}\n";
    // Two jobs work on lines that share files, so the results also show that sharing a file
    // between them doesn't mix up the answers or their order.
    const Outcome run = Cli({"batch", "-", "--jobs", "2"}, queries);
    EXPECT_EQ(run.code, 2) << run.err;
    std::vector<std::string> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u) << run.out;
    // No direct link joins London and Rome, so the bound 1 gives zero, which the JSON writes as
    // 0.0. The command line's plain output writes the same value as 0.
    EXPECT_NE(lines[0].find("\"reliability\":0.0"), std::string::npos) << lines[0];
    // The single link from Paris to Rome, with its own reliability from the file.
    EXPECT_NE(lines[1].find("\"reliability\":0.8"), std::string::npos) << lines[1];
    // The error text quotes the key and the name, and those quotes are escaped once more inside
    // the JSON string, hence the runs of backslashes.
    EXPECT_NE(lines[2].find("\"error\":\"\\\"s\\\": no vertex is called \\\"Oslo\\\"\""),
              std::string::npos)
        << lines[2];
    // The same file that served the lines before it fails here, because this line doesn't name the
    // attribute: the attribute belongs to the query and not to the file.
    EXPECT_NE(lines[3].find("no edge has the attribute 'p'"), std::string::npos) << lines[3];
    // The two lines differ in their bounds, and both must report the parser's message with the
    // file and its line.
    for (int i : {4, 5})
        EXPECT_NE(
            lines[std::size_t(i)].find("batch-broken.gml:1: the graph's list is never closed"),
            std::string::npos)
            << lines[std::size_t(i)];
}

// Every format through convert and back gives the same value; generate writes files too.
TEST(Cli, ConvertAndGenerateWriteFilesThatReadBack) {
    const fs::path dir = Scratch();
    const fs::path start = WriteFile("start.txt", EdgeFile);
    const std::vector<std::string> query{"--p", "0.5", "--s", "1", "--t", "4", "--d", "4"};
    // Each round converts the file written by the round before, so the formats form a chain: edges
    // to KAO/FO, GraphML, GML and back to edges. Whatever one format loses is missing in all that
    // follow.
    std::string previous = start.string();
    for (const char* name : {"a.kao", "b.graphml", "c.gml", "d.edges"}) {
        const std::string next = (dir / name).string();
        Outcome run = Cli({"convert", previous, next, "--p", "0.5"});
        // The next steps read this file, so a failed conversion ends the test instead of making
        // each later format look broken.
        ASSERT_EQ(run.code, 0) << name << ": " << run.err;
        std::vector<std::string> args{"--graph", next};
        args.insert(args.end(), query.begin(), query.end());
        run = Cli(args);
        // The value of the starting graph, 0.5 + 0.5 * 0.25, has to survive each step.
        EXPECT_EQ(run.out, "0.625\n") << name << ": " << run.err;
        previous = next;
    }
    // DOT goes out only.
    Outcome run = Cli({"convert", previous, (dir / "e.dot").string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // The reliability must appear in the DOT text too, which can't be checked by reading the file
    // back.
    EXPECT_NE(Slurp(dir / "e.dot").find("p=0.5"), std::string::npos);
    run = Cli({"convert", (dir / "e.dot").string(), "-"});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("DOT files can be written but not read"), std::string::npos) << run.err;

    // A graph too large for one shell argument goes through a file.
    const std::string big = (dir / "big.graphml").string();
    // The edge count lies far above the 2999 that a connected graph of 3000 vertices needs at
    // least.
    run = Cli({"generate", "--n", "3000", "--m", "6000", "--seed", "5", "--output", big});
    ASSERT_EQ(run.code, 0) << run.err;
    // With --output naming a file, standard output stays empty; the graph isn't printed there as
    // well.
    EXPECT_EQ(run.out, "");
    run = Cli({"--graph", big, "--p", "0.9", "--s", "1", "--t", "2", "--d", "3", "--json"});
    EXPECT_EQ(run.code, 0) << run.err;
    // The count must match the 6000 asked for, so no edge was lost in writing or reading the file.
    EXPECT_NE(run.out.find("\"edges\":6000"), std::string::npos) << run.out;

    // A failed write is exit code 5 and leaves no file behind.
    run = Cli({"convert", start.string(), (dir / "missing" / "x.gml").string(), "--p", "0.5"});
    // The input can be read and the target's directory doesn't exist, so this is a failed write
    // with code 5, distinct from code 2 for bad input.
    EXPECT_EQ(run.code, 5);
    EXPECT_EQ(run.err, "cannot write " + (dir / "missing" / "x.gml").string() +
                           ": No such file or directory\n");
}

// No graph is given either, yet the option at fault must be the one named. The table's
// unknown_option_one_line case pins the full message for an otherwise complete query.
TEST(Cli, UnknownOptionGivesUsageAndCode2) {
    const Outcome run = Cli({"--bogus"});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--bogus"), std::string::npos);
}

// Numbers outside an option's range, NaN among them (no comparison rules it out, so that it
// once passed as "no time limit"), are refused by name before anything is calculated.
TEST(Cli, OptionNumbersOutsideTheirRangeAreRefused) {
    // A complete query that would succeed by itself, so each refusal below can come from the added
    // option alone.
    const std::vector<std::string> query{
        "--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4", "--p", "0.5", "--s", "1", "--t",
        "4",     "--d",          "4"};
    // NaN gets a message of its own, in either sign and in mixed case, repeated as it was typed.
    // Zero and infinity are numbers and fail the range check instead.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refusals{
        {{"--time-limit", "nan"}, "--time-limit: Value nan is not a number"},
        {{"--time-limit", "-NaN"}, "--time-limit: Value -NaN is not a number"},
        {{"--time-limit", "0"}, "--time-limit: Value 0 not in range"},
        {{"--time-limit", "inf"}, "--time-limit: Value inf not in range"},
        {{"--estimate", "--rel-error", "nan"}, "--rel-error: Value nan is not a number"},
        {{"--estimate", "--rel-error", "2"}, "--rel-error: Value 2 not in range"},
        {{"--estimate", "--confidence", "nan"}, "--confidence: Value nan is not a number"},
    };
    for (const auto& [more, message] : refusals) {
        std::vector<std::string> args = query;
        args.insert(args.end(), more.begin(), more.end());
        const Outcome run = Cli(args);
        // The second element labels the failure. Each list has at least two; where --estimate
        // comes first, the label is the name of the option under test.
        EXPECT_EQ(run.code, 2) << more[1];
        // Nothing may be printed, which shows that the refusal came before any result.
        EXPECT_EQ(run.out, "") << more[1];
        // Just the start is compared, since the message goes on after it, for instance with the
        // range that is allowed.
        EXPECT_EQ(run.err.rfind(message, 0), 0u) << run.err;
    }
    // In range, the same options are taken.
    std::vector<std::string> args = query;
    // The counterpart to the refusals: a limit in range must leave the exact value untouched.
    args.insert(args.end(), {"--time-limit", "30"});
    const Outcome run = Cli(args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "0.625\n");
}

TEST(Cli, HelpListsEveryOptionAndVersionPrints) {
    const Outcome help = Cli({"--help"});
    EXPECT_EQ(help.code, 0);
    // Not every entry is an option. The list also holds the subcommands convert and generate and
    // phrases on number format and exit codes, so that the help keeps explaining what a script has
    // to rely on.
    for (const char* option : {"--kao",
                               "--fo",
                               "--edges",
                               "--graph",
                               "--input-format",
                               "--p-attribute",
                               "convert",
                               "--p",
                               "--s",
                               "--t",
                               "--d",
                               "--json",
                               "--format",
                               "--plain-factoring",
                               "--method",
                               "--edge-order",
                               "--memory-mib",
                               "generate",
                               "decimal point",
                               "Exit codes",
                               "130 interrupted",
                               "--time-limit",
                               "--estimate",
                               "6 the calculation stopped"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const Outcome version = Cli({"--version"});
    EXPECT_EQ(version.code, 0);
    // The text isn't compared, so a new version number doesn't break the test.
    EXPECT_FALSE(version.out.empty());
}

// Generates a graph twice from one seed, then feeds the printed lists back as arguments, so the
// generator's output must be valid input for the calculation.
TEST(Cli, SeededGenerationRepeatsAndCalculates) {
    const Outcome first = Cli({"generate", "--n", "30", "--m", "45", "--seed", "12345"});
    const Outcome second = Cli({"generate", "--n", "30", "--m", "45", "--seed", "12345"});
    ASSERT_EQ(first.code, 0);
    EXPECT_EQ(first.out, second.out);
    std::istringstream lines(first.out);
    std::string kao, fo;
    std::getline(lines, kao);
    std::getline(lines, fo);
    // These checks guard the offsets used below: cutting a fixed number of characters makes sense
    // only after the prefix has been seen.
    ASSERT_EQ(kao.rfind("KAO=", 0), 0u);
    ASSERT_EQ(fo.rfind("FO=", 0), 0u);
    // 4 and 3 are the lengths of "KAO=" and "FO=", so the bare lists are passed on.
    const Outcome calc = Cli({"--kao", kao.substr(4), "--fo", fo.substr(3), "--p", "0.9", "--s",
                              "1", "--t", "30", "--d", "8"});
    EXPECT_EQ(calc.code, 0) << calc.err;
    const double r = std::stod(calc.out);
    // There is no hand-made value for this graph, so the test asks only that the result be a
    // probability.
    EXPECT_GE(r, 0.0);
    EXPECT_LE(r, 1.0);
}

} // namespace
