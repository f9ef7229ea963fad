// Data table model: cells, row markers, editing keys and the editor guard.
#include "app/datatable.h"

#include <algorithm>
#include <utility>

namespace tavelo {

namespace {

const std::string EmptyText;

bool InGrid(int col, int row) {
    return col >= 0 && col < DataTable::ColumnCount && row >= 0 && row < DataTable::RowCount;
}

bool IsDataRow(int row) {
    return row >= DataTable::FirstDataRow && row <= DataTable::LastDataRow;
}

// Number of UTF-8 code points: every byte that is not a continuation byte.
std::size_t CharacterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool ContainsControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 32; });
}

} // namespace

std::string_view TrimBlanks(std::string_view text) {
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

DataTable::DataTable() {
    cells_[0][XColumn] = XHeaderText;
    cells_[0][YColumn] = YHeaderText;
    for (int row = FirstDataRow; row <= LastDataRow; ++row)
        cells_[row][MarkerColumn] = RowMarkerText(row, false);
}

const std::string& DataTable::Cell(int col, int row) const {
    return InGrid(col, row) ? cells_[row][col] : EmptyText;
}

void DataTable::SetCell(int col, int row, std::string text) {
    if (InGrid(col, row)) cells_[row][col] = std::move(text);
}

void DataTable::SetCurrentCell(int col, int row) {
    currentColumn_ = std::clamp(col, XColumn, YColumn);
    currentRow_ = std::clamp(row, FirstDataRow, LastDataRow);
}

bool DataTable::IsRowExcluded(int row) const {
    return IsDataRow(row) && cells_[row][MarkerColumn].find(ExcludedMark) != std::string::npos;
}

std::string DataTable::RowMarkerText(int row, bool excluded) {
    std::string text = std::to_string(row);
    if (excluded) {
        if (text.size() < 4) text.append(4 - text.size(), ' ');
        text += ExcludedMark;
    }
    return text;
}

bool DataTable::MouseDown(int col, int row) {
    if (col != MarkerColumn || !IsDataRow(row)) return false;
    ToggleRowMarker(row);
    return true;
}

void DataTable::ToggleRowMarker(int row) {
    if (!IsDataRow(row)) return;
    std::string& text = cells_[row][MarkerColumn];
    if (text.find(ExcludedMark) == std::string::npos) {
        std::size_t length = CharacterCount(text);
        if (length < 4) text.append(4 - length, ' ');
        text += ExcludedMark;
    } else {
        text = std::to_string(row);
    }
}

bool DataTable::KeyPress(int key) {
    const int col = currentColumn_;
    switch (key) {
    case KeyEnter:
        if (currentRow_ < LastDataRow) ++currentRow_;
        return true;
    case KeyInsertCell:
        for (int row = LastDataRow; row > currentRow_; --row)
            cells_[row][col] = std::move(cells_[row - 1][col]);
        cells_[currentRow_][col].clear();
        return true;
    case KeyDeleteCell:
        for (int row = currentRow_; row < LastDataRow; ++row)
            cells_[row][col] = std::move(cells_[row + 1][col]);
        cells_[LastDataRow][col].clear();
        return true;
    default:
        return false;
    }
}

const std::string& DataTable::GetEditText(int col, int row) {
    savedCellText_ = Cell(col, row);
    return Cell(col, row);
}

bool DataTable::SetEditText(int col, int row, std::string_view text) {
    if (ContainsControlCharacter(text)) {
        SetCell(col, row, savedCellText_);
        return true;
    }
    SetCell(col, row, std::string(text));
    return false;
}

int DataTable::LastUsedRow() const {
    for (int row = LastDataRow; row >= FirstDataRow; --row) {
        if (!TrimBlanks(cells_[row][XColumn]).empty() || !TrimBlanks(cells_[row][YColumn]).empty())
            return row;
    }
    return 0;
}

void DataTable::ClearData() {
    for (int row = FirstDataRow; row <= LastDataRow; ++row) {
        cells_[row][XColumn].clear();
        cells_[row][YColumn].clear();
    }
    SetCurrentCell(XColumn, FirstDataRow);
}

} // namespace tavelo
