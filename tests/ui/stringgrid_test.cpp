// The data grid: marker clicks, editing keys, the control-character guard and
// the editor that stores every change at once.
#include "ui/mainform_fixture.h"

#include <QHeaderView>

#include <string>

namespace tavelo {
namespace {

class StringGridTest : public MainFormTest {};

TEST_F(StringGridTest, ClickOnARowNumberTogglesItsMarker) {
    ClickCell(0, 3);
    EXPECT_EQ(Table().Cell(0, 3), "3   ×");
    EXPECT_TRUE(Table().IsRowExcluded(3));
    EXPECT_EQ(Grid().model()->index(2, 0).data().toString(), Utf8("3   ×"));
    ClickCell(0, 3, Qt::RightButton); // any button
    EXPECT_EQ(Table().Cell(0, 3), "3");
    ClickCell(0, 127);
    EXPECT_EQ(Table().Cell(0, 127), "127 ×");
    // The marker column never becomes the current cell.
    EXPECT_EQ(Grid().currentIndex().column(), 1);
}

TEST_F(StringGridTest, TypingGoesOnIntoTheCurrentCellAfterAMarkerClick) {
    QLineEdit* editor = OpenEditor(2, 3);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("0.4"));
    QTest::keyClick(editor, Qt::Key_Return);
    ClickCell(0, 2);
    EXPECT_EQ(Table().Cell(0, 2), "2   ×");
    ASSERT_TRUE(WaitFor([&] { return Grid().Editor() != nullptr; }));
    QTest::keyClicks(KeyTarget(), QStringLiteral("7"));
    EXPECT_EQ(Table().Cell(2, 4), "7");
}

TEST_F(StringGridTest, ClicksElsewhereChangeNoMarker) {
    ClickCell(1, 4);
    ClickCell(2, 5);
    const QHeaderView* header = Grid().horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionPosition(0) + 5, header->height() / 2));
    for (int row = 1; row <= 127; ++row)
        EXPECT_FALSE(Table().IsRowExcluded(row)) << row;
    EXPECT_EQ(Table().CurrentColumn(), 2);
    EXPECT_EQ(Table().CurrentRow(), 5);
    // The header click leaves the editor open on the current cell.
    EXPECT_TRUE(WaitFor([&] { return Grid().Editor() != nullptr; }));
}

TEST_F(StringGridTest, DraggingSelectsARangeAndAClickEditsOneCell) {
    auto dragOverRange = [this] {
        QWidget* viewport = Grid().viewport();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, Grid().CellRect(1, 1).center());
        QTest::mouseMove(viewport, Grid().CellRect(2, 2).center());
        QTest::mouseMove(viewport, Grid().CellRect(2, 4).center());
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier,
                            Grid().CellRect(2, 4).center());
    };
    dragOverRange();
    EXPECT_EQ(Grid().selectionModel()->selectedIndexes().size(), 8);
    EXPECT_EQ(Grid().Editor(), nullptr);
    const int row = Table().CurrentRow();
    const int col = Table().CurrentColumn();

    // Typing into the range opens the editor on the current cell.
    QTest::keyClicks(&Grid(), QStringLiteral("4"));
    ASSERT_NE(Grid().Editor(), nullptr);
    EXPECT_EQ(Table().Cell(col, row), "4");

    // Without an editor the grid itself takes the editing keys.
    dragOverRange();
    ASSERT_EQ(Grid().Editor(), nullptr);
    QTest::keyClick(&Grid(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(Table().Cell(col, row), "");
    EXPECT_EQ(Table().Cell(col, row + 1), "4");

    ClickCell(1, 6);
    EXPECT_EQ(Grid().selectionModel()->selectedIndexes().size(), 1);
    ASSERT_NE(Grid().Editor(), nullptr);
    EXPECT_EQ(Table().CurrentRow(), 6);
}

TEST_F(StringGridTest, TypedTextIsStoredAtOnceAndEnterMovesDown) {
    QLineEdit* editor = OpenEditor(1, 1);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("1.5"));
    EXPECT_EQ(Table().Cell(1, 1), "1.5"); // before the editor closes
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(Table().CurrentRow(), 2);
    EXPECT_EQ(Table().CurrentColumn(), 1);
    ASSERT_NE(Grid().Editor(), nullptr);
    TypeText(KeyTarget(), Utf8("中"));
    QTest::keyClicks(KeyTarget(), QStringLiteral("2"));
    QTest::keyClick(KeyTarget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Table().Cell(1, 2), "中2");
    EXPECT_EQ(Table().CurrentRow(), 3);
    EXPECT_EQ(Grid().model()->index(0, 1).data().toString(), Utf8("1.5"));

    // Enter at row 127 stays there.
    OpenEditor(2, 127);
    QTest::keyClick(KeyTarget(), Qt::Key_Return);
    EXPECT_EQ(Table().CurrentRow(), 127);
}

