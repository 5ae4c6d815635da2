// The tool's files and signals: reading an input whole, writing an output safely, and turning
// Ctrl-C and SIGTERM into a stop request.
#pragma once

#include <string>

namespace cli {

// The whole of a file, or of standard input for "-", with the system's reason when it cannot
// be read. Lines are at most rel::MaxEdgeLineBytes long, files at most 256 MiB. A stop request
// ends the reading (rel::CalculationCancelled).
std::string ReadInput(const std::string& path);

// Writes a whole file, or standard output for "-" (see rel::WriteFileSafely). Throws
// WriteFailure naming the file and the system's reason.
void WriteOutput(const std::string& path, const std::string& text);

// Takes SIGINT and SIGTERM on a watcher thread, which requests Interruption's stop and, should
// the program be busy elsewhere, ends it after two seconds; ignores SIGPIPE, so that a closed
// output is a failed write (exit code 5) rather than a silent death.
void WatchSignals();

// Makes std::cout write to file descriptor 1 through a buffer of its own, which keeps the
// system's reason for the first failed write (ENOSPC, EPIPE) and writes nothing after it.
void WriteStandardOutputDirectly();

// The errno of standard output's first failed write, or 0.
int StandardOutputError();

} // namespace cli
