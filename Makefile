# Thin front end over CMake: `make run` builds and runs the main job,
# `make test` builds and runs every test. The build lives in build/.

BUILD_DIR ?= build
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
DEBIAN_PACKAGES := cmake g++ make libgtest-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev libssl-dev python3 librsvg2-bin assimp-utils parallel pkgconf pybind11-dev python3-dev python3-numpy python3-matplotlib python3-pandas libjemalloc-dev libnlopt-cxx-dev libcsv-dev

.PHONY: all build run test deps clean

all: build

deps:
	@missing=""; \
	for p in $(DEBIAN_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then apt-get update -q && apt-get install -y -q $$missing; \
	  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then sudo apt-get update -q && sudo apt-get install -y -q $$missing; \
	  else echo "Missing packages. Install them with:"; echo "  sudo apt-get install -y$$missing"; exit 1; fi; \
	fi

$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/pipesim

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
