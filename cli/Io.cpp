/*
 * Reads and writes through POSIX file descriptors, so that the errno of a failure reaches the
 * message. Reading polls Interruption, the stop source that the signal thread triggers. Standard
 * output goes through one shared StandardOutput buffer, which has to be put under std::cout before
 * the first output, and whose error is complete only after a flush. WatchSignals has to run before
 * other threads start, because they inherit its signal mask.
 */
#include "cli/Io.h"

#include "cli/Common.h"
#include "formats/SafeWrite.h"
#include "textform/EdgeList.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace cli {

std::string ReadInput(const std::string& path) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto failure = [&](int error) {
        return Refusal{"cannot read " + path + ": " + std::strerror(error)};
    };
    if (fd < 0) throw failure(errno);
    struct FdCloser {
        int fd;
        bool own;
        ~FdCloser() {
            if (own) ::close(fd);
        }
    } closer{fd, !standardInput};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw failure(errno);
    if (S_ISDIR(info.st_mode)) throw failure(EISDIR);

    constexpr std::size_t MaxBytes = std::size_t(256) << 20;
    std::string text;
    // Both counts carry over from one buffer to the next, so a line cut by a buffer's edge is
    // still measured whole; an overlong line is refused while reading, before the file is held in
    // full.
    std::size_t lineLength = 0, lines = 1;
    char buffer[65536];
    for (;;) {
        if (Interruption.stop_requested()) throw rel::CalculationCancelled();
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw failure(errno);
        }
        if (got == 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n') {
                lineLength = 0;
                ++lines;
            } else if (++lineLength > rel::MaxEdgeLineBytes) {
                throw Refusal{path + ":" + std::to_string(lines) + ": the line is longer than " +
                              std::to_string(rel::MaxEdgeLineBytes >> 20) + " MiB"};
            }
        }
        if (text.size() + std::size_t(got) > MaxBytes)
            throw Refusal{path + " is larger than " + std::to_string(MaxBytes >> 20) + " MiB"};
        text.append(buffer, std::size_t(got));
    }
    return text;
}

namespace {

class StandardOutput : public std::streambuf {
public:
    int error() const { return error_; }

protected:
    // The buffer is emptied first, then c becomes the first character of the fresh one; for eof
    // there is nothing to store, and not_eof still reports success.
    int_type overflow(int_type c) override {
        if (Drain() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain(); }

public:
    StandardOutput() { setp(buffer_, buffer_ + sizeof buffer_ - 1); }

private:
    int Drain() {
        const char* at = pbase();
        // A write may take only part of the bytes, so the loop goes on from where it stopped. Once
        // error_ is set the loop is skipped and the buffer merely reset, which drops later output.
        while (at < pptr() && error_ == 0) {
            const ssize_t wrote = ::write(STDOUT_FILENO, at, std::size_t(pptr() - at));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0)
                error_ = errno;
            else
                at += wrote;
        }
        setp(buffer_, buffer_ + sizeof buffer_ - 1);
        return error_ == 0 ? 0 : -1;
    }

    char buffer_[1 << 16];
    int error_ = 0;
};

// Never destroyed: std::cout flushes it once more when the program ends.
StandardOutput& Stdout() {
    static StandardOutput* const buffer = new StandardOutput;
    return *buffer;
}

} // namespace

void WriteStandardOutputDirectly() {
    std::cout.rdbuf(&Stdout());
}

int StandardOutputError() {
    return Stdout().error();
}

void WriteOutput(const std::string& path, const std::string& text) {
    if (path == "-") {
        std::cout << text;
        return;
    }
    if (auto error = rel::WriteFileSafely(path, text))
        throw WriteFailure("cannot write " + path + ": " + *error);
}

void WatchSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // sigwait needs the signals blocked, or their default action would end the program first.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::thread([signals] {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) return;
        Interruption.request_stop();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::fputs("Interrupted.\n", stderr);
        // _Exit runs no destructors and flushes nothing, so text still in the output buffer is
        // lost here. When main returns within the two seconds, the process ends with main's exit
        // code instead.
        std::_Exit(Interrupted);
    }).detach();
}

} // namespace cli
