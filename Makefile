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

# Desktop tests on several private desktops at once, one per pytest-xdist worker (tests/desktop/desktops.py;
# LETTRICK_DESKTOP_WORKERS overrides the count). One file or test: make desktop TESTS=tests/desktop/test_x.py
TESTS ?= tests/desktop
desktop:
	@LETTRICK_BIN=$(abspath $(BUILD))/lettrick $(PYTEST) -q -p no:cacheprovider --timeout=240 --tb=short \
	  -n auto --dist loadgroup $(TESTS)

bench: build
	@$(BUILD)/bench/benchmarks
	@scripts/with-desktop -- /usr/bin/python3 bench/startup.py $(abspath $(BUILD))/lettrick
	@scripts/with-desktop -- /usr/bin/python3 bench/assistant_latency.py $(abspath $(BUILD))/lettrick
	@/usr/bin/python3 bench/import_speed.py $(BUILD)
	@scripts/with-desktop -- /usr/bin/python3 bench/import_speed.py --program $(BUILD)
	@/usr/bin/python3 bench/import_checks.py $(BUILD)
	@scripts/with-desktop --pulse -- /usr/bin/python3 bench/recording_cpu.py $(abspath $(BUILD))/lettrick
	@scripts/with-desktop -- /usr/bin/python3 bench/clipboard_watch.py $(abspath $(BUILD))/lettrick
	@scripts/with-desktop --keyring -- /usr/bin/python3 bench/calendar_feed.py $(abspath $(BUILD))/lettrick

# `make install` (after `make build`): the program, its desktop entry and its icon under PREFIX, all
# below DESTDIR when set. The program embeds its pages; its audio module goes to lib/lettrick.
.PHONY: install uninstall
PREFIX ?= /usr/local
DESTDIR ?=
APP_ID := com.lettrick.desktop
# The sizes CMakeLists.txt renders the icon in.
APP_ICON_SIZES := 16 22 24 32 48 64 128 256
INSTALLED_ICONS = $(foreach s,$(APP_ICON_SIZES),$(PREFIX)/share/icons/hicolor/$(s)x$(s)/apps/$(APP_ID).png)
INSTALLED = $(PREFIX)/bin/lettrick $(PREFIX)/lib/lettrick/liblettrick-audio.so \
  $(PREFIX)/share/applications/$(APP_ID).desktop $(INSTALLED_ICONS)

BUILT = $(BUILD)/lettrick $(BUILD)/liblettrick-audio.so $(foreach s,$(APP_ICON_SIZES),$(BUILD)/icons/$(s)x$(s)/apps/$(APP_ID).png)

$(BUILT) &:
	@$(MAKE) --no-print-directory build

install: $(BUILT)
	install -D -m 755 $(BUILD)/lettrick $(DESTDIR)$(PREFIX)/bin/lettrick
	install -D -m 644 $(BUILD)/liblettrick-audio.so $(DESTDIR)$(PREFIX)/lib/lettrick/liblettrick-audio.so
	install -d $(DESTDIR)$(PREFIX)/share/applications
	sed -e 's|^Exec=lettrick$$|Exec=$(PREFIX)/bin/lettrick|' -e 's|^TryExec=lettrick$$|TryExec=$(PREFIX)/bin/lettrick|' \
	  data/$(APP_ID).desktop > $(DESTDIR)$(PREFIX)/share/applications/$(APP_ID).desktop
	chmod 644 $(DESTDIR)$(PREFIX)/share/applications/$(APP_ID).desktop
	for s in $(APP_ICON_SIZES); do \
	  install -D -m 644 $(BUILD)/icons/$${s}x$${s}/apps/$(APP_ID).png \
	    $(DESTDIR)$(PREFIX)/share/icons/hicolor/$${s}x$${s}/apps/$(APP_ID).png || exit 1; \
	done

uninstall:
	rm -f $(addprefix $(DESTDIR),$(INSTALLED))

clean:
	rm -rf $(BUILD) ui/dist
