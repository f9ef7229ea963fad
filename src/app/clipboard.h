// Copy and paste of the main window without widgets: the clipboard texts of
// the data table and the conversion lists (tab-separated fields, lines ending in
// CR LF, a format spreadsheets accept), the cutting of pasted text into lines,
// the paste into the data table and the paste of values to convert.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/appstate.h"
#include "app/datatable.h"
#include "app/services.h"
#include "app/view.h"

namespace tavelo {

inline constexpr const char* ClipboardLineEnd = "\r\n";
inline constexpr char ClipboardFieldSeparator = '\t';
// The header line of a copied data table, whatever the axis names.
inline constexpr const char* DataCopyHeader = "x\ty\r\n";

// Cuts pasted text into lines. Only CR LF ends a line: a lone CR or LF stays in
// its line. The text after the last CR LF is a last line when it is not empty,
// so a trailing CR LF adds no line, while two CR LF in a row give an empty line
// between them. Empty text has no lines.
std::vector<std::string> CutClipboardLines(std::string_view text);

// The copy of the data view: DataCopyHeader, then for every row 1..LastUsedRow
// the X text, a tab, the Y text and CR LF. Cell texts are copied as they stand;
// excluded rows are copied like the others (their marker is not), and an empty
// row inside the used range gives a lone tab.
std::string DataTableCopyText(const DataTable& table);

// The copy of a conversion view: the two column captions, then every row's
// input and result, each pair tab-separated and ended by CR LF.
std::string ConversionListCopyText(std::string_view column0Caption, std::string_view column1Caption,
                                   const std::vector<ConversionRow>& rows);

// The paste into the data table at its current row r0 (the current column
// does not matter). With L lines and r0 + L <= 127 the X and Y texts of rows
// r0..127-L first move down by L rows (what passes row 127 is lost); otherwise
// nothing moves. Line i then goes into row r0 + i, both cells emptied first: a
// line without a tab into X alone; otherwise the text before the first tab into
// X and the next field into Y, further fields ignored. Lines below row 127 are
// dropped. Row markers and the current cell stay; nothing is converted.
void PasteIntoTable(DataTable& table, std::string_view text);

// The values of pasted text for a conversion view: each line split at every
// character with code 32 or below, empty values skipped, in order.
std::vector<std::string> PastedConversionValues(std::string_view text);

// What the window shows in the view being copied, gathered when copy is pressed.
struct ShownContents {
    // Views 2 and 3: the captions of ConversionList's columns and its rows in order.
    std::string ListColumn0Caption;
    std::string ListColumn1Caption;
    std::vector<ConversionRow> ListRows;
    // View 4: the whole text of ReportMemo.
    std::string ReportText;
    // View 1: the picture of CurveImage (empty before a curve was drawn).
    Picture CurvePicture;
};

// CopyButtonClick: puts what view `viewMode` shows on the clipboard: the table
// text in view 0, the curve as a picture in view 1 (nothing when no curve was
// drawn), the list text in views 2 and 3, the report text unchanged in view 4.
void CopyCommand(int viewMode, const DataTable& table, const ShownContents& shown,
                 ClipboardService& clipboard);

// What PasteButtonClick changed, so the window knows what to show again.
struct PasteOutcome {
    enum class Target {
        None,           // no text on the clipboard, or a view without paste
        DataTable,      // view 0: the grid's cells changed
        ConversionList, // views 2, 3: Rows are to be appended to ConversionList
    };
    Target Changed = Target::None;
    std::vector<ConversionRow> Rows;
};

// PasteButtonClick: when the clipboard holds text, pastes it into the data table
// (view 0), or in view 2 or 3 appends each of its values to that view's input
// list and converts it with `convert`. Any other view, or a clipboard without
// text (a picture), changes nothing.
PasteOutcome PasteCommand(AppState& state, DataTable& table, ClipboardService& clipboard,
                          const ConversionFn& convert = PlaceholderConvert);

} // namespace tavelo
