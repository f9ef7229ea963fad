#include "cli/input.h"

#include "app/collect.h"
#include "app/workingrange.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tavelo {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The first fields of a line split at runs of blanks and tabs, and whether
// there are more: a data line has at most two, so three tell all there is to
// know, without a list allocated per line.
struct LineFields {
    std::string_view Field[3];
    std::size_t Count = 0; // at most 3: 3 means three or more
    bool empty() const { return Count == 0; }
    std::size_t size() const { return Count; }
    std::string_view front() const { return Field[0]; }
    std::string_view operator[](std::size_t i) const { return Field[i]; }
};

LineFields Fields(std::string_view line) {
    LineFields out;
    std::size_t i = 0;
    while (i < line.size() && out.Count < 3) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        if (i > start) out.Field[out.Count++] = line.substr(start, i - start);
    }
    return out;
}

std::string Shorten(std::string_view s) {
    constexpr std::size_t limit = 40;
    if (s.size() <= limit) return std::string(s);
    return std::string(s.substr(0, limit)) + "...";
}

bool ReadAll(std::istream& in, std::string& text, std::string& error, const std::string& what) {
    std::string out;
    std::vector<char> buf(std::size_t{1} << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (out.size() + got > MaxInputBytes) {
            error = what + " is larger than 64 MB; tavelo-fit reads at most 64 MB per input";
            return false;
        }
        out.append(buf.data(), got);
    }
    if (in.bad()) {
        error = "cannot read " + what;
        return false;
    }
    text = std::move(out);
    return true;
}

} // namespace

bool ReadInputFile(const std::string& Path, std::string& Text, std::string& Error) {
    // POSIX reads, so that a read error (a directory, EIO) is told from the end of the file.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Error = "cannot read " + Path + ": " + std::strerror(errno);
        return false;
    }
    std::string out;
    // On the stack and not cleared: the plates of a batch are small files, read
    // by the thousand, and only what read() fills is used.
    char buf[std::size_t{1} << 16];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            Error = "cannot read " + Path + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0) break;
        if (out.size() + static_cast<std::size_t>(got) > MaxInputBytes) {
            Error = Path + " is larger than 64 MB; tavelo-fit reads at most 64 MB per input";
            ok = false;
            break;
        }
        out.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (ok) Text = std::move(out);
    return ok;
}

bool ReadInputStream(std::istream& In, std::string& Text, std::string& Error) {
    return ReadAll(In, Text, Error, StdinName);
}

bool CollectFitText(std::string_view Text, const CliFitRequest& Request, CliData& Data,
                    std::string& Error, bool* UsageError) {
    Data = CliData{};
    if (UsageError != nullptr) *UsageError = false;
    if (Text.starts_with("\xEF\xBB\xBF")) Text.remove_prefix(3);
    const CollectOptions options = CliCollectOptions(Request);
    const double background = BackgroundValue(options.SubtractBackground, options.BackgroundText,
                                              options.DecimalSeparator);

    // First pass: the data lines (row numbers from 1), so that the arrays are
    // allocated once and an oversized input is refused before anything is read.
    struct DataLine {
        int LineNo;
        std::string_view X, Y;
    };
    std::vector<DataLine> lines;
    lines.reserve(std::min<std::size_t>(
        static_cast<std::size_t>(std::count(Text.begin(), Text.end(), '\n')) + 1,
        static_cast<std::size_t>(MaxDataLines) + 1));
    int lineNo = 0;
    bool firstLine = true;
    std::size_t pos = 0;
    while (pos < Text.size()) {
        const std::size_t nl = std::min(Text.find('\n', pos), Text.size());
        const std::string_view line = Text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        const auto fields = Fields(line);
        if (fields.empty() || fields.front().front() == '#') continue;
        const bool isFirst = firstLine;
        firstLine = false;
        if (isFirst && fields.size() == 2 && (fields[0] == "x" || fields[0] == "X") &&
            (fields[1] == "y" || fields[1] == "Y"))
            continue;
        if (static_cast<int>(lines.size()) >= MaxDataLines) {
            Error = "more than " + std::to_string(MaxDataLines) +
                    " data lines; tavelo-fit reads at most " + std::to_string(MaxDataLines);
            return false;
        }
        if (fields.size() > 2) {
            std::string shown(line);
            while (!shown.empty() && IsBlank(shown.back()))
                shown.pop_back();
            Error = "line " + std::to_string(lineNo) + ": expected two numbers X<TAB>Y, got \"" +
                    Shorten(shown) + "\"";
            return false;
        }
        lines.push_back({lineNo, fields[0], fields.size() > 1 ? fields[1] : std::string_view{}});
    }
    const int n = static_cast<int>(lines.size());
    if (n < 2) {
        Error = TooFewPairsText;
        return false;
    }
    // A row to leave out that the input does not have is a mistake in the call,
    // not a row quietly ignored (the rows are ascending: the last is the largest).
    if (!Request.Exclude.empty() && Request.Exclude.back() > n) {
        Error = "--exclude: row " + std::to_string(Request.Exclude.back()) +
                " does not exist; the input has " + std::to_string(n) + " data rows";
        if (UsageError != nullptr) *UsageError = true;
        return false;
    }
    CliData d;
    AllocVector(d.X, n);
    AllocVector(d.Y, n);
    std::size_t nextExcluded = 0;
    for (int row = 1; row <= n; ++row) {
        while (nextExcluded < Request.Exclude.size() && Request.Exclude[nextExcluded] < row)
            ++nextExcluded;
        if (nextExcluded < Request.Exclude.size() && Request.Exclude[nextExcluded] == row) continue;
        const DataLine& l = lines[static_cast<std::size_t>(row - 1)];
        const int k = ++d.N;
        const std::string message = CollectRow(l.X, l.Y, row, options, background, d.X[k], d.Y[k]);
        if (!message.empty()) {
            Error = "line " + std::to_string(l.LineNo) + ": " + message;
            return false;
        }
    }
    if (d.N < 2) {
        Error = TooFewPairsText;
        return false;
    }
    Data = std::move(d);
    return true;
}

bool LoadSamples(CliFitRequest& Request, std::string& Error) {
    if (Request.SamplesFile.empty()) return true;
    std::string text;
    if (!ReadInputFile(Request.SamplesFile, text, Error)) return false;
    if (!ParseSampleText(text, Request.Samples, Error)) {
        Error = Request.SamplesFile + ": " + Error;
        return false;
    }
    return true;
}

} // namespace tavelo
