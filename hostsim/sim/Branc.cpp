#include "host/Branc.h"

#include <utility>

Branc::Branc(Plant* plant, std::string classType, SubLevels* below)
    : DecompAxeLevel(0, nullptr, below), plant_(plant), classType_(std::move(classType)) {}

Branc::~Branc() = default;
