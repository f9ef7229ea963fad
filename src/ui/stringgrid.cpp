// The data table widget over the DataTable.
#include "ui/stringgrid.h"
#include "ui/qtext.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QTimer>

namespace tavelo {

namespace {

QString CellText(const DataTable& table, int col, int row) {
    return FromUtf8(table.Cell(col, row));
}

constexpr int ViewRowCount = DataTable::LastDataRow - DataTable::FirstDataRow + 1;

} // namespace

int GridKeyCode(const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    if ((event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
        (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0)
        return DataTable::KeyEnter;
    // Ctrl+N and Ctrl+Y (with or without Shift) type the control characters 14 and 25.
    if ((mods & Qt::ControlModifier) && !(mods & (Qt::AltModifier | Qt::MetaModifier))) {
        if (event.key() == Qt::Key_N) return DataTable::KeyInsertCell;
        if (event.key() == Qt::Key_Y) return DataTable::KeyDeleteCell;
    }
    return 0;
}

// ---- DataTableModel ----

DataTableModel::DataTableModel(DataTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

int DataTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ViewRowCount;
}

int DataTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : DataTable::ColumnCount;
}

QVariant DataTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const bool fixed = index.column() == DataTable::MarkerColumn;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return CellText(table_, index.column(), TableRow(index));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // Fixed cells look like the header.
        if (fixed) return QApplication::palette().button();
        return {};
    case Qt::ForegroundRole:
        // The fixed column cannot be selected or edited, but its text is drawn
        // in the normal colour, not greyed out.
        if (fixed) return QApplication::palette().buttonText();
        return {};
    default:
        return {};
    }
}

QVariant DataTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return CellText(table_, section, 0);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags DataTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.column() == DataTable::MarkerColumn) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void DataTableModel::CellsChanged() {
    emit dataChanged(index(0, 0), index(ViewRowCount - 1, DataTable::ColumnCount - 1));
    emit headerDataChanged(Qt::Horizontal, 0, DataTable::ColumnCount - 1);
}

// ---- GridHeader ----

GridHeader::GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Fixed);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMinimumSectionSize(1);
    // A click on the header row leaves the focus (and the open editor) in the grid.
    setFocusPolicy(Qt::NoFocus);
}

QSize GridHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(DataTable::DefaultRowHeight);
    return size;
}

// ---- GridDelegate ----

GridDelegate::GridDelegate(TStringGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                    const QModelIndex& index) const {
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("DataGridEditor"));
    editor->setFrame(false);
    const QPersistentModelIndex cell(index);
    TStringGrid* grid = &grid_;
    connect(editor, &QLineEdit::textChanged, editor,
            [grid, editor, cell] { grid->EditorTextChanged(editor, cell); });
    grid_.editor_ = editor;
    grid_.editorIndex_ = cell;
    return editor;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    if (lineEdit == nullptr || !grid_.handlers_.GetEditText) return;
    const QString text = QString::fromStdString(
        grid_.handlers_.GetEditText(index.column(), DataTableModel::TableRow(index)));
    if (lineEdit->text() != text) {
        grid_.loadingEditor_ = true;
        lineEdit->setText(text);
        grid_.loadingEditor_ = false;
    }
}

void GridDelegate::setModelData(QWidget* /*editor*/, QAbstractItemModel* /*model*/,
                                const QModelIndex& /*index*/) const {
    // Every change of the editor's text is stored as it happens
    // (TStringGrid::EditorTextChanged), so closing the editor has nothing left
    // to store.
}

bool GridDelegate::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int code = GridKeyCode(*keyEvent);
        if (code != 0 && grid_.handlers_.KeyPress && grid_.handlers_.KeyPress(code)) return true;
        // Edits are stored as they are typed, so Escape has nothing to revert;
        // it must not close the editor or the window either.
        if (keyEvent->key() == Qt::Key_Escape) return true;
        // Enter with Ctrl, Alt or Meta is no editing key: it must not close the
        // editor either (a new one would select its text for replacing).
        if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter) return true;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

// ---- TStringGrid ----

