#pragma once

#include <string>
#include <vector>

#include "app/outputs/Outputs.h"

// The plants' places: each description's "position", then the rows of a
// stand file over them. A stand file is CSV with the header "plant,x,y":
// a plant by its name or its index (1, 2, ... in the order given), and its
// stem's base in cm. Throws std::runtime_error naming the file and line.
std::vector<StandPosition> standPositions(const std::vector<PlantDescription>& plants, const std::string& standFile);
