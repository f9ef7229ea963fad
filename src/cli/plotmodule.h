// tavelo-fit draws --plot through the window's toolkit, which lives in a module
// of its own (tavelo_plot.so, src/cli/qt/plotmodule.cpp): the program loads it,
// and with it the toolkit's libraries, only when --plot is given, so that every
// other call starts without them. This is the interface between the two and the
// program's loader.
#pragma once

#include "cli/fitcli.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tavelo {

// The file name of the module, and the one symbol it exports (C linkage).
inline constexpr const char* PlotModuleFile = "tavelo_plot.so";
inline constexpr const char* PlotModuleEntry = "tavelo_plot_module";
// Raised whenever the functions below change their meaning.
inline constexpr int PlotModuleVersion = 1;

// What the module's entry returns. The sizes let the program refuse a module
// built from other sources, whose structures would not match its own.
struct PlotModuleApi {
    int Version;
    std::size_t OutcomeSize;     // sizeof(CliOutcome) in the module
    std::size_t PlotRequestSize; // sizeof(CliPlotRequest)
    // Starts the toolkit (offscreen unless QT_QPA_PLATFORM says otherwise) on
    // the calling thread, which must be the main thread, with `ProgramName` as
    // its only argument.
    void (*Start)(const char* ProgramName);
    // The plot writer of CliPlotWriter; the toolkit must be started.
    bool (*Write)(const CliOutcome& Outcome, const CliPlotRequest& Plot, std::string& Error);
    // Ends the toolkit; the module stays loaded.
    void (*Stop)();
};
using PlotModuleEntryFunction = const PlotModuleApi* (*)();

// The folders the program looks for the module in, in order: its own folder
// (the build tree) and the folder it is installed in, relative to the program's
// own folder unless absolute.
std::vector<std::string> PlotModuleFolders(const std::string& ProgramDir);

// Loads the module and starts the toolkit for the rest of the program. When the
// module cannot be loaded, the writer it returns draws nothing and answers every
// plot with the reason (exit status 1 for that input), so --plot fails in words,
// not by a crash.
class PlotModuleLoader {
public:
    PlotModuleLoader() = default;
    PlotModuleLoader(const PlotModuleLoader&) = delete;
    PlotModuleLoader& operator=(const PlotModuleLoader&) = delete;
    ~PlotModuleLoader(); // ends the toolkit when it was started

    // Loads from `ProgramDir` (the folder of the running program; empty: found
    // from /proc/self/exe) and returns the plot writer.
    CliPlotWriter Load(const char* ProgramName, const std::string& ProgramDir = {});
    // Why the last Load failed (empty after a success).
    const std::string& Error() const { return error_; }

private:
    const PlotModuleApi* api_ = nullptr;
    std::string error_;
};

// The folder of the running program, from /proc/self/exe; empty when unknown.
std::string RunningProgramDir();

} // namespace tavelo
