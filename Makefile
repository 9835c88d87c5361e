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

# The slots of the CTest resource `cores` (nproc * 5 / 8, two at least) and the
# Node options of the tests' runs: README.md, "Test slots and Node options".
RESOURCES = $(abspath $(BUILD_DIR))/ctest-resources.json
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
