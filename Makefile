# Lettrick: `make run` builds and starts the program, `make test` builds and runs every test.
# Both install what is missing first: `make run` only what building and running need, `make test`
# also the test tools (a private X server, PulseAudio, keyring, browser, editor, ...).
BUILD ?= build
JOBS ?= $(shell nproc)
PYTEST ?= /usr/bin/python3 -m pytest

.PHONY: all deps test-deps ui build run test unit ui-test desktop bench clean

all: build

deps:
	@scripts/install-deps --build-only

test-deps:
	@scripts/install-deps

ui: deps
	@cd ui && npm run --silent build

build: ui
	@cmake -S . -B $(BUILD) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/lettrick

test: test-deps build
	@$(MAKE) --no-print-directory unit ui-test desktop

unit:
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 120

ui-test:
	@cd ui && npm run --silent test

desktop:
	@LETTRICK_BIN=$(abspath $(BUILD))/lettrick scripts/with-desktop --pulse --keyring -- \
	  $(PYTEST) -q -p no:cacheprovider --timeout=240 tests/desktop

bench: build
	@$(BUILD)/bench/benchmarks
	@scripts/with-desktop -- /usr/bin/python3 bench/startup.py $(abspath $(BUILD))/lettrick
	@scripts/with-desktop -- /usr/bin/python3 bench/assistant_latency.py $(abspath $(BUILD))/lettrick
	@/usr/bin/python3 bench/import_speed.py $(BUILD)
	@/usr/bin/python3 bench/import_checks.py $(BUILD)
	@scripts/with-desktop --pulse -- /usr/bin/python3 bench/recording_cpu.py $(abspath $(BUILD))/lettrick
	@scripts/with-desktop -- /usr/bin/python3 bench/clipboard_watch.py $(abspath $(BUILD))/lettrick

clean:
	rm -rf $(BUILD) ui/dist
