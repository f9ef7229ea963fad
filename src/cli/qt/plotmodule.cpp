// The drawing module of tavelo-fit (tavelo_plot.so): the toolkit, started
// offscreen, and the curve view's picture of cli/qt/plotimage. Loaded by the
// program only for --plot (cli/plotmodule.h).
#include "cli/plotmodule.h"
#include "cli/qt/plotimage.h"

#include <QGuiApplication>

#include <iostream>
#include <memory>
#include <string>

namespace tavelo {

namespace {

// Standard error carries the calculator's messages only: the toolkit's own
// notes (a missing runtime folder and the like) are dropped, its fatal errors kept.
void QuietToolkitMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << text.toStdString() << "\n";
}

// The toolkit's application and the arguments it keeps pointing to.
std::string toolkitName;
char* toolkitArgv[2] = {nullptr, nullptr};
int toolkitArgc = 1;
std::unique_ptr<QGuiApplication> toolkit;

void Start(const char* programName) {
    if (toolkit) return;
    // The toolkit gets the program's name only: the arguments are the tool's, and
    // an input file named like one of the toolkit's own options (-platform,
    // -style) must stay an input file.
    toolkitName = programName != nullptr ? programName : "tavelo-fit";
    toolkitArgv[0] = toolkitName.data();
    toolkitArgc = 1;
    // No display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietToolkitMessages);
    toolkit = std::make_unique<QGuiApplication>(toolkitArgc, toolkitArgv);
}

bool Write(const CliOutcome& outcome, const CliPlotRequest& plot, std::string& error) {
    static const CliPlotWriter writer = MakeQtPlotWriter();
    return writer(outcome, plot, error);
}

void Stop() {
    toolkit.reset();
}

const PlotModuleApi api{
    PlotModuleVersion, sizeof(CliOutcome), sizeof(CliPlotRequest), Start, Write, Stop};

} // namespace

} // namespace tavelo

extern "C" __attribute__((visibility("default"))) const tavelo::PlotModuleApi*
tavelo_plot_module() {
    return &tavelo::api;
}
