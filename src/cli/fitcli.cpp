#include "cli/fitcli.h"

#include "cli/output.h"
#include "cli/pool.h"
#include "cli/rangecli.h"

#include <istream>
#include <map>
#include <new>
#include <ostream>

namespace tavelo {

namespace {

std::string PolySizeText(int degree, int points, PolySize size) {
    const std::string head = "--model poly --degree " + std::to_string(degree);
    if (size == PolySize::MoreCoefficientsThanPoints)
        return head + " has " + std::to_string(degree + 1) + " coefficients but there are only " +
               std::to_string(points) + " points";
    return head + " with " + std::to_string(points) + " points is too large: points x (degree + " +
           "1) must be at most " + std::to_string(MaxPolyCells);
}

// Draws the curve (--plot) of a fitted outcome; a failure is told and sets
// the exit status.
void WritePlot(const CliFitRequest& request, const std::string& name, const CliPlotWriter& plot,
               CliOutcome& o) {
    const CliPlotRequest picture{PlotFileFor(request, name),
                                 request.PlotWidth,
                                 request.PlotHeight,
                                 request.XTitle,
                                 request.YTitle,
                                 request.PlotLogX};
    std::string error;
    if (!plot) {
        o.Messages.push_back("--plot is not available: this tavelo-fit was built without "
                             "the window's toolkit");
        o.Exit = ExitBadData;
    } else if (!plot(o, picture, error)) {
        o.Messages.push_back(error);
        o.Exit = ExitBadData;
    } else {
        o.PlotWritten = picture.File;
    }
}

} // namespace

CliOutcome FitInputText(const CliFitRequest& Request, const std::string& Name,
                        std::string_view Text, const CliPlotWriter& Plot) {
    CliOutcome o;
    o.Name = Name;
    BatchRequest batch = CliBatchRequest(Request);
    bool usageError = false;
    if (!CollectFitText(Text, Request, batch.Data, o.Error, &usageError)) {
        o.Exit = usageError ? ExitBadUsage : ExitBadData;
        return o;
    }
    static_cast<BatchResult&>(o) = RunBatchFit(batch);
    o.Messages = o.Warnings;
    if (o.PolyCheck != PolySize::Fits) {
        o.Error = PolySizeText(Request.Degree, batch.Data.N, o.PolyCheck);
        return o;
    }
    o.Messages.insert(o.Messages.end(), o.FitMessages.begin(), o.FitMessages.end());
    if (!o.Fit.WeightNote.empty()) o.Messages.push_back(o.Fit.WeightNote);
    if (!CurveAvailable(o.Fit.Status)) return o;
    // The messages in the order the window would give them: the curve is drawn
    // right after the fit, before the report.
    if (!Request.PlotFile.empty()) WritePlot(Request, Name, Plot, o);
    if (Request.Report && !o.HasReport) o.Messages.push_back(o.ReportMessage);
    o.Messages.insert(o.Messages.end(), o.RangeMessages.begin(), o.RangeMessages.end());
    WriteProfile(Request, o);
    return o;
}

namespace {

bool ReadInput(const std::string& file, std::istream& in, std::string& text, std::string& error) {
    const bool fromStdin = file.empty() || file == "-";
    return fromStdin ? ReadInputStream(in, text, error) : ReadInputFile(file, text, error);
}

// One input end to end; `preread` is its text when the variance pooling has
// read it already (standard input can be read only once).
PrintedInput RunOneInput(const CliFitRequest& request, const std::string& file, std::istream& in,
                         const CliPlotWriter& plot, std::string* preread) {
    const bool fromStdin = file.empty() || file == "-";
    const std::string name = fromStdin ? StdinName : file;
    std::string text, error;
    bool read = true;
    if (preread != nullptr)
        text = std::move(*preread);
    else
        read = ReadInput(file, in, text, error);
    CliOutcome outcome;
    outcome.Name = name;
    if (!read) {
        outcome.Exit = ExitBadData;
        outcome.Error = error;
    } else {
        try {
            outcome = FitInputText(request, name, text, plot);
        } catch (const std::bad_alloc&) {
            outcome = CliOutcome{};
            outcome.Name = name;
            outcome.Exit = ExitBadData;
            outcome.Error = "out of memory";
        }
    }
    PrintedInput p;
    p.Exit = outcome.Exit;
    // The read error already names the file.
    const std::string prefix = "tavelo-fit: " + (read ? name + ": " : std::string());
    if (!outcome.Error.empty()) p.Err += prefix + outcome.Error + "\n";
    for (const std::string& m : outcome.Messages)
        p.Err += "tavelo-fit: " + name + ": " + m + "\n";
    if (request.Json)
        p.Out = FormatFitJson(request, outcome);
    else {
        p.Out = FormatFitSummary(request, outcome);
        if (request.Files.size() > 1 && !p.Out.empty()) p.Out.insert(0, "File: " + name + "\n");
    }
    return p;
}

} // namespace

namespace {

// With several inputs every picture needs a file of its own: two inputs whose
// names give the same picture (the same stem in two folders, x.tsv and x.csv)
// would overwrite each other, side by side even tear it.
// False, naming both inputs and the file, when two would meet.
bool PicturesApart(const CliFitRequest& Request, const std::vector<std::string>& Files,
                   std::string& Error) {
    std::map<std::string, std::string> owner;
    for (const std::string& file : Files) {
        const std::string picture = PlotFileFor(Request, file);
        const auto [it, fresh] = owner.emplace(picture, file);
        if (fresh) continue;
        Error = "--plot: " + it->second + " and " + file + " would both be drawn into " + picture +
                "; give the inputs names of their own";
        return false;
    }
    return true;
}

// --pool-variance: reads every input once, collects its standards as the fit
// will, and pools the variance exponent over all of them into the request.
// The texts are kept for the fits. False with Error (and the exit status)
// when an input cannot be read or collected, or the exponent cannot be pooled.
bool PoolVarianceOfInputs(CliFitRequest& request, const std::vector<std::string>& files,
                          std::istream& in, std::vector<std::string>& texts, std::string& error,
                          int& exit) {
    std::vector<BatchPoints> points(files.size());
    std::vector<PlateStandards> plates;
    texts.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        bool usageError = false;
        std::string why;
        const std::string name = files[i] == "-" ? StdinName : files[i];
        if (!ReadInput(files[i], in, texts[i], why) ||
            !CollectFitText(texts[i], request, points[i], why, &usageError)) {
            error = "--pool-variance: " + name + ": " + why;
            exit = usageError ? ExitBadUsage : ExitBadData;
            return false;
        }
        plates.push_back({&points[i].X, &points[i].Y, points[i].N});
    }
    if (!PoolTheta(plates, request.Theta, error)) {
        error = "--pool-variance: " + error;
        exit = ExitBadData;
        return false;
    }
    return true;
}

} // namespace

