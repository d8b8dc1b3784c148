/*
 * Constructs a plant from a builder pointer and a name it takes over.
 */
#include "host/Plant.h"

#include <utility>

Plant::Plant(PlantBuilder* builder, std::string name) : plantBuilder(builder), plantName(std::move(name)) {}

Plant::~Plant() = default;
