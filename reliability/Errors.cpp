/*
 * Turns a caught exception into a kind and a message by rethrowing it and letting the first
 * matching handler decide.
 */
#include "reliability/Errors.h"

#include "reliability/CalcOptions.h"

#include <new>
#include <system_error>

namespace rel {

// The handler for std::exception has to stay behind the specific ones: it would catch InputError
// or MemoryLimitExceeded too and report them as internal.
ErrorReport ClassifyError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CalculationCancelled& e) {
        return {ErrorKind::Cancelled, e.what()};
    } catch (const MemoryLimitExceeded& e) {
        return {ErrorKind::Resource, e.what()};
    } catch (const std::bad_alloc&) {
        // Uses a fixed text, as what() of bad_alloc tells a user little.
        return {ErrorKind::Resource, "Out of memory: the calculation was stopped."};
    } catch (const std::system_error& e) {
        // Threads and stacks the system cannot give.
        if (e.code() == std::errc::resource_unavailable_try_again ||
            e.code() == std::errc::not_enough_memory)
            return {ErrorKind::Resource, std::string("Not enough resources: ") + e.what()};
        // Other system errors say nothing about a shortage, so they count as internal.
        return {ErrorKind::Internal, e.what()};
    } catch (const InputError& e) {
        return {ErrorKind::Input, e.what()};
    } catch (const std::invalid_argument& e) {
        return {ErrorKind::Input, e.what()};
    } catch (const std::length_error& e) {
        return {ErrorKind::Input, e.what()};
    } catch (const std::exception& e) {
        return {ErrorKind::Internal, e.what()};
    } catch (...) {
        return {ErrorKind::Internal, "unknown error"};
    }
}

} // namespace rel
