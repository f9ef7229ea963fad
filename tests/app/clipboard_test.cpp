// Copy and paste: line cutting, the copy texts per view, the paste into the
// data table and into the conversion lists, through the recording clipboard.
#include "app/clipboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/recording_services.h"

namespace tavelo {
namespace {

using Lines = std::vector<std::string>;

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
    for (int row = 1; row <= 127; ++row) {
        table.SetCell(1, row, Tagged('x', row));
        table.SetCell(2, row, Tagged('y', row));
    }
    return table;
}

// The X and Y texts of rows first..last, for comparing whole ranges.
Lines Column(const DataTable& table, int col, int first, int last) {
    Lines texts;
    for (int row = first; row <= last; ++row)
        texts.push_back(table.Cell(col, row));
    return texts;
}

Lines TaggedRange(char column, int first, int last) {
    Lines texts;
    for (int row = first; row <= last; ++row)
        texts.push_back(Tagged(column, row));
    return texts;
}

// A conversion that shows which input it was given, so the order is visible.
ConversionRow EchoConvert(const AppState& state, const std::string& input) {
    std::string result = Tagged('v', state.ViewMode);
    result.append(":").append(input);
    return {input, result};
}

TEST(CutClipboardLines, OnlyCrLfEndsALine) {
    struct Case {
        const char* name;
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"empty text has no lines", "", {}},
        {"one line without a line end", "1\t2", {"1\t2"}},
        {"trailing CR LF adds no line", "1\t2\r\n", {"1\t2"}},
        {"two lines", "1\t2\r\n3\t4", {"1\t2", "3\t4"}},
        {"two lines, both ended", "1\t2\r\n3\t4\r\n", {"1\t2", "3\t4"}},
        {"lone CR LF is one empty line", "\r\n", {""}},
        {"two CR LF in a row give an empty line", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"leading CR LF gives an empty first line", "\r\na", {"", "a"}},
        {"lone LF and CR stay in the line", "a\nb\rc", {"a\nb\rc"}},
        {"CR before CR LF stays", "a\r\r\nb", {"a\r", "b"}},
        {"LF CR is no line end", "a\n\rb", {"a\n\rb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CutClipboardLines(c.text), c.lines);
    }
}

TEST(DataTableCopyText, HeaderThenRowsUpToLastUsedRow) {
    DataTable empty;
    EXPECT_EQ(DataTableCopyText(empty), "x\ty\r\n");

    // Rows 1 and 3 filled, row 2 empty: three data lines, the second a lone tab.
    DataTable gap;
    gap.SetCell(1, 1, "1");
    gap.SetCell(2, 1, "0.1");
    gap.SetCell(1, 3, "3");
    gap.SetCell(2, 3, "0.3");
    EXPECT_EQ(DataTableCopyText(gap), "x\ty\r\n1\t0.1\r\n\t\r\n3\t0.3\r\n");

    // Texts as they stand (blanks, a comma, Chinese), excluded rows included
    // without their marker, blank-only rows below the last used row left out.
    DataTable raw;
    raw.SetCell(1, 1, " 1,5 ");
    raw.SetCell(2, 1, "零");
    raw.ToggleRowMarker(1);
    raw.SetCell(2, 2, "2");
    raw.SetCell(1, 4, "   ");
    EXPECT_EQ(DataTableCopyText(raw), "x\ty\r\n 1,5 \t零\r\n\t2\r\n");
}

TEST(ConversionListCopyText, CaptionsThenRows) {
    EXPECT_EQ(ConversionListCopyText("Y值", "X值", {}), "Y值\tX值\r\n");
    EXPECT_EQ(ConversionListCopyText("X值", "Y值", {{"1.5", "0.25"}, {"abc", "------"}}),
              "X值\tY值\r\n1.5\t0.25\r\nabc\t------\r\n");
}

TEST(PasteIntoTable, TwoLinesAtRow5MoveTheRestDown) {
    DataTable table = FilledTable();
    table.ToggleRowMarker(6);
    table.SetCurrentCell(2, 5);
    PasteIntoTable(table, "1\t0.1\r\n2\t0.2\r\n");

    EXPECT_EQ(Column(table, 1, 1, 4), TaggedRange('x', 1, 4));
    EXPECT_EQ(Column(table, 2, 1, 4), TaggedRange('y', 1, 4));
    EXPECT_EQ(Column(table, 1, 5, 6), (Lines{"1", "2"}));
    EXPECT_EQ(Column(table, 2, 5, 6), (Lines{"0.1", "0.2"}));
    // Former rows 5..125 now at 7..127; former 126 and 127 are lost.
    EXPECT_EQ(Column(table, 1, 7, 127), TaggedRange('x', 5, 125));
    EXPECT_EQ(Column(table, 2, 7, 127), TaggedRange('y', 5, 125));
    // The markers belong to the row positions; the current cell stays.
    EXPECT_EQ(table.Cell(0, 6), "6   ×");
    EXPECT_EQ(table.Cell(0, 7), "7");
    EXPECT_EQ(table.CurrentRow(), 5);
    EXPECT_EQ(table.CurrentColumn(), 2);
}

TEST(PasteIntoTable, LinesPastRow127AreDroppedAndNothingMoves) {
    struct Case {
        const char* name;
        int row;
        int lines;
        bool moves;
    };
    // r0 + L <= 127 moves the rows; one more line and nothing moves.
    const Case cases[] = {
        {"three lines at row 126", 126, 3, false},
        {"eight lines at row 120 reach 127 exactly", 120, 8, false},
        {"seven lines at row 120 leave one row to move", 120, 7, true},
        {"one line at row 127", 127, 1, false},
        {"200 lines at row 1", 1, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataTable table = FilledTable();
        table.SetCurrentCell(1, c.row);
        std::string text;
        for (int i = 0; i < c.lines; ++i)
            text.append(Tagged('p', i)).append("\t").append(Tagged('q', i)).append("\r\n");
        PasteIntoTable(table, text);

        EXPECT_EQ(Column(table, 1, 1, c.row - 1), TaggedRange('x', 1, c.row - 1));
        const int written = std::min(c.lines, 128 - c.row);
        for (int i = 0; i < written; ++i) {
            EXPECT_EQ(table.Cell(1, c.row + i), Tagged('p', i));
            EXPECT_EQ(table.Cell(2, c.row + i), Tagged('q', i));
        }
        if (c.moves) {
            EXPECT_EQ(table.Cell(1, 127), Tagged('x', c.row));
            EXPECT_EQ(table.Cell(2, 127), Tagged('y', c.row));
        }
    }
}

TEST(PasteIntoTable, FieldsOfOneLine) {
    struct Case {
        const char* name;
        const char* text;
        const char* x;
        const char* y;
    };
    const Case cases[] = {
        {"three fields keep two", "1\t2\t3", "1", "2"},
        {"no tab fills X and empties Y", "1 2", "1 2", ""},
        {"empty line empties both", "\r\n", "", ""},
        {"tab only", "\t", "", ""},
        {"empty X", "\t2", "", "2"},
        {"trailing tab", "1\t", "1", ""},
        {"texts as they stand", " a \t 零,5 \tc", " a ", " 零,5 "},
        {"lone LF stays in the cell", "1\n2\t3", "1\n2", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataTable table;
        table.SetCell(1, 3, "old x");
        table.SetCell(2, 3, "old y");
        table.SetCurrentCell(1, 3);
        PasteIntoTable(table, c.text);
        EXPECT_EQ(table.Cell(1, 3), c.x);
        EXPECT_EQ(table.Cell(2, 3), c.y);
        // The single line made room by moving row 3 down.
        EXPECT_EQ(table.Cell(1, 4), "old x");
        EXPECT_EQ(table.Cell(2, 4), "old y");
    }
}

TEST(PasteIntoTable, EmptyTextChangesNothing) {
    DataTable table = FilledTable();
    table.SetCurrentCell(1, 10);
    PasteIntoTable(table, "");
    EXPECT_EQ(Column(table, 1, 1, 127), TaggedRange('x', 1, 127));
    EXPECT_EQ(Column(table, 2, 1, 127), TaggedRange('y', 1, 127));
}

TEST(ClipboardRoundTrip, CopiedValuesPastedIntoEmptyTableCopyIdentically) {
    DataTable source;
    const char* rows[][2] = {{"0", "0.05"}, {"1.5E-3", " 0.2"}, {"", ""},
                             {"10", ""},    {"", "0.9"},        {"100", "1.8"}};
    for (int i = 0; i < 6; ++i) {
        source.SetCell(1, i + 1, rows[i][0]);
        source.SetCell(2, i + 1, rows[i][1]);
    }
    source.ToggleRowMarker(2);
    source.ToggleRowMarker(3);
    const std::string first = DataTableCopyText(source);
    ASSERT_EQ(first, "x\ty\r\n0\t0.05\r\n1.5E-3\t 0.2\r\n\t\r\n10\t\r\n\t0.9\r\n100\t1.8\r\n");

    // A spreadsheet selection of the values is the copy without its header line.
    const std::string values = first.substr(std::string(DataCopyHeader).size());
    DataTable target;
    PasteIntoTable(target, values);
    EXPECT_EQ(DataTableCopyText(target), first);

    // The whole copy pasted back: its header line is not data and is left out.
    DataTable whole;
    PasteIntoTable(whole, first);
    EXPECT_EQ(DataTableCopyText(whole), first);
    // A header of other text is data as pasted.
    DataTable other;
    PasteIntoTable(other, "X\tY\r\n1\t2\r\n");
    EXPECT_EQ(other.Cell(1, 1), "X");
    EXPECT_EQ(other.Cell(1, 2), "1");
}

TEST(CopyCommand, PutsWhatEachViewShows) {
    DataTable table;
    table.SetCell(1, 1, "1");
    table.SetCell(2, 1, "2");
    ShownContents shown;
    shown.ListColumn0Caption = "Y值";
    shown.ListColumn1Caption = "X值";
    shown.ListRows = {{"0.5", "12.25"}, {"9", "------"}};
    shown.ReportText = "Report\r\n  r2 = 0.99\r\nno line end";
    shown.CurvePicture = Picture{2, 1, {0xFF000000u, 0xFFFFFFFFu}};

    struct Case {
        const char* name;
        int view;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"data", ViewDataEntry, "x\ty\r\n1\t2\r\n"},
        {"Y to X", ViewYToX, "Y值\tX值\r\n0.5\t12.25\r\n9\t------\r\n"},
        {"X to Y", ViewXToY, "Y值\tX值\r\n0.5\t12.25\r\n9\t------\r\n"},
        {"report", ViewReport, "Report\r\n  r2 = 0.99\r\nno line end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingClipboardService clipboard;
        clipboard.Image = Picture{1, 1, {0}};
        CopyCommand(c.view, table, shown, clipboard);
        EXPECT_EQ(clipboard.Text, c.text);
        EXPECT_FALSE(clipboard.Image.has_value());
    }

    RecordingClipboardService clipboard;
    clipboard.Text = "old";
    CopyCommand(ViewCurve, table, shown, clipboard);
    ASSERT_TRUE(clipboard.Image.has_value());
    EXPECT_EQ(clipboard.Image->Width, 2);
    EXPECT_EQ(clipboard.Image->Pixels, shown.CurvePicture.Pixels);
    EXPECT_FALSE(clipboard.Text.has_value());

    // No curve drawn yet: the clipboard keeps what it had.
    RecordingClipboardService untouched;
    untouched.Text = "old";
    CopyCommand(ViewCurve, table, ShownContents{}, untouched);
    EXPECT_EQ(untouched.Text, "old");
    EXPECT_EQ(untouched.PutPictureCount, 0);
}

TEST(PasteCommand, ValuesOfAConversionViewAreStoredAndConvertedInOrder) {
    AppState state;
    state.ViewMode = ViewYToX;
    state.YToXInputs = {"0.1"};
    state.XToYInputs = {"5"};
    DataTable table;
    RecordingClipboardService clipboard;
    clipboard.Text = "0.25 0.5\t1.25";
    PasteOutcome outcome = PasteCommand(state, table, clipboard, EchoConvert);
    EXPECT_EQ(outcome.Changed, PasteOutcome::Target::ConversionList);
    ASSERT_EQ(outcome.Rows.size(), 3u);
    EXPECT_EQ(outcome.Rows[0].Input, "0.25");
    EXPECT_EQ(outcome.Rows[0].Result, "v2:0.25");
    EXPECT_EQ(outcome.Rows[1].Input, "0.5");
    EXPECT_EQ(outcome.Rows[2].Input, "1.25");
    EXPECT_EQ(state.YToXInputs, (Lines{"0.1", "0.25", "0.5", "1.25"}));
    EXPECT_EQ(state.XToYInputs, (Lines{"5"}));

    // Several lines, runs of blanks and tabs, an empty line: no empty values.
    state.ViewMode = ViewXToY;
    clipboard.Text = "  7 \t\t 8\r\n\r\n9\r\n";
    outcome = PasteCommand(state, table, clipboard, EchoConvert);
    ASSERT_EQ(outcome.Rows.size(), 3u);
    EXPECT_EQ(outcome.Rows[2].Result, "v3:9");
    EXPECT_EQ(state.XToYInputs, (Lines{"5", "7", "8", "9"}));
    EXPECT_EQ(state.YToXInputs.size(), 4u);
}

TEST(PasteCommand, NothingWithoutTextOrOutsideThePasteViews) {
    const Picture picture{1, 1, {0xFF0000FFu}};
    struct Case {
        const char* name;
        int view;
        bool text;
    };
    const Case cases[] = {
        {"picture only, data view", ViewDataEntry, false},
        {"picture only, Y to X", ViewYToX, false},
        {"picture only, X to Y", ViewXToY, false},
        {"text in the curve view", ViewCurve, true},
        {"text in the report view", ViewReport, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState state;
        state.ViewMode = c.view;
        DataTable table = FilledTable();
        RecordingClipboardService clipboard;
        if (c.text)
            clipboard.Text = "1\t2\r\n";
        else
            clipboard.Image = picture;
        const PasteOutcome outcome = PasteCommand(state, table, clipboard, EchoConvert);
        EXPECT_EQ(outcome.Changed, PasteOutcome::Target::None);
        EXPECT_TRUE(outcome.Rows.empty());
        EXPECT_TRUE(state.YToXInputs.empty());
        EXPECT_TRUE(state.XToYInputs.empty());
        EXPECT_EQ(Column(table, 1, 1, 127), TaggedRange('x', 1, 127));
        EXPECT_EQ(Column(table, 2, 1, 127), TaggedRange('y', 1, 127));
        EXPECT_EQ(clipboard.PutTextCount + clipboard.PutPictureCount, 0);
    }
}

TEST(PasteCommand, DataViewPastesAtTheCurrentRow) {
    AppState state;
    DataTable table;
    table.SetCurrentCell(2, 4);
    RecordingClipboardService clipboard;
    clipboard.Text = "1\t2\r\n3\t4";
    const PasteOutcome outcome = PasteCommand(state, table, clipboard);
    EXPECT_EQ(outcome.Changed, PasteOutcome::Target::DataTable);
    EXPECT_EQ(Column(table, 1, 3, 6), (Lines{"", "1", "3", ""}));
    EXPECT_EQ(Column(table, 2, 3, 6), (Lines{"", "2", "4", ""}));
    EXPECT_EQ(clipboard.Text, "1\t2\r\n3\t4"); // paste leaves the clipboard alone
}

} // namespace
} // namespace tavelo
