#include "ui/controltable.h"

#include <stdexcept>
#include <string>

namespace tavelo {

const ControlPlace& ControlPlaceOf(std::string_view name) {
    for (const ControlPlace& place : ControlTable)
        if (name == place.Name) return place;
    throw std::out_of_range("no control named " + std::string(name));
}

} // namespace tavelo
