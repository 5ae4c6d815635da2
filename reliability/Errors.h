// The one classification of failures that every front end turns into its own form: an exit code
// and a line on standard error, a Python exception, a message box or the status line.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace rel {

// A problem with what the user gave: a file, a field, an option, a query. Readers and parsers
// throw it (or a class derived from it) with a message that names the problem.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ErrorKind {
    Input,     // the input: exit code 2, ValueError
    Resource,  // the memory budget or the machine: exit code 3, MemoryError
    Cancelled, // a stop request: exit code 130, KeyboardInterrupt
    Internal,  // a fault of the program: exit code 4, RuntimeError
};

struct ErrorReport {
    ErrorKind kind = ErrorKind::Internal;
    std::string message;
};

// What kind of failure the exception is, with its message: InputError, std::invalid_argument
// and std::length_error (a request beyond what a method takes) are input; MemoryLimitExceeded,
// std::bad_alloc and a thread or stack the system cannot give are resources; CalculationCancelled
// is a stop; anything else is internal. Precondition: error is not null.
ErrorReport ClassifyError(std::exception_ptr error);

} // namespace rel
