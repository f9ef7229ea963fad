// Clipboard texts of the data and conversion views, line cutting and paste.
#include "app/clipboard.h"

#include "app/convert.h"

namespace tavelo {

std::vector<std::string> CutClipboardLines(std::string_view text) {
    const std::string_view lineEnd = ClipboardLineEnd;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find(lineEnd); end != std::string_view::npos;
         end = text.find(lineEnd, start)) {
        lines.emplace_back(text.substr(start, end - start));
        start = end + lineEnd.size();
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::string DataTableCopyText(const DataTable& table) {
    std::string text = DataCopyHeader;
    const int lastRow = table.LastUsedRow();
    for (int row = DataTable::FirstDataRow; row <= lastRow; ++row) {
        text += table.Cell(DataTable::XColumn, row);
        text += ClipboardFieldSeparator;
        text += table.Cell(DataTable::YColumn, row);
        text += ClipboardLineEnd;
    }
    return text;
}

std::string ConversionListCopyText(std::string_view column0Caption, std::string_view column1Caption,
                                   const std::vector<ConversionRow>& rows) {
    std::string text;
    auto appendLine = [&text](std::string_view first, std::string_view second) {
        text += first;
        text += ClipboardFieldSeparator;
        text += second;
        text += ClipboardLineEnd;
    };
    appendLine(column0Caption, column1Caption);
    for (const ConversionRow& row : rows)
        appendLine(row.Input, row.Result);
    return text;
}

void PasteIntoTable(DataTable& table, std::string_view text) {
    constexpr int X = DataTable::XColumn;
    constexpr int Y = DataTable::YColumn;
    constexpr int lastRow = DataTable::LastDataRow;
    std::vector<std::string> lines = CutClipboardLines(text);
    // The table's own copy starts with its column header "x<TAB>y"; pasted back,
    // that line would become text in a data row and stop the next fit, so it
    // is left out and the copy comes back as it was copied.
    const std::string_view header = std::string_view(DataCopyHeader).substr(0, 3);
    if (!lines.empty() && lines.front() == header) lines.erase(lines.begin());
    const int firstRow = table.CurrentRow();
    // r0 + L <= 127: the rows from r0 on move down by L to make room.
    if (lines.size() <= static_cast<std::size_t>(lastRow - firstRow)) {
        const int shift = static_cast<int>(lines.size());
        for (int row = lastRow; row >= firstRow + shift; --row) {
            table.SetCell(X, row, table.Cell(X, row - shift));
            table.SetCell(Y, row, table.Cell(Y, row - shift));
        }
    }
    // Lines that would fall below row 127 are dropped.
    const int rowsLeft = lastRow - firstRow + 1;
    const int written = lines.size() < static_cast<std::size_t>(rowsLeft)
                            ? static_cast<int>(lines.size())
                            : rowsLeft;
    for (int i = 0; i < written; ++i) {
        const int row = firstRow + i;
        const std::string_view line = lines[static_cast<std::size_t>(i)];
        const std::size_t tab = line.find(ClipboardFieldSeparator);
        if (tab == std::string_view::npos) {
            table.SetCell(X, row, std::string(line));
            table.SetCell(Y, row, std::string());
            continue;
        }
        const std::string_view rest = line.substr(tab + 1);
        table.SetCell(X, row, std::string(line.substr(0, tab)));
        table.SetCell(Y, row, std::string(rest.substr(0, rest.find(ClipboardFieldSeparator))));
    }
}

std::vector<std::string> PastedConversionValues(std::string_view text) {
    std::vector<std::string> values;
    for (const std::string& line : CutClipboardLines(text)) {
        for (std::string& value : SplitConversionInput(line))
            values.push_back(std::move(value));
    }
    return values;
}

void CopyCommand(int viewMode, const DataTable& table, const ShownContents& shown,
                 ClipboardService& clipboard) {
    switch (viewMode) {
    case ViewDataEntry:
        clipboard.PutText(DataTableCopyText(table));
        return;
    case ViewCurve:
        if (shown.CurvePicture.Width > 0 && shown.CurvePicture.Height > 0)
            clipboard.PutPicture(shown.CurvePicture);
        return;
    case ViewYToX:
    case ViewXToY:
        clipboard.PutText(ConversionListCopyText(shown.ListColumn0Caption, shown.ListColumn1Caption,
                                                 shown.ListRows));
        return;
    case ViewReport:
        clipboard.PutText(shown.ReportText);
        return;
    default:
        return;
    }
}

PasteOutcome PasteCommand(AppState& state, DataTable& table, ClipboardService& clipboard,
                          const ConversionFn& convert) {
    PasteOutcome outcome;
    if (!clipboard.HasText()) return outcome;
    if (state.ViewMode == ViewDataEntry) {
        PasteIntoTable(table, clipboard.GetText());
        outcome.Changed = PasteOutcome::Target::DataTable;
        return outcome;
    }
    std::vector<std::string>* inputs = ConversionInputs(state, state.ViewMode);
    if (inputs == nullptr) return outcome;
    outcome.Changed = PasteOutcome::Target::ConversionList;
    for (std::string& value : PastedConversionValues(clipboard.GetText())) {
        inputs->push_back(value);
        outcome.Rows.push_back(convert ? convert(state, value) : PlaceholderConvert(state, value));
    }
    return outcome;
}

} // namespace tavelo
