// Data table model: markers, exclusion toggle, editing keys, editor guard,
// last used row and clear.
#include "app/datatable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavelo {
namespace {

using Grid = std::vector<std::vector<std::string>>;

// Cell takes the column first, and the grid is indexed row first. The header row and the number
// column are included, so comparing two snapshots covers the whole table.
Grid Snapshot(const DataTable& table) {
    Grid grid(DataTable::RowCount, std::vector<std::string>(DataTable::ColumnCount));
    for (int row = 0; row < DataTable::RowCount; ++row)
        for (int col = 0; col < DataTable::ColumnCount; ++col)
            grid[row][col] = table.Cell(col, row);
    return grid;
}

// "x5" / "y5": built by append, which sidesteps a false -Wrestrict of g++ 12
// on string concatenation.
std::string Tagged(char column, int row) {
    std::string text(1, column);
    text.append(std::to_string(row));
    return text;
}

// Every data cell holds its own text ("x5", "y5"), so any move shows.
DataTable FilledTable() {
    DataTable table;
    // Row 0 is the header, and rows 1 to 127 are every data row in columns 1 (X) and 2 (Y).
    for (int row = 1; row <= 127; ++row) {
        table.SetCell(1, row, Tagged('x', row));
        table.SetCell(2, row, Tagged('y', row));
    }
    return table;
}

TEST(DataTable, StartsWithHeaderAndRowNumbers) {
    DataTable table;
    EXPECT_EQ(table.Cell(0, 0), "");
    EXPECT_EQ(table.Cell(1, 0), "X (浓度/剂量)");
    EXPECT_EQ(table.Cell(2, 0), "Y (反应值)");
    for (int row = 1; row <= 127; ++row) {
        EXPECT_EQ(table.Cell(0, row), std::to_string(row));
        EXPECT_EQ(table.Cell(1, row), "");
        EXPECT_EQ(table.Cell(2, row), "");
        EXPECT_FALSE(table.IsRowExcluded(row));
    }
    // The current cell starts at the first data cell.
    EXPECT_EQ(table.CurrentColumn(), 1);
    EXPECT_EQ(table.CurrentRow(), 1);
    EXPECT_EQ(table.Cell(3, 1), "");   // outside the grid
    EXPECT_EQ(table.Cell(0, 128), ""); // outside the grid
}

TEST(DataTable, ClickOnRowNumberMarksRowExcluded) {
    struct Case {
        const char* name;
        int row;
        const char* marker;
    };
    // The number is padded to four characters before the cross: "1" takes three blanks, "12" two
    // and "127" one.
    const Case cases[] = {
        {"row1", 1, "1   ×"},   {"row7", 7, "7   ×"},     {"row12", 12, "12  ×"},
        {"row99", 99, "99  ×"}, {"row127", 127, "127 ×"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataTable table;
        // A click on a data row's number cell returns true and toggles the marker.
        EXPECT_TRUE(table.MouseDown(0, c.row));
        EXPECT_EQ(table.Cell(0, c.row), c.marker);
        EXPECT_TRUE(table.IsRowExcluded(c.row));
        // RowMarkerText builds the same marker without a table.
        EXPECT_EQ(DataTable::RowMarkerText(c.row, true), c.marker);
    }
}

TEST(DataTable, SecondClickRestoresRowNumber) {
    DataTable table;
    table.MouseDown(0, 3);
    EXPECT_EQ(table.Cell(0, 3), "3   ×");
    table.MouseDown(0, 3);
    EXPECT_EQ(table.Cell(0, 3), "3");
    EXPECT_FALSE(table.IsRowExcluded(3));
}

TEST(DataTable, MarkAnywhereInTextExcludesAndToggleRestoresNumber) {
    DataTable table;
    // Exclusion is read from the text: a cross anywhere in the number cell marks the row, even
    // before the number.
    table.SetCell(0, 5, "×5");
    EXPECT_TRUE(table.IsRowExcluded(5));
    // Clearing the mark writes back the bare row number, whatever text was there.
    table.ToggleRowMarker(5);
    EXPECT_EQ(table.Cell(0, 5), "5");
    // A longer text than four characters gets the mark without padding.
    table.SetCell(0, 6, "row 6");
    table.ToggleRowMarker(6);
    EXPECT_EQ(table.Cell(0, 6), "row 6×");
}

TEST(DataTable, ClicksOutsideRowNumbersChangeNothing) {
    struct Case {
        const char* name;
        int col;
        int row;
    };
    // Header cells, data cells, negative coordinates, row 128 and column 3 are not data rows'
    // number cells, so MouseDown returns false and leaves the table unchanged.
    const Case cases[] = {
        {"cornerHeader", 0, 0},   {"xHeader", 1, 0},        {"xCell", 1, 3},       {"yCell", 2, 3},
        {"outsideCells", -1, -1}, {"belowLastRow", 0, 128}, {"rightOfGrid", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataTable table = FilledTable();
        const Grid before = Snapshot(table);
        EXPECT_FALSE(table.MouseDown(c.col, c.row));
        EXPECT_EQ(Snapshot(table), before);
    }
}

TEST(DataTable, EditingKeysMoveOnlyTheCurrentColumn) {
    struct Case {
        const char* name;
        int col;
        int row;
        int key;
        // Expected text of the current column at rows 1, 2, current-1..current+1 and 127,
        // as a function of the row: filled by the check below.
        std::vector<std::pair<int, std::string>> expected;
    };
    // Key 14 inserts an empty cell at the current row of the current column and shifts the cells
    // below down one. Row 127's old text is dropped, so at row 1, y1 moves to row 2 and y126 to
    // 127. Key 25 deletes the current cell, shifts the cells below up, and empties row 127.
    const Case cases[] = {
        {"ctrlNAtRow1InY", 2, 1, 14, {{1, ""}, {2, "y1"}, {3, "y2"}, {127, "y126"}}},
        {"ctrlNAtRow127InY", 2, 127, 14, {{1, "y1"}, {126, "y126"}, {127, ""}}},
        {"ctrlNAtRow60InX", 1, 60, 14, {{59, "x59"}, {60, ""}, {61, "x60"}, {127, "x126"}}},
        {"ctrlYAtRow1InX", 1, 1, 25, {{1, "x2"}, {2, "x3"}, {126, "x127"}, {127, ""}}},
        {"ctrlYAtRow127InX", 1, 127, 25, {{1, "x1"}, {126, "x126"}, {127, ""}}},
        {"ctrlYAtRow60InY", 2, 60, 25, {{59, "y59"}, {60, "y61"}, {126, "y127"}, {127, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataTable table = FilledTable();
        table.MouseDown(0, 10); // an excluded row's marker must stay in place
        const Grid before = Snapshot(table);
        table.SetCurrentCell(c.col, c.row);
        EXPECT_TRUE(table.KeyPress(c.key));
        for (const auto& [row, text] : c.expected)
            EXPECT_EQ(table.Cell(c.col, row), text) << row;
        // Only the current column may change. The other data column and the number column must
        // match the snapshot row for row.
        const int other = c.col == 1 ? 2 : 1;
        for (int row = 0; row < DataTable::RowCount; ++row) {
            EXPECT_EQ(table.Cell(0, row), before[row][0]) << row;
            EXPECT_EQ(table.Cell(other, row), before[row][other]) << row;
        }
        EXPECT_EQ(table.Cell(c.col, 0), before[0][c.col]); // header stays
        // Neither key moves the current cell.
        EXPECT_EQ(table.CurrentRow(), c.row);
        EXPECT_EQ(table.CurrentColumn(), c.col);
    }
}

TEST(DataTable, EnterMovesDownUntilLastRow) {
    DataTable table = FilledTable();
    const Grid before = Snapshot(table);
    table.SetCurrentCell(2, 1);
    // Key 13 moves one row down in the same column, stops at row 127 and changes no text.
    EXPECT_TRUE(table.KeyPress(13));
    EXPECT_EQ(table.CurrentRow(), 2);
    EXPECT_EQ(table.CurrentColumn(), 2);
    table.SetCurrentCell(2, 127);
    EXPECT_TRUE(table.KeyPress(13));
    EXPECT_EQ(table.CurrentRow(), 127);
    EXPECT_EQ(Snapshot(table), before);
}

TEST(DataTable, OtherKeysPassThroughUntouched) {
    DataTable table = FilledTable();
    const Grid before = Snapshot(table);
    table.SetCurrentCell(1, 5);
    // Plain characters, backspace, tab, the control codes 3, 22, 24 and 26, and a character above
    // ASCII are not handled, so KeyPress returns false and changes nothing.
    for (int key : {int{'a'}, int{'1'}, int{'.'}, 8, 9, 3, 22, 24, 26, 0x4E2D}) {
        EXPECT_FALSE(table.KeyPress(key)) << key;
    }
    EXPECT_EQ(Snapshot(table), before);
    EXPECT_EQ(table.CurrentRow(), 5);
}

TEST(DataTable, CurrentCellStaysInDataPart) {
    DataTable table;
    // SetCurrentCell clamps into the data part. Column and row 0 rise to 1, column 5 falls to 2
    // and row 500 falls to 127.
    table.SetCurrentCell(0, 0);
    EXPECT_EQ(table.CurrentColumn(), 1);
    EXPECT_EQ(table.CurrentRow(), 1);
    table.SetCurrentCell(5, 500);
    EXPECT_EQ(table.CurrentColumn(), 2);
    EXPECT_EQ(table.CurrentRow(), 127);
}

TEST(DataTable, EditsWithControlCharactersAreUndone) {
    struct Case {
        const char* name;
        std::string text;
        bool undone;
    };
    // A control character anywhere undoes the edit, including tab, CR, LF, 0x01 and an embedded
    // NUL. Blanks, empty text and Chinese characters are kept.
    const Case cases[] = {
        {"plainNumber", "1.5", false},
        {"chinese", "中文 12", false},
        {"blank", " ", false},
        {"empty", "", false},
        {"tabFromPaste", "1\t2", true},
        {"lineBreak", "3\r\n", true},
        {"leadingControl", std::string("\x01") + "4", true},
        {"nulInside",
         std::string("5\0"
                     "6",
                     3),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataTable table;
        table.SetCell(1, 4, "0.25");
        // GetEditText records the cell's text as the saved text when editing begins.
        EXPECT_EQ(table.GetEditText(1, 4), "0.25");
        EXPECT_EQ(table.SavedCellText(), "0.25");
        EXPECT_EQ(table.SetEditText(1, 4, "0.2"), false); // typing goes through first
        // SetEditText returns true when it undoes an edit. It restores 0.25, the text saved when
        // editing began, not the 0.2 accepted in between.
        EXPECT_EQ(table.SetEditText(1, 4, c.text), c.undone);
        EXPECT_EQ(table.Cell(1, 4), c.undone ? std::string("0.25") : c.text);
    }
}

TEST(DataTable, LastUsedRowIgnoresMarkersAndBlankText) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> x, y;
        std::vector<int> excluded;
        int expected;
    };
    // LastUsedRow is the highest row whose X or Y text is not blank after trimming, and 0 when
    // there is none. Markers in column 0 neither add a row nor remove one.
    const Case cases[] = {
        {"empty", {}, {}, {}, 0},
        {"excludedMarkersOnly", {}, {}, {3, 50}, 0},
        {"blanksAndControls", {{9, "  \t"}}, {{12, "\r\n"}}, {}, 0},
        {"xOnlyRow5", {{5, "1"}}, {}, {}, 5},
        {"yOnlyRow127", {{1, "1"}}, {{127, " 2 "}}, {}, 127},
        {"excludedRowStillCounts", {{1, "1"}, {8, "8"}}, {}, {8}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataTable table;
        for (const auto& [row, text] : c.x)
            table.SetCell(1, row, text);
        for (const auto& [row, text] : c.y)
            table.SetCell(2, row, text);
        for (int row : c.excluded)
            table.ToggleRowMarker(row);
        EXPECT_EQ(table.LastUsedRow(), c.expected);
    }
}

TEST(DataTable, ClearKeepsMarkersAndResetsCurrentCell) {
    DataTable table = FilledTable();
    table.MouseDown(0, 3);
    table.MouseDown(0, 127);
    table.SetCurrentCell(2, 40);
    // ClearData empties both data columns but keeps exclusion markers and headers, and it puts the
    // current cell back at column 1, row 1.
    table.ClearData();
    for (int row = 1; row <= 127; ++row) {
        EXPECT_EQ(table.Cell(1, row), "");
        EXPECT_EQ(table.Cell(2, row), "");
    }
    EXPECT_EQ(table.Cell(0, 3), "3   ×");
    EXPECT_EQ(table.Cell(0, 127), "127 ×");
    EXPECT_EQ(table.Cell(0, 4), "4");
    EXPECT_EQ(table.Cell(1, 0), "X (浓度/剂量)");
    EXPECT_EQ(table.CurrentColumn(), 1);
    EXPECT_EQ(table.CurrentRow(), 1);
    EXPECT_EQ(table.LastUsedRow(), 0);
}

TEST(TrimBlanks, RemovesBlanksAndControlsAtBothEnds) {
    // Blanks and control characters, 0x01 included, are stripped from both ends only. Inner blanks
    // and Chinese characters are kept.
    EXPECT_EQ(TrimBlanks(" \t\r\n 1.5 \x01"), "1.5");
    EXPECT_EQ(TrimBlanks("a b"), "a b");
    EXPECT_EQ(TrimBlanks(" \t "), "");
    EXPECT_EQ(TrimBlanks(" 中 "), "中");
}

} // namespace
} // namespace tavelo
