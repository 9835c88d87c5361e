# make run   installs what is missing, builds the manager and its page only, starts it
# make test  installs what is missing, builds, runs every test
# make check installs what is missing, builds the unit tests and runs them with the
#            page's Vitest suite and the format and lint checks: no integration,
#            window or end-to-end test
# make build installs what is missing and builds
# make format rewrites the C++ sources in the .clang-format style (make test checks it)
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# More CMake options for the configure step (.ci/run: line tables only).
CMAKE_ARGS ?=

.PHONY: all deps configure build test check run format clean

all: build

deps:
	@bash scripts/install-deps.sh

# The page first: the manager embeds web/dist.
configure: deps
	@bash scripts/web.sh build
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Slots of `cores` for five cores in eight, two at least: the tests that keep a
# core busy take one each (tests/CMakeLists.txt), and the other jobs take light
# tests. Each of those tests keeps one or two processes busy (the release's Node
# beside the test, its gateway, a browser), and Node's runs cost the more CPU
# the more of them share the machine. On 8 cores (before the young generation
# below was held) the tests of a built tree took 1,107 s and 6,501 CPU-seconds
# with 4 slots, 1,036 s and 7,002 with 5, and 1,019 to 1,057 s and 7,905 to
# 8,189 with 8.
RESOURCES = $(abspath $(BUILD_DIR))/ctest-resources.json
# Node's young generation held to 8 MB a half for the tests' Node runs (the
# release's commands and gateways, the page's suites), after any options of the
# caller's own: the default lets it grow to 64 MB, and on this kind of virtual
# machine the memory it touches costs more than the collections it saves
# (bench/node_young_generation.sh: eight `config validate` runs at once on 8
# cores took 3.9 CPU-seconds each instead of 4.8, and a fifth less time).
TEST_NODE_OPTIONS = NODE_OPTIONS="$${NODE_OPTIONS:+$$NODE_OPTIONS }--max-semi-space-size=8"

test: build
	@bash tests/integration/setup-openclaw.sh >/dev/null
	@slots=$$(( $$(nproc) * 5 / 8 )); [ "$$slots" -ge 2 ] || slots=2; \
	  printf '{"version":{"major":1,"minor":0},"local":[{"cores":[{"id":"0","slots":%s}]}]}\n' \
	  "$$slots" > $(RESOURCES)
	$(TEST_NODE_OPTIONS) ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) \
	  --resource-spec-file $(RESOURCES)

# The quick run: the unit tests (label unit), the C++ format check (lint) and
# the web suites but their end-to-end files (Vitest, web_lint).
check: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quenlow_tests
	$(TEST_NODE_OPTIONS) ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) \
	  -L '^(unit|lint|web)$$' \
	  -E '^web_e2e\.'

format:
	@bash scripts/format.sh fix

# The window needs the manager alone: no test, fake or benchmark is built.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quenlow-manager
	./$(BUILD_DIR)/quenlow-manager

clean:
	rm -rf $(BUILD_DIR)
