# The two entry points of a fresh machine:
#   make example   installs what is missing, builds, and runs the bundled example recording
#   make test      installs what is missing, builds, and runs every test
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: example test deps build configure format check-format

# What the README runs first: the example on zema-host with the plug-in, then zema-fpdf.
example: configure
	cmake --build $(BUILD) -j $(JOBS) --target zema-host zema zema-fpdf
	$(BUILD)/zema-host run --out $(BUILD)/example-out

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@tools/install-deps

format:
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i

check-format:
	tools/check-format
