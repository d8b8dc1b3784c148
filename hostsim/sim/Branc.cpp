/*
 * Starts an axis at level 0, without parent, keeping classType by address.
 */
#include "host/Branc.h"

Branc::Branc(Plant* plant, const std::string& classType, SubLevels* below)
    : DecompAxeLevel(0, nullptr, below), plant_(plant), classType_(&classType) {}

Branc::~Branc() = default;
