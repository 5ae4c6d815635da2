// Helpers of the command-line tests: run the built tool with arguments and standard input, and
// files in a scratch folder that is removed when the tests end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace clitest {

namespace fs = std::filesystem;

// What one run of the tool left: its two output streams in full, and its exit code, or -1 when the
// shell running it did not exit normally.
struct Outcome {
    std::string out, err;
    int code;
};

// Within single quotes the shell expands nothing. A quote inside arg closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
inline std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A file that cannot be opened reads as the empty string.
inline std::string Slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline fs::path ScratchPath() {
    // The process id keeps test processes that run at the same time in separate folders.
    return fs::temp_directory_path() / ("reliability-cli-test-" + std::to_string(::getpid()));
}

inline fs::path Scratch() {
    const fs::path dir = ScratchPath();
    fs::create_directories(dir);
    return dir;
}

// Removes the scratch folder when the tests end.
struct ScratchCleanup : testing::Environment {
    void TearDown() override {
        std::error_code ignored;
        // With an error code passed, a folder that was never made or cannot be removed raises no
        // exception.
        fs::remove_all(ScratchPath(), ignored);
    }
};
// Being inline, it registers once however many sources include this header; googletest then owns
// the object and deletes it.
inline const auto* const cleanup = testing::AddGlobalTestEnvironment(new ScratchCleanup);

// Each call overwrites the same three files, so calls within one process must not overlap.
inline Outcome Cli(const std::vector<std::string>& args, const std::string& input = "") {
    const fs::path dir = Scratch();
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // shell opens it.
    std::ofstream(dir / "in") << input;
    std::string command = Quote(RELIABILITY_CLI);
    for (const auto& a : args) command += " " + Quote(a);
    command += " <" + Quote(dir / "in") + " >" + Quote(dir / "out") + " 2>" + Quote(dir / "err");
    const int status = std::system(command.c_str());
    return {Slurp(dir / "out"), Slurp(dir / "err"), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

inline fs::path WriteFile(const std::string& name, const std::string& text) {
    const fs::path path = Scratch() / name;
    std::ofstream(path) << text;
    return path;
}

inline const std::vector<std::string> Default{
    "--kao", "0,2,3,4,8,10", "--fo", "4,5,4,4,1,2,3,5,1,4", "--p", "0.5", "--s", "1", "--t",
    "4",     "--d",          "4"};

// Replaces the value after the first match, or appends the pair: with "--d" and "7", Default's
// last "4" becomes "7". The copy leaves Default untouched.
inline std::vector<std::string> With(std::vector<std::string> args, const std::string& option,
                                     const std::string& value) {
    // Stopping one short keeps args[i + 1] in range.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option) {
            args[i + 1] = value;
            return args;
        }
    args.push_back(option);
    args.push_back(value);
    return args;
}

inline std::vector<std::string> Plus(std::vector<std::string> args, const std::string& flag) {
    args.push_back(flag);
    return args;
}

inline std::vector<std::string> Plus(std::vector<std::string> args,
                                     std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
}

} // namespace clitest
