/*
 * Starts an axis at level 0, with no parent element.
 */
#include "host/Branc.h"

Branc::Branc(Plant* plant, const AxisClass& axisClass, SubLevels* below)
    : DecompAxeLevel(0, nullptr, below), plant_(plant), class_(&axisClass) {}

Branc::~Branc() = default;
