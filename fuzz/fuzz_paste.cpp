// Paste and line cutting: random clipboard text cut into lines
// (CutClipboardLines), pasted into the data table at a random row
// (PasteIntoTable) and collected as the fit button does, and split into
// conversion values (PastedConversionValues). Checks that the lines put back
// together give the text, that the row markers and the grid's size survive
// the paste, that values hold no blank or control character, and that
// nothing leaves an IEEE fault flag set.
#include "app/clipboard.h"
#include "app/collect.h"
#include "app/recording_services.h"
#include "check.h"

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavelo;
    if (size < 2) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::vector<std::string> lines = CutClipboardLines(text);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Check(lines[i].find("\r\n") == std::string::npos);
        if (i > 0) joined += "\r\n";
        joined += lines[i];
    }
    if (text.empty()) {
        Check(lines.empty());
    } else {
        if (text.ends_with("\r\n")) joined += "\r\n";
        Check(joined == text);
    }

    DataTable table;
    for (int row = 1; row <= DataTable::LastDataRow; row += 7)
        table.ToggleRowMarker(row);
    std::vector<std::string> markers;
    for (int row = 0; row < DataTable::RowCount; ++row)
        markers.push_back(table.Cell(DataTable::MarkerColumn, row));
    table.SetCurrentCell(1 + data[1] % 2, 1 + data[0] % DataTable::LastDataRow);
    PasteIntoTable(table, text);
    for (int row = 0; row < DataTable::RowCount; ++row)
        Check(table.Cell(DataTable::MarkerColumn, row) == markers[static_cast<std::size_t>(row)]);
    Check(table.Cell(DataTable::XColumn, 0) == DataTable::XHeaderText);

    CollectOptions options;
    options.XTransform = data[1] % 6;
    options.YTransform = (data[1] / 6) % 6;
    RecordingMessageService messages;
    TVector x, y;
    int n = 0;
    std::feclearexcept(FE_ALL_EXCEPT);
    const bool ok = CollectData(table, options, messages, x, y, n);
    Check(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) == 0);
    Check(ok == messages.Messages.empty());
    Check(!ok || (n >= 2 && n <= DataTable::LastDataRow));

    for (const std::string& value : PastedConversionValues(text)) {
        Check(!value.empty());
        for (char ch : value)
            Check(static_cast<unsigned char>(ch) > 32);
    }
    return 0;
}