TStringGrid::TStringGrid(DataTable& table, QWidget* parent)
    : QTableView(parent), table_(table), model_(table, this), delegate_(*this) {
    setHorizontalHeader(new GridHeader(this));
    setModel(&model_);
    setItemDelegate(&delegate_);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(DataTable::DefaultRowHeight);
    for (int col = 0; col < DataTable::ColumnCount; ++col)
        setColumnWidth(col, DataTable::ColumnWidths[static_cast<std::size_t>(col)]);
    setShowGrid(true);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setCurrentIndex(model_.index(table_.CurrentRow() - 1, table_.CurrentColumn()));
}

void TStringGrid::RefreshCells() {
    model_.CellsChanged();
    ReloadEditor();
    viewport()->update();
}

void TStringGrid::ShowCurrentCell() {
    const QModelIndex cell = model_.index(table_.CurrentRow() - 1, table_.CurrentColumn());
    if (cell != currentIndex())
        selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
    ShowEditor();
}

void TStringGrid::ShowEditor() {
    const QModelIndex cell = currentIndex();
    if (!cell.isValid() || !isVisible()) return;
    if (editor_ && editorIndex_ == QPersistentModelIndex(cell)) {
        // The grid got the focus while its editor stayed open (for example when
        // the window is activated again): typing belongs in the editor.
        if (hasFocus()) editor_->setFocus();
        return;
    }
    edit(cell);
}

QLineEdit* TStringGrid::Editor() const {
    return editor_.data();
}

bool TStringGrid::MouseToCell(const QPoint& viewportPos, int& col, int& row) const {
    const QModelIndex cell = indexAt(viewportPos);
    if (!cell.isValid()) {
        col = -1;
        row = -1;
        return false;
    }
    col = cell.column();
    row = DataTableModel::TableRow(cell);
    return true;
}

QRect TStringGrid::CellRect(int col, int row) const {
    return visualRect(model_.index(row - 1, col));
}

void TStringGrid::ReloadEditor() {
    if (editor_ && editorIndex_.isValid()) delegate_.setEditorData(editor_, editorIndex_);
}

bool TStringGrid::PressCell(const QPoint& viewportPos) {
    int col = -1;
    int row = -1;
    MouseToCell(viewportPos, col, row);
    if (handlers_.MouseDown) handlers_.MouseDown(col, row);
    // The marker column is fixed: a press there never moves the current cell.
    return col == DataTable::MarkerColumn;
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
    if (PressCell(event->position().toPoint())) {
        event->accept();
        return;
    }
    // The editor opens when the button is released, so that dragging selects
    // a range of cells instead of text inside the editor.
    mouseSelecting_ = true;
    setEditTriggers(QAbstractItemView::EditTriggers(QAbstractItemView::AllEditTriggers) &
                    ~QAbstractItemView::EditTriggers(QAbstractItemView::CurrentChanged));
    QTableView::mousePressEvent(event);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (!mouseSelecting_) return;
    mouseSelecting_ = false;
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    // A range stays selected without an editor; typing opens one on the current cell.
    if (selectionModel()->selectedIndexes().size() <= 1) ShowEditor();
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a mouse press too.
    if (PressCell(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    const int code = GridKeyCode(*event);
    if (code != 0 && handlers_.KeyPress && handlers_.KeyPress(code)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TStringGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    // The cell editor is always shown while the grid has the focus. A press on
    // a cell opens it when the button is released; after a press elsewhere (the
    // header row, a scroll bar, the marker column) it reopens once the press is
    // handled.
    if (event->reason() != Qt::MouseFocusReason) {
        ShowEditor();
        return;
    }
    QTimer::singleShot(0, this, [this] {
        if (!mouseSelecting_ && hasFocus()) ShowEditor();
    });
}

void TStringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (current.isValid() && current.column() != DataTable::MarkerColumn)
        table_.SetCurrentCell(current.column(), DataTableModel::TableRow(current));
    QTableView::currentChanged(current, previous);
}

void TStringGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (editor == editor_) {
        editor_.clear();
        editorIndex_ = QPersistentModelIndex();
    }
    QTableView::closeEditor(editor, hint);
}

void TStringGrid::EditorTextChanged(QLineEdit* editor, const QModelIndex& index) {
    if (loadingEditor_ || !index.isValid() || !handlers_.SetEditText) return;
    handlers_.SetEditText(index.column(), DataTableModel::TableRow(index), ToUtf8(editor->text()));
}

} // namespace tavelo
