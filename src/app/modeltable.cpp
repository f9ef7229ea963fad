#include "app/modeltable.h"

#include <stdexcept>

namespace tavelo {

const ModelRow& ModelRowOfItem(int item) {
    if (item < 0 || item >= ModelCount) throw std::out_of_range("model list item out of range");
    return ModelTable[static_cast<std::size_t>(item)];
}

const OwnFit* OwnFitOfCode(int code) {
    for (const ModelRow& row : ModelTable)
        if (row.Code == code) return row.Own;
    return nullptr;
}

int ModelItemOfName(std::string_view cliName) {
    for (int i = 0; i < ModelCount; ++i)
        if (cliName == ModelTable[static_cast<std::size_t>(i)].CliName) return i;
    return -1;
}

} // namespace tavelo
