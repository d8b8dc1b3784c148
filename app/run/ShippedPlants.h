#pragma once

#include <string>
#include <vector>

// The species shipped in data/ named by a bare --plant: "open-grown-oak"
// for data/open-grown-oak.json, beside the installed program
// (share/pipemodel) or in the source tree.

// The description file `given` names: itself when it has a folder or an
// extension or names a file in the working folder (such a file wins), else
// the shipped species of that name. Throws BadInput listing the shipped
// names when there is none.
std::string plantFile(const std::string& given);

// The shipped species' names, sorted.
std::vector<std::string> shippedPlantNames();
