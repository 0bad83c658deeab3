# Set-up, build, test, run and install. `make run` and `make test` do everything on a fresh
# Debian 12 machine, installing what is missing first.

PREFIX     ?= $(HOME)/.local
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 30
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

# Every Debian package the project builds, tests or runs with.
DEPS := build-essential cmake ninja-build pkg-config git \
        libgtest-dev libgmock-dev googletest libbenchmark-dev \
        qt6-base-dev libgl-dev libsndfile1-dev libsoxr-dev help2man librtaudio-dev libpulse-dev libasound2-dev \
        clang clang-format libclang-rt-14-dev \
        sox xvfb xauth xdotool x11-apps desktop-file-utils fonts-noto-cjk

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# The sound server and its tools: the real back end is tested through a private server.
DEPS += pulseaudio pulseaudio-utils

# The desktop's MIME database (make install registers the type of headerless files there), and
# Debian's tools that build, check and try the package (make deb, make test-deb).
DEPS += shared-mime-info debhelper dpkg-dev lintian appstream man-db

.PHONY: all deps build test test-format test-normal test-asan test-tsan test-fuzz test-deb bench run stage install uninstall deb clean

all: build

deps:
	@missing=$$(for p in $(DEPS); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	fi

$(BUILD)/build.ninja $(BUILD)/Makefile:
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The C++ lines changed since .ci/format-base keep the layout of .clang-format.
test-format: deps
	@scripts/check-format

test-normal: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTELVA_SANITIZE=ON -DTELVA_BENCH=OFF >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The test programs whose code runs on several threads, under ThreadSanitizer; only they are
# built there, to keep the step short.
TSAN_TESTS := os2_test prf_test mmio_test mci_test pm_test telva_cli_test \
              analyzer_core_test analysis_test workers_test analyzer_page_test peaks_test \
              layout_test timeline_test layout_hint_test pages_test pages_iop_test telvasco_test \
              mmsetup_test mci_pulse_test pixel_ratio_test pixel_ratio_scaled_test peaks_scaled_test \
              pm_scaled_test
space := $(subst ,, )
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELVA_TSAN=ON -DTELVA_BENCH=OFF >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L '^($(subst $(space),|,$(TSAN_TESTS)))$$'

# Fuzz targets need clang's libFuzzer; without clang they are skipped, and said so.
test-fuzz: deps
	@if command -v clang++ >/dev/null 2>&1; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DTELVA_FUZZ=ON -DTELVA_TESTS=OFF -DTELVA_BENCH=OFF >/dev/null && \
	  cmake --build $(FUZZ_BUILD) -j $(JOBS) && \
	  .ci/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS); \
	else echo "clang not found: fuzz targets skipped"; fi

# Every step runs even when an earlier one fails, so one run shows every failure; the run
# fails if any step did. The package's test installs it system-wide, which changes what every
# other test on the machine sees while it lasts: it runs alone, after them.
TEST_STEPS := test-format test-normal test-asan test-tsan test-fuzz test-deb
test:
	@failed=""; \
	for step in $(TEST_STEPS); do \
	  $(MAKE) --no-print-directory $$step || failed="$$failed $$step"; \
	done; \
	if [ -n "$$failed" ]; then echo "make test: these steps failed:$$failed"; exit 1; fi; \
	echo "make test: every step passed"

bench: build
	@for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done; true

STAGE  := $(CURDIR)/$(BUILD)/stage
STAGE_MMBASE := $(STAGE)/share/telva/mmbase

# Each prefix keeps its own record of what was installed into it (PREFIX/share/telva), so
# `make run` (the stage) and `make install` never mix up what `make uninstall` removes.
stage: build
	@scripts/install $(BUILD) $(STAGE) $(STAGE_MMBASE) >/dev/null

run: stage
	@MMBASE=$(STAGE_MMBASE) scripts/run-demo $(STAGE)

install: build
	@scripts/install $(BUILD) $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)

# The Debian package, built with Debian's tools from a copy of the tree and checked with lintian:
# $(BUILD)/deb/telva_VERSION_ARCH.deb.
deb: deps
	@scripts/build-deb $(BUILD)/deb $(JOBS)

# Builds, installs, uses as a fresh user and purges the package: only as root where CI=true
# (a disposable machine); elsewhere it says why it skips.
test-deb: deps
	@DEPS="$(DEPS)" scripts/test-deb $(BUILD)/deb $(JOBS)

# Removes what `make install` put into PREFIX: the registrations, the files, the folders it made
# and the emptied multimedia base; the settings stay.
uninstall:
	@scripts/uninstall $(PREFIX) $(BUILD)
