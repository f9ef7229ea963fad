// tavelo-fit: command-line fitting of the calculator's models (see fitcli.h).
#include "cli/fitcli.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#ifdef TAVELO_FIT_PLOT
#include "cli/qt/plotimage.h"

#include <QGuiApplication>

namespace {

// Standard error carries the calculator's messages only: the toolkit's own
// notes (a missing runtime folder and the like) are dropped, its fatal errors kept.
void QuietToolkitMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << text.toStdString() << "\n";
}

} // namespace
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    tavelo::CliPlotWriter plot;
#ifdef TAVELO_FIT_PLOT
    // The toolkit starts only for --plot, offscreen: no display is needed.
    // The toolkit gets the program's name only: the arguments are the tool's, and an
    // input file named like one of the toolkit's own options (-platform, -style)
    // must stay an input file.
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    std::unique_ptr<QGuiApplication> app;
    if (std::find(args.begin(), args.end(), "--plot") != args.end()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(QuietToolkitMessages);
        app = std::make_unique<QGuiApplication>(toolkitArgc, toolkitArgv);
        plot = tavelo::MakeQtPlotWriter();
    }
#endif
    return tavelo::RunTaveloFit(args, std::cin, std::cout, std::cerr, plot);
}
