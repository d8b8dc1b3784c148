/*
 * Works out where each plant stands, in the order of the plants given. standPositions starts from
 * the descriptions' own positions, then reads the stand file row by row: fields splits a row,
 * plantOf finds its plant and coordinate checks its numbers. A row replaces the description's
 * position, and a plant with neither keeps a default entry. The first bad row ends the reading
 * with an exception, so no partial result is returned.
 */
#include "app/run/StandFile.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "hostsim/core/InputFile.h"

namespace {

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) out.push_back(field);
  // getline yields nothing after a last comma. Adding the empty field makes "oak,1," three fields,
  // so it is refused for its empty y and not for its shape.
  if (!line.empty() && line.back() == ',') out.push_back("");
  return out;
}

bool coordinate(const std::string& text, double& value) {
  if (text.empty()) return false;
  std::size_t used = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  // stod stops at the first character it cannot use, so "12cm" is caught by the length, while
  // "inf" and "nan" parse whole and are caught by isfinite.
  return used == text.size() && std::isfinite(value) && std::fabs(value) <= 1e6;
}

// The plant a row names: a name first, an index only when no plant has
// that name.
std::size_t plantOf(const std::vector<PlantDescription>& plants, const std::string& key, const std::string& at) {
  std::size_t found = plants.size();
  for (std::size_t k = 0; k < plants.size(); ++k) {
    if (plants[k].name != key) continue;
    if (found != plants.size()) throw std::runtime_error(at + ": plant '" + key + "' names more than one plant; give its index");
    found = k;
  }
  if (found != plants.size()) return found;
  // At most nine digits, so stoul cannot overflow.
  if (!key.empty() && key.find_first_not_of("0123456789") == std::string::npos && key.size() < 10) {
    const std::size_t index = std::stoul(key);
    if (index >= 1 && index <= plants.size()) return index - 1;
  }
  throw std::runtime_error(at + ": '" + key + "' is neither a plant's name nor its index (1 to " +
                           std::to_string(plants.size()) + ")");
}

}  // namespace

std::vector<StandPosition> standPositions(const std::vector<PlantDescription>& plants, const std::string& standFile) {
  std::vector<StandPosition> positions(plants.size());
  for (std::size_t k = 0; k < plants.size(); ++k) {
    if (plants[k].hasPosition) positions[k] = {true, plants[k].positionX, plants[k].positionY};
  }
  if (standFile.empty()) return positions;
  // Read as every input is (a regular file of bounded size), and as a
  // spreadsheet saves it: a byte-order mark and CRLF line ends are fine.
  std::string text;
  try {
    text = Orvex::readInputFile(standFile);
  } catch (const Orvex::InputFileError& e) {
    throw std::runtime_error(e.what());
  }
  text.erase(0, Orvex::byteOrderMarkSize(text));
  std::istringstream in(text);
  std::string line;
  const auto next = [&] {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  };
  if (!next() || line != "plant,x,y") {
    throw std::runtime_error(standFile + ":1: the header must be plant,x,y");
  }
  // Marks plants placed by a row, not by their description: a row may override a description, but
  // naming one plant by name and again by index is an error.
  std::vector<bool> placed(plants.size());
  for (long number = 2; next(); ++number) {
    // Skipped lines still count, so the numbers in messages match the file.
    if (line.empty()) continue;
    const std::string at = standFile + ":" + std::to_string(number);
    const std::vector<std::string> f = fields(line);
    if (f.size() != 3) throw std::runtime_error(at + ": must be plant,x,y");
    const std::size_t k = plantOf(plants, f[0], at);
    if (placed[k]) throw std::runtime_error(at + ": plant '" + f[0] + "' is placed twice");
    placed[k] = true;
    StandPosition p{true, 0.0, 0.0};
    if (!coordinate(f[1], p.x) || !coordinate(f[2], p.y)) {
      throw std::runtime_error(at + ": x and y must be numbers of cm from -1e6 to 1e6");
    }
    positions[k] = p;
  }
  return positions;
}
