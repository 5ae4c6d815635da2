// Times every case of the suite once, memoised and (where feasible) plain.
#include "cases.h"
#include "reliability/DiamConstrReliabCalculation.h"

#include <chrono>
#include <cstdio>
#include <cstring>

// The case name is read only as the second argument, so something has to stand first even when it
// is not --plain. With --plain alone each case runs both ways; with --plain and a name only the
// plain run is made.
int main(int argc, char** argv) {
    const bool plainToo = argc > 1 && std::strcmp(argv[1], "--plain") == 0;
    const char* only = argc > 2 ? argv[2] : nullptr;
    for (const auto& c : relbench::Suite()) {
        if (only && c.name != only) continue;
        for (bool memo : {true, false}) {
            if (!memo && !plainToo) continue;
            if (memo && only && plainToo) continue;
            rel::FactoringStats stats;
            const auto start = std::chrono::steady_clock::now();
            const double r = rel::CalcDiamConstrReliab(c.graph, c.s, c.t, c.D, {.memoise = memo}, &stats);
            const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%-28s %-6s %.17g  %10.4f s  %12llu splits\n", c.name.c_str(), memo ? "memo" : "plain", r,
                        sec, (unsigned long long)stats.splits);
            // Flushed per row, so finished timings show while a slow case is still running.
            std::fflush(stdout);
        }
    }
}
