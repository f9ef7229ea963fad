// tavelo-fit: command-line fitting of the calculator's models (see fitcli.h).
#include "cli/fitcli.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#ifdef TAVELO_FIT_PLOT
#include "cli/plotmodule.h"
#endif

int main(int argc, char** argv) {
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
