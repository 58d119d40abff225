# The two set-up commands: `make demo` runs the door on the bundled demo BBS,
# `make test` builds everything and runs every test. `make demo-sysop` is the demo with a
# pause prompt before every node line, where the sysop's keys can be tried.

BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

# A build directory configured for the first time by the door's own targets holds only the
# doors (the lister and the news door, with the kit they are built on), talverin-who,
# talverin-attach and the demo tool;
# one already configured keeps what it has.
fresh_door_build = $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DBUILD_TESTING=OFF)
configure = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(1) $(CMAKE_FLAGS) >/dev/null
door_targets = --target talverin talverin-news talverin-who talverin-attach talverin-oneliners make_demo_bbs

.PHONY: all deps configure build door demo demo-sysop test-build test unit-test e2e-test bench install deb format format-check clean

all: build

# Every group of packages: building, testing, packaging, formatting, fuzzing.
deps:
	@tools/install-deps.sh

configure:
	@$(call configure,)

build: configure
	@cmake --build $(BUILD) -- --quiet

# The doors and the demo tool, with nothing beyond what the doors link. Ninja shows what the
# compiler says (warnings, errors), not a line for each step.
door:
	@tools/install-deps.sh door
	@$(call configure,$(fresh_door_build))
	@cmake --build $(BUILD) $(door_targets) -- --quiet

demo: door
	@tools/run-demo.sh $(BUILD)

demo-sysop: door
	@tools/run-demo.sh $(BUILD) --sysop

# The tests build with the benchmark programs too, so that they keep compiling.
test-build:
	@tools/install-deps.sh test
	@$(call configure,-DBUILD_TESTING=ON -DTALVERIN_BENCHMARKS=ON)
	@cmake --build $(BUILD) -- --quiet

# Unit and end-to-end tests through ctest; the whole output goes to $(BUILD)/test.log.
test: test-build
	@tools/run-tests.py $(BUILD)

unit-test: test-build
	@tools/run-tests.py $(BUILD) -L unit

e2e-test: test-build
	@tools/run-tests.py $(BUILD) -L e2e

bench: test-build
	@python3 bench/lister_bench.py --build $(BUILD)
	@python3 bench/node_sources_bench.py --build $(BUILD)
	@python3 bench/per_node_bench.py --build $(BUILD)
	@python3 bench/line_throughput_bench.py --build $(BUILD)
	@$(BUILD)/serial_character_bench
	@python3 bench/line_pace_bench.py --build $(BUILD)
	@python3 bench/handed_socket_end_bench.py --build $(BUILD)
	@python3 bench/chat_echo_bench.py --build $(BUILD)
	@python3 bench/attach_watcher_bench.py --build $(BUILD)
	@python3 bench/drop_file_start_bench.py --build $(BUILD)
	@python3 bench/door_cost_bench.py --build $(BUILD)

# make install [PREFIX=/usr/local] [DESTDIR=/tmp/stage]. The door finds its README and
# manual page beside itself, so the prefix needs no new build.
install:
	@tools/install-deps.sh door
	@$(call configure,$(fresh_door_build))
	@cmake --build $(BUILD) $(door_targets) -- --quiet
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# $(BUILD)/talverin_<version>_<arch>.deb and talverin-dev_<version>_<arch>.deb (the kit for
# door writers), of exactly what `make install` installs, under /usr.
deb:
	@tools/install-deps.sh package
	@$(call configure,$(fresh_door_build))
	@cmake --build $(BUILD) $(door_targets) -- --quiet
	@cd $(BUILD) && cpack -G DEB >/dev/null
	@ls $(BUILD)/talverin_*.deb $(BUILD)/talverin-dev_*.deb

format:
	@tools/install-deps.sh format
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	@tools/install-deps.sh format
	@clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	@rm -rf $(BUILD)
