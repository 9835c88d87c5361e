# make run   installs what is missing, builds the manager and its page only, starts it
# make test  installs what is missing, builds, runs every test
# make build installs what is missing and builds
# make format rewrites the C++ sources in the .clang-format style (make test checks it)
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run format clean

all: build

deps:
	@bash scripts/install-deps.sh

# The page first: the manager embeds web/dist.
configure: deps
	@bash scripts/web.sh build
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@bash tests/integration/setup-openclaw.sh >/dev/null
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

format:
	@bash scripts/format.sh fix

# The window needs the manager alone: no test, fake or benchmark is built.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quenlow-manager
	./$(BUILD_DIR)/quenlow-manager

clean:
	rm -rf $(BUILD_DIR)
