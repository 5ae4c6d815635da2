// Terminals by name or by number: the one rule against small files whose labels collide with
// numbers, repeat, are empty or missing, or hold commas and quotes; and the lists of --among.
#include "formats/GraphFiles.h"
#include "formats/Terminals.h"
#include "support.h"
#include "textform/Numbers.h"

#include <gtest/gtest.h>

using namespace rel;

namespace {

// A path 1-2-...-n as GML, node k with the given label (none for std::nullopt) and id k - 1.
GraphFile Labelled(const std::vector<std::optional<std::string>>& labels) {
    std::string text = "graph [\n";
    for (std::size_t v = 0; v < labels.size(); ++v) {
        text += "node [ id " + std::to_string(v);
        if (labels[v]) text += " label \"" + *labels[v] + "\"";
        text += " ]\n";
    }
    for (std::size_t v = 1; v < labels.size(); ++v)
        text += "edge [ source " + std::to_string(v - 1) + " target " + std::to_string(v) + " ]\n";
    return ReadGraphFile(text + "]\n", GraphFormat::GML, "net");
}

// What a token reads as: "vertex 3", "number 12" or the refusal.
std::string Reading(const GraphFile& file, const std::string& token) {
    const TerminalReading r = ReadTerminal(file, token);
    EXPECT_EQ(int(r.vertex.has_value()) + int(r.number.has_value()) + int(r.refusal.has_value()), 1)
        << token;
    if (r.vertex) return "vertex " + std::to_string(*r.vertex);
    if (r.number) return "number " + *r.number;
    return *r.refusal;
}

struct TerminalCase {
    const char* name;
    std::vector<std::optional<std::string>> labels;
    std::string token, reading;
};
RELTEST_NAMED_CASE(TerminalCase)

class Terminals : public testing::TestWithParam<TerminalCase> {};

TEST_P(Terminals, ReadByTheOneRule) {
    EXPECT_EQ(Reading(Labelled(GetParam().labels), GetParam().token), GetParam().reading);
}

const std::vector<std::optional<std::string>> Ids0To3 = {"0", "1", "2", "3"};
const std::vector<std::optional<std::string>> Cities = {
    "Rome", "Springfield", "Bern", "Springfield", "", std::nullopt, "Westnet, Salt Lake City", "5"};

INSTANTIATE_TEST_SUITE_P(
    Table, Terminals,
    testing::Values(
        // Labels 0..3 as networkx writes them: "1" is vertex 2 by name, vertex 1 by number.
        TerminalCase{"numeric_name_collides", Ids0To3, "1",
                     "'1' is the name of vertex #2 and the number of vertex #1: write @1 for the "
                     "name, #1 for the number"},
        TerminalCase{"numeric_name_forced", Ids0To3, "@1", "vertex 2"},
        TerminalCase{"number_forced", Ids0To3, "#1", "number 1"},
        TerminalCase{"number_no_name_has", Ids0To3, "4", "number 4"},
        TerminalCase{"name_no_number_has", Ids0To3, "0", "vertex 1"},
        TerminalCase{"name_and_number_agree", {"a", "2", "c"}, "2", "vertex 2"},
        // Labels partly shared, empty or missing: the unique ones stay names.
        TerminalCase{"unique_name_kept", Cities, "Bern", "vertex 3"},
        TerminalCase{"name_with_comma", Cities, "Westnet, Salt Lake City", "vertex 7"},
        TerminalCase{"shared_name", Cities, "Springfield",
                     "'Springfield' names 2 vertices: #2, #4: write #N for the one you mean"},
        TerminalCase{"shared_name_forced", Cities, "@Springfield",
                     "'Springfield' names 2 vertices: #2, #4: write #N for the one you mean"},
        TerminalCase{"unnamed_by_number", Cities, "6", "number 6"},
        TerminalCase{"name_is_another_number", Cities, "5",
                     "'5' is the name of vertex #8 and the number of vertex #5: write @5 for the "
                     "name, #5 for the number"},
        TerminalCase{"unknown_name", Cities, "Rom", "number Rom"},
        TerminalCase{"unknown_forced_name", Cities, "@Rom", "no vertex is called 'Rom'"},
        TerminalCase{"empty_token", Cities, "", "number "},
        TerminalCase{"no_names", {std::nullopt, std::nullopt}, "2", "number 2"},
        TerminalCase{"no_names_forced_name",
                     {std::nullopt, std::nullopt},
                     "@2",
                     "no vertex is called '2'"}));

} // namespace

TEST(TerminalNames, UniqueLabelsSurviveTheOthersAndTheNoteCountsThem) {
    const GraphFile file = Labelled(Cities);
    EXPECT_EQ(file.names, (std::vector<std::string>{"Rome", "", "Bern", "", "", "",
                                                    "Westnet, Salt Lake City", "5"}));
    EXPECT_EQ(file.sharedNames,
              (std::map<std::string, std::vector<std::uint16_t>>{{"Springfield", {2, 4}}}));
    EXPECT_EQ(file.note, "4 vertices without a name of their own go by number");
    // Every vertex is reached one way or another, by exactly one reading.
    for (std::uint16_t v = 1; v <= 8; ++v)
        EXPECT_EQ(Reading(file, "#" + std::to_string(v)), "number " + std::to_string(v));
    // A file whose labels all tell the vertices apart keeps them all, with no note.
    EXPECT_EQ(Labelled({"a", "b"}).note, "");
    EXPECT_TRUE(Labelled({"a", "b"}).sharedNames.empty());
}

// Messages of the reader name a vertex by its label, else by the file's own id.
TEST(TerminalNames, ReaderMessagesUseTheFilesOwnIds) {
    const std::string text = "graph [ node [ id 42 ] node [ id 143 label \"Rome\" ] "
                             "node [ id 7 ]\nedge [ source 42 target 7 ]\n"
                             "edge [ source 7 target 42 ] ]";
    GraphReadOptions strict;
    strict.strict = true;
    EXPECT_EQ(reltest::ErrorText<ConversionError>(
                  [&] { ReadGraphFile(text, GraphFormat::GML, "net", strict); }),
              "net:3: the edge 42-7 is listed twice");
}

TEST(TerminalLists, SplitAtCommasOutsideQuotes) {
    using List = std::vector<std::string>;
    EXPECT_EQ(SplitTerminalList("1,2, 3"), (List{"1", "2", "3"}));
    EXPECT_EQ(SplitTerminalList("\"Westnet, Salt Lake City\",Denver"),
              (List{"Westnet, Salt Lake City", "Denver"}));
    EXPECT_EQ(SplitTerminalList("\"say \"\"hi\"\"\" , x"), (List{"say \"hi\"", "x"}));
    EXPECT_EQ(SplitTerminalList(""), (List{""}));
    EXPECT_EQ(SplitTerminalList("a,,b"), (List{"a", "", "b"}));
    EXPECT_EQ(reltest::ErrorText<ConversionError>([] { SplitTerminalList("\"open, x"); }),
              "a quote is left open in '\"open, x'");
    EXPECT_EQ(reltest::ErrorText<ConversionError>([] { SplitTerminalList("\"a\"b,c"); }),
              "text after a closing quote in '\"a\"b,c'");
}
