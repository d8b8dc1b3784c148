#include "host/Branc.h"

#include <utility>

Branc::Branc(Plant* plant, std::string classType)
    : DecompAxeLevel(0, nullptr, &below_), plant_(plant), classType_(std::move(classType)) {}

Branc::~Branc() = default;
