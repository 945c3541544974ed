# The two entry points of a fresh machine:
#   make example   installs what is missing, builds, and runs the bundled example recording
#   make test      installs what is missing, builds, and runs every test
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: example test deps build format

example: build
	$(BUILD)/zema-host run --out $(BUILD)/example-out

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@tools/install-deps

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