int RunTaveloFit(const std::vector<std::string>& Args, std::istream& In, std::ostream& Out,
                 std::ostream& Err, const CliPlotWriter& Plot) {
    CliFitRequest request;
    std::string error;
    if (!ParseFitArgs(Args, request, error)) {
        Err << "tavelo-fit: " << error << "\nTry 'tavelo-fit --help'.\n";
        return ExitBadUsage;
    }
    if (request.Help) {
        Out << FitUsageText();
        return ExitFitDone;
    }
    if (!LoadSamples(request, error)) {
        Err << "tavelo-fit: " << error << "\n";
        return ExitBadData;
    }
    std::vector<std::string> files = request.Files;
    if (files.empty()) files.push_back("-");
    const std::size_t count = files.size();
    if (!request.PlotFile.empty() && !PicturesApart(request, files, error)) {
        Err << "tavelo-fit: " << error << "\n";
        return ExitBadUsage;
    }
    const bool array = request.Json && count > 1;
    std::vector<std::string> texts; // the inputs' texts when pooling has read them
    if (request.PoolVariance) {
        int exit = ExitBadData;
        if (!PoolVarianceOfInputs(request, files, In, texts, error, exit)) {
            Err << "tavelo-fit: " << error << "\n";
            return exit;
        }
    }

    // The engine keeps the state of a fit per thread, so inputs are fitted side
    // by side: one worker per core unless --jobs says otherwise.
    std::size_t printedCount = 0;
    const int worst = RunInputsInOrder(
        count, WorkerCount(request.Jobs, count),
        [&](std::size_t i) {
            return RunOneInput(request, files[i], In, Plot, texts.empty() ? nullptr : &texts[i]);
        },
        [&](const PrintedInput& p) {
            if (array) Out << (printedCount == 0 ? "[\n" : ",\n");
            Out << p.Out;
            if (request.Json && !array) Out << "\n";
            // Standard error is tied to standard output: writing to it, even
            // nothing, flushes the results so far, one write per input.
            if (!p.Err.empty()) Err << p.Err;
            ++printedCount;
        });
    if (array) Out << "\n]\n";
    // Results that did not reach their destination (a full disk, a closed pipe)
    // are no success.
    Out.flush();
    if (!Out) {
        Err << "tavelo-fit: cannot write the results to standard output\n";
        return ExitBadData;
    }
    return worst;
}

} // namespace tavelo
