// The data table widget: a QTableView over the widget-free DataTable. Column 0
// holds the row markers as fixed cells, the horizontal header shows row 0, and
// data row r is view row r - 1. The widget keeps no text of its own: it reads
// every cell from the DataTable and hands every event (mouse press, editing
// key, editor load and store) to the handlers its owner installs, which change
// the DataTable and then ask the widget to show the result.
#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <string>

#include "app/datatable.h"

class QLineEdit;

namespace tavelo {

// The grid's events, in the table's (column, row) coordinates (row 0 header).
struct GridHandlers {
    // A mouse button went down on cell (col, row); (-1, -1) outside the cells.
    std::function<void(int col, int row)> MouseDown;
    // An editing character (DataTable::KeyEnter, KeyInsertCell, KeyDeleteCell);
    // returns true when the key is swallowed.
    std::function<bool(int key)> KeyPress;
    // The cell editor loads cell (col, row); returns the text to show.
    std::function<std::string(int col, int row)> GetEditText;
    // The editor's text changed and is to be stored into (col, row).
    std::function<void(int col, int row, const std::string& text)> SetEditText;
};

// The editing character of a key event: 13 for Enter, 14 for Ctrl+N, 25 for
// Ctrl+Y; 0 for any other key.
int GridKeyCode(const class QKeyEvent& event);

class DataTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataTableModel(DataTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Announces that cells of the table changed behind the model's back.
    void CellsChanged();

    static int TableRow(const QModelIndex& index) { return index.row() + 1; }

private:
    DataTable& table_;
};

// Row 0 of the table: the horizontal header, as high as a data row.
class GridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit GridHeader(QWidget* parent);
    QSize sizeHint() const override;
};

// Creates one-line editors that store every change at once and pass the
// editing keys to the grid's handlers before the editor sees them.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    GridDelegate(class TStringGrid& grid);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    TStringGrid& grid_;
};

class TStringGrid : public QTableView {
    Q_OBJECT
public:
    TStringGrid(DataTable& table, QWidget* parent = nullptr);

    void SetHandlers(GridHandlers handlers) { handlers_ = std::move(handlers); }
    const GridHandlers& Handlers() const { return handlers_; }
    DataTable& Table() { return table_; }

    // Shows the table's cells again after the DataTable changed, reloading an
    // open editor from its cell.
    void RefreshCells();
    // Makes the table's current cell the grid's current cell (the editor
    // follows it).
    void ShowCurrentCell();
    // Opens the editor on the current cell unless one is open.
    void ShowEditor();
    // The open cell editor, or null.
    QLineEdit* Editor() const;
    // Cell (col, row) under a point of the viewport; false outside the cells.
    bool MouseToCell(const QPoint& viewportPos, int& col, int& row) const;
    // Rectangle of data cell (col, row) in viewport coordinates.
    QRect CellRect(int col, int row) const;

    // Reloads the open editor from its cell (the delegate's load step).
    void ReloadEditor();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class GridDelegate;
    // Returns true when the press hit a fixed cell and must not reach the view.
    bool PressCell(const QPoint& viewportPos);
    void EditorTextChanged(QLineEdit* editor, const QModelIndex& index);

    DataTable& table_;
    DataTableModel model_;
    GridDelegate delegate_;
    GridHandlers handlers_;
    QPointer<QLineEdit> editor_;
    QPersistentModelIndex editorIndex_;
    bool loadingEditor_ = false;
    bool mouseSelecting_ = false;
};

} // namespace tavelo
