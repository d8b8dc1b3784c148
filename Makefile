# Thin front end over CMake: `make run` builds the program and grows the
# built-in plant, `make test` builds and runs every test, `make install` puts
# pipesim on PATH (PREFIX, default ~/.local). The build lives in build/.

BUILD_DIR ?= build
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= $(HOME)/.local
FIRST_LOOK := $(BUILD_DIR)/first-look
DEBIAN_PACKAGES := cmake g++ make libgtest-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev libssl-dev python3 librsvg2-bin assimp-utils parallel pkgconf pybind11-dev python3-dev python3-numpy python3-matplotlib python3-pandas libjemalloc-dev libnlopt-cxx-dev libcsv-dev libtinygltf-dev nodejs chromium

.PHONY: all build run test install deps clean

all: build

deps:
	@missing=""; \
	for p in $(DEBIAN_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	command -v npm >/dev/null || missing="$$missing npm"; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then apt-get update -q && apt-get install -y -q $$missing; \
	  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then sudo apt-get update -q && sudo apt-get install -y -q $$missing; \
	  else echo "Missing packages. Install them with:"; echo "  sudo apt-get install -y$$missing"; exit 1; fi; \
	fi

$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The program and its plug-in only: the tests and benchmarks wait for `make test`.
run: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target pipesim
	@rm -rf $(FIRST_LOOK)
	@echo "make run: growing the built-in young conifer (data/young-conifer.json) 30 steps with data/pipemodel.par; the plug-in's lines follow, the outputs go into $(FIRST_LOOK)/"
	@$(BUILD_DIR)/bin/pipesim --quiet --out $(FIRST_LOOK)
	@echo "make run: wrote $$(cd $(FIRST_LOOK) && ls | tr '\n' ' ')in $(FIRST_LOOK)/"

# Into PREFIX: pipesim in bin/, the plug-in, libraries, data, SDK and the
# Python module. When PREFIX is the user's own (~/.local), a .pth file puts
# the module on the path of the Python it is built for.
install: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target installable
	cmake --install $(BUILD_DIR) --prefix $(abspath $(PREFIX))
	@cached() { sed -n "s/^$$1:[A-Z]*=//p" $(BUILD_DIR)/CMakeCache.txt; }; \
	python=$$(cached PIPEMODEL_PYTHON); libdir=$$(cached CMAKE_INSTALL_LIBDIR); \
	packages="$(abspath $(PREFIX))/$${libdir:-lib}/python3/dist-packages"; \
	if [ -f "$$packages/pipemodel/__init__.py" ] && [ "$$($$python -m site --user-base 2>/dev/null)" = "$(abspath $(PREFIX))" ]; then \
	  site=$$($$python -m site --user-site) && mkdir -p "$$site" && echo "$$packages" > "$$site/pipemodel.pth" && \
	  echo "make install: Python finds pipemodel through $$site/pipemodel.pth"; \
	fi
	@case ":$$PATH:" in *":$(abspath $(PREFIX))/bin:"*) ;; \
	  *) echo "make install: $(abspath $(PREFIX))/bin is not on PATH; add it: export PATH=\"$(abspath $(PREFIX))/bin:\$$PATH\"";; esac

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
