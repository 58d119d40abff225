# The two set-up commands: `make demo` runs the door on the bundled demo BBS,
# `make test` builds everything and runs every test.

BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
DEMO_BBS := $(BUILD)/demo-bbs

.PHONY: all deps configure build demo test unit-test e2e-test bench format format-check clean

all: build

deps:
	@tools/install-deps.sh

configure:
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD)

demo: deps build
	@tools/run-demo.sh $(BUILD)

test: deps build unit-test e2e-test

unit-test:
	@cd $(BUILD) && ctest --output-on-failure -j$$(nproc)

e2e-test:
	@python3 tests/e2e/run_e2e.py --build $(BUILD)

bench: deps build
	@python3 bench/lister_bench.py --build $(BUILD)
	@python3 bench/line_throughput_bench.py --build $(BUILD)
	@$(BUILD)/serial_character_bench
	@python3 bench/line_pace_bench.py --build $(BUILD)
	@python3 bench/chat_echo_bench.py --build $(BUILD)

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	@clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	@rm -rf $(BUILD)
