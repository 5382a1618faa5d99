# `make run` and `make test` install what is missing, build everything, then run the program or every suite.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# CI builds with line tables only (-g1), as the tests already are: a failure's backtrace keeps its
# functions and lines, and the program compiles in about two thirds of the time of full -g.
# It also compiles each target's sources in batches (a unity build): the heavy headers are read and
# their templates made once per batch, which about halves the C++ build. Everyday builds keep one
# file per unit, so a change rebuilds one file.
ifeq ($(CI),true)
CMAKE_FLAGS += -DVELMORA_WERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
CMAKE_FLAGS += -DCMAKE_UNITY_BUILD=ON
endif
# Host names of the program's servers, one setting for the back end and the front-end.
VELMORA_PRIMARY_SERVER ?= velmora.app
VELMORA_CATALOGUE_SERVER ?= catalog.velmora.app
export VELMORA_PRIMARY_SERVER VELMORA_CATALOGUE_SERVER
CMAKE_FLAGS += -DVELMORA_PRIMARY_SERVER=$(VELMORA_PRIMARY_SERVER) -DVELMORA_CATALOGUE_SERVER=$(VELMORA_CATALOGUE_SERVER)

.PHONY: all setup configure build web-build run test test-cpp test-web test-data format format-check modules contract bench fuzz asan tsan install clean

all: build

setup:
	@tools/setup/install-deps.sh

# The build re-runs CMake itself when a CMakeLists changes, so the preset is applied only to a new
# build folder or when the flags differ from the last ones: a no-op `make run` skips configuring.
CONFIGURED_FLAGS = $(BUILD_DIR)/.velmora-configured-flags
configure: setup
	@if [ ! -f $(BUILD_DIR)/build.ninja ] || [ "$$(cat $(CONFIGURED_FLAGS) 2>/dev/null)" != '$(CMAKE_FLAGS)' ]; then \
	  cmake --preset default $(CMAKE_FLAGS) >/dev/null && printf '%s\n' '$(CMAKE_FLAGS)' > $(CONFIGURED_FLAGS); \
	fi

build: web-build configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The front-end is built first: the back end carries web/dist as its file table.
WEB_INPUTS = $(shell find web/src web/public web/scripts web/build -type f 2>/dev/null) $(wildcard web/*.html web/*.json web/vite.config.ts) \
  $(wildcard data/generate/*.mjs data/package-lock.json)
web-build: setup
	@if [ -f web/package.json ]; then $(MAKE) -s --no-print-directory web/dist/index.html; fi

web/dist/index.html: $(WEB_INPUTS)
	@cd web && npm run build --silent >/dev/null

# With no Counter-Strike 2 installation found, a demo on synthetic game files kept in $(BUILD_DIR)/demo.
run: build
	@tools/run/run.sh $(BUILD_DIR)

test: build
	@$(MAKE) --no-print-directory format-check test-cpp test-web test-data

# One C++ style for the tree (.clang-format); the check fails on any file the formatter would change.
FORMAT_FILES = $(shell git ls-files 'src/*.cpp' 'src/*.h' 'tools/*.cpp' 'tools/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
format: setup
	@clang-format -i $(FORMAT_FILES)

format-check: setup
	@clang-format --dry-run -Werror $(FORMAT_FILES)

# The page's typed command contract, written from the command table and the records; checked in, and
# `make test` fails while it is stale.
contract: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target velmora-command-contract
	@$(BUILD_DIR)/tools/command-contract/velmora-command-contract web/src/shared/commands.generated.ts

# The module graph in dependency order, as the configure step checked it.
modules: configure
	@cat $(BUILD_DIR)/modules.txt

test-cpp:
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

# npm test's steps, with the front-end build that `make build` already made reused when it is current.
test-web:
	@if [ -f web/package.json ]; then \
	  (cd web && npm run test:unit --silent) && \
	  $(MAKE) -s --no-print-directory web/dist/index.html && \
	  (cd web && npm run test:pages --silent); \
	fi

test-data:
	cd data && npm test --silent

bench: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target velmora_benches
	@tools/bench/run-all.sh $(BUILD_DIR)

# libFuzzer binaries in build-fuzz (clang, ASan and UBSan). The normal build makes the same targets with a
# replay driver, and `make test` runs every seed of fuzz/corpus through them.
fuzz: setup
	@cmake --preset fuzz >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@tools/fuzz/check-coverage.sh build-fuzz
	@echo "fuzzers are in build-fuzz/fuzz/; run one on a copy of its seed folder (named in fuzz/CMakeLists.txt;" \
	  "libFuzzer saves new inputs there): build-fuzz/fuzz/<name> -max_total_time=600 <copy of fuzz/corpus/<folder>>"
	@echo "the normal build makes the same targets, and make test replays every seed through them (ctest -R fuzz)"

asan: web-build
	@cmake --preset asan >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

tsan: web-build
	@cmake --preset tsan >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD_DIR)

clean:
	rm -rf build build-asan build-tsan build-fuzz