// Enter with Ctrl or Alt is no editing key: the editor stays open on its cell
// and typing goes on after the text instead of replacing it.
TEST_F(StringGridTest, EnterWithCtrlOrAltKeepsTheEditorAndItsText) {
    QLineEdit* editor = OpenEditor(1, 2);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("1"));
    for (Qt::KeyboardModifier modifier : {Qt::ControlModifier, Qt::AltModifier}) {
        QTest::keyClick(KeyTarget(), Qt::Key_Return, modifier);
        QTest::qWait(20);
        QTest::keyClicks(KeyTarget(), QStringLiteral("2"));
    }
    EXPECT_EQ(Table().Cell(1, 2), "122");
    EXPECT_EQ(Table().CurrentRow(), 2);
    EXPECT_EQ(Grid().Editor(), editor);
}

TEST_F(StringGridTest, TabMovesToTheNextDataCell) {
    OpenEditor(1, 4);
    QTest::keyClick(KeyTarget(), Qt::Key_Tab);
    EXPECT_EQ(Table().CurrentColumn(), 2);
    EXPECT_EQ(Table().CurrentRow(), 4);
    QTest::keyClick(KeyTarget(), Qt::Key_Tab);
    EXPECT_EQ(Table().CurrentColumn(), 1); // the marker column is skipped
    EXPECT_EQ(Table().CurrentRow(), 5);
    // The header click leaves the editor open on the current cell.
    EXPECT_TRUE(WaitFor([&] { return Grid().Editor() != nullptr; }));
    EXPECT_EQ(QApplication::focusWidget(), Grid().Editor());
}

TEST_F(StringGridTest, CtrlNAndCtrlYMoveTheCurrentColumnOnly) {
    for (int row = 1; row <= 127; ++row) {
        Table().SetCell(1, row, std::string("x").append(std::to_string(row)));
        Table().SetCell(2, row, std::string("y").append(std::to_string(row)));
    }
    Grid().RefreshCells();
    OpenEditor(2, 1);
    ASSERT_EQ(Grid().Editor()->text(), Utf8("y1"));
    QTest::keyClick(KeyTarget(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(Table().Cell(2, 1), "");
    EXPECT_EQ(Table().Cell(2, 2), "y1");
    EXPECT_EQ(Table().Cell(2, 127), "y126"); // y127 is lost
    EXPECT_EQ(Table().Cell(1, 1), "x1");
    EXPECT_EQ(Table().Cell(1, 127), "x127");
    EXPECT_EQ(Table().Cell(0, 1), "1");
    ASSERT_NE(Grid().Editor(), nullptr);
    EXPECT_EQ(Grid().Editor()->text(), QString()); // the editor shows the emptied cell
    EXPECT_EQ(Grid().model()->index(1, 2).data().toString(), Utf8("y1"));
    EXPECT_EQ(Table().CurrentRow(), 1);

    QTest::keyClick(KeyTarget(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Table().Cell(2, 1), "y1");
    EXPECT_EQ(Table().Cell(2, 126), "y126");
    EXPECT_EQ(Table().Cell(2, 127), "");
    EXPECT_EQ(Grid().Editor()->text(), Utf8("y1"));

    // At row 127 both keys only empty the cell.
    OpenEditor(1, 127);
    QTest::keyClick(KeyTarget(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(Table().Cell(1, 127), "");
    EXPECT_EQ(Table().Cell(1, 126), "x126");
    Table().SetCell(1, 127, "z");
    Grid().RefreshCells();
    QTest::keyClick(KeyTarget(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Table().Cell(1, 127), "");
    EXPECT_EQ(Table().Cell(1, 126), "x126");
}

TEST_F(StringGridTest, ControlCharacterInTheEditorPutsBackTheLoadedText) {
    Table().SetCell(1, 6, "0.25");
    Grid().RefreshCells();
    QLineEdit* editor = OpenEditor(1, 6);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(Table().SavedCellText(), "0.25");

    editor->insert(QStringLiteral("1\t2")); // as a paste of spreadsheet text would
    EXPECT_EQ(Table().Cell(1, 6), "0.25");
    EXPECT_EQ(editor->text(), Utf8("0.25"));

    editor->setText(QStringLiteral("3\r\n4"));
    EXPECT_EQ(Table().Cell(1, 6), "0.25");
    EXPECT_EQ(editor->text(), Utf8("0.25"));

    // Ordinary edits stand and the editor keeps working afterwards.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("7"));
    EXPECT_EQ(Table().Cell(1, 6), "7");
    EXPECT_EQ(editor->text(), Utf8("7"));
}

} // namespace
} // namespace tavelo
