// tavelo-fit: command-line fitting of the calculator's models (see fitcli.h).
#include "cli/fitcli.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#ifdef TAVELO_FIT_PLOT
#include "cli/plotmodule.h"
#endif

int main(int argc, char** argv) {
    // Results for a file or a pipe go out in large blocks (many plates make
    // megabytes of JSON); a terminal keeps its line buffering.
    // (The C library takes the size only with a buffer of the caller's.)
    static char outBuffer[std::size_t{1} << 16];
    if (::isatty(STDOUT_FILENO) == 0) std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    std::vector<std::string> args(argv + 1, argv + argc);
    tavelo::CliPlotWriter plot;
#ifdef TAVELO_FIT_PLOT
    // The window's toolkit is loaded, and started on this thread, only for
    // --plot: every other call starts without its libraries.
    tavelo::PlotModuleLoader toolkit;
    if (std::find(args.begin(), args.end(), "--plot") != args.end())
        plot = toolkit.Load(argc > 0 ? argv[0] : "tavelo-fit");
#endif
    return tavelo::RunTaveloFit(args, std::cin, std::cout, std::cerr, plot);
}
