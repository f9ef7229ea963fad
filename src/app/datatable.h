// The data table's contents without any widget: a fixed grid of 3 columns x 128
// rows of free UTF-8 text (column 0 row markers, column 1 X, column 2 Y; row 0
// the header), its current cell, the row-exclusion marker, the editing keys and
// the guard against control characters typed or pasted into one cell. The Qt
// grid mirrors this model: each grid event becomes one call here, and the
// widget then shows the cells the call changed.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tavelo {

class DataTable {
public:
    static constexpr int ColumnCount = 3;
    static constexpr int RowCount = 128; // row 0 header, data rows 1..127
    static constexpr int FirstDataRow = 1;
    static constexpr int LastDataRow = 127;
    static constexpr int MarkerColumn = 0;
    static constexpr int XColumn = 1;
    static constexpr int YColumn = 2;
    static constexpr std::array<int, ColumnCount> ColumnWidths = {60, 100, 100};
    static constexpr int DefaultRowHeight = 18;

    static constexpr const char* XHeaderText = "X (浓度/剂量)";
    static constexpr const char* YHeaderText = "Y (反应值)";
    // U+00D7, the character that marks an excluded row anywhere in its column-0 text.
    static constexpr const char* ExcludedMark = "×";

    // Key codes of GridKeyPress.
    static constexpr int KeyEnter = 13;
    static constexpr int KeyInsertCell = 14; // Ctrl+N
    static constexpr int KeyDeleteCell = 25; // Ctrl+Y

    // Header texts set, every row marker "1".."127", X/Y cells empty, current
    // cell (column 1, row 1).
    DataTable();

    // Text of cell (col, row); empty for a cell outside the grid.
    const std::string& Cell(int col, int row) const;
    // Sets the text of cell (col, row); a cell outside the grid is ignored.
    void SetCell(int col, int row, std::string text);

    int CurrentColumn() const { return currentColumn_; }
    int CurrentRow() const { return currentRow_; }
    // Moves the current cell; it is kept in the data part of the grid
    // (column 1..2, row 1..127), so values outside are clamped.
    void SetCurrentCell(int col, int row);

    // True when the column-0 text of data row `row` contains the exclusion mark.
    bool IsRowExcluded(int row) const;
    // The marker text of data row `row`: "7" when included; the row number
    // padded with blanks to 4 characters, then "×", when excluded ("7   ×",
    // "12  ×", "127 ×").
    static std::string RowMarkerText(int row, bool excluded);

    // A mouse press on cell (col, row) (GridMouseDown; col/row -1 for a
    // point outside the cells): toggles the row's marker only for column 0 and
    // rows 1..127. Returns true when a marker changed.
    bool MouseDown(int col, int row);
    // Toggles the exclusion marker of data row `row` (1..127; other rows are
    // ignored): a text without "×" is padded with blanks to at least 4
    // characters and gets "×" appended; a text with "×" becomes the row number.
    void ToggleRowMarker(int row);

    // A typed character (GridKeyPress). Acts on the current column only:
    // Enter moves to the next row (not beyond 127); Ctrl+N shifts the cells from
    // the current row down by one (row 127's text is lost) and empties the
    // current cell; Ctrl+Y shifts the cells below the current row up by one and
    // empties row 127. Returns true when the key is swallowed (these three);
    // false lets every other character through to the editor.
    bool KeyPress(int key);

    // The cell editor loaded the text of (col, row) (GridGetEditText):
    // remembers it as SavedCellText and returns it unchanged.
    const std::string& GetEditText(int col, int row);
    // The editor stored `text` into (col, row) (GridSetEditText): the
    // cell gets `text`, unless it holds a character below code 32 (a tab or line
    // break pasted into one cell), in which case the cell gets SavedCellText
    // back. Returns true when the edit was undone (the widget must show
    // Cell(col, row) again).
    bool SetEditText(int col, int row, std::string_view text);
    const std::string& SavedCellText() const { return savedCellText_; }

    // Highest data row whose X or Y text, trimmed of blanks and control
    // characters, is not empty; 0 when there is none. Column 0 is not read.
    int LastUsedRow() const;

    // The clear command of the data view: X and Y of rows 1..127 emptied,
    // markers kept, current cell (column 1, row 1).
    void ClearData();

private:
    std::array<std::array<std::string, ColumnCount>, RowCount> cells_;
    int currentColumn_ = XColumn;
    int currentRow_ = FirstDataRow;
    std::string savedCellText_;
};

// Text with blanks and control characters (codes 0..32) removed at both ends.
std::string_view TrimBlanks(std::string_view text);

} // namespace tavelo
