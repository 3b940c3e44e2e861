# Thin front to CMake: every target configures its preset and builds it.
BUILD_PACKAGES := g++ cmake ninja-build make
PACKAGE_PACKAGES := $(BUILD_PACKAGES) dpkg-dev
TEST_PACKAGES  := $(PACKAGE_PACKAGES) libgtest-dev libvterm-dev pkg-config clang-format clang-tidy \
                  valgrind libgmp-dev mandoc groff-base man-db lintian
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev libvterm-dev pkg-config strace
FUZZ_PACKAGES  := $(BUILD_PACKAGES) clang libclang-rt-dev
# GNU spelling or ours; DESTDIR stages the install under another root.
prefix ?= /usr/local
PREFIX ?= $(prefix)
DESTDIR ?=
RUN_DIR := build/run
SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests bench fuzz -name '*.cpp' -o -name '*.h')
MANUAL := docs/velmarot.1
VERSION := $(shell grep -m1 -o 'velmarot VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)
DEB_ARCH := $(shell dpkg --print-architecture 2>/dev/null)
DEB := build/release/velmarot_$(VERSION)_$(DEB_ARCH).deb
PACKAGE_INPUTS := CMakeLists.txt LICENSE $(MANUAL) examples/offers.lst $(wildcard packaging/*)

.PHONY: all release run test lint lint-manual format install uninstall package package-check bench \
        fuzz clean

all: release

release:
	@tools/ensure-packages $(BUILD_PACKAGES)
	cmake --preset release >/dev/null
	cmake --build --preset release

# Walks the bundled list; Req.MSG lands in a fresh build/run/.
run: release
	rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR)
	build/release/velmarot examples/offers.lst $(RUN_DIR) Sysop FILESERVER
	@echo "Req.MSG written to $(RUN_DIR)/Req.MSG"

# Lint, the package as a user gets it, then every test (the install test too).
test: lint
	cmake --build --preset dev
	@$(MAKE) --no-print-directory package-check
	ctest --preset dev

lint: lint-manual
	@tools/ensure-packages $(TEST_PACKAGES)
	cmake --preset dev >/dev/null
	@echo 'clang-format --dry-run --Werror (all sources)'
	@clang-format --dry-run --Werror $(SOURCES)
	@# The benchmarks are only in the bench build, so not in this compile database.
	@tools/run-clang-tidy build/dev $(filter src/%.cpp tests/%.cpp fuzz/%.cpp,$(SOURCES))

lint-manual:
	@tools/ensure-packages mandoc groff-base
	@echo 'mandoc -Tlint, groff -man -ww -z, lines of at most 80 bytes ($(MANUAL))'
	@report=$$(mandoc -Tlint $(MANUAL) 2>&1; groff -man -ww -z $(MANUAL) 2>&1; groff -t -man -ww -z $(MANUAL) 2>&1; \
	  awk 'length > 80 { print FILENAME ":" FNR ": " length " bytes" }' $(MANUAL)); \
	  if [ -n "$$report" ]; then echo "$$report"; exit 1; fi

format:
	clang-format -i $(SOURCES)

install: release
	DESTDIR='$(DESTDIR)' cmake --install build/release --prefix '$(PREFIX)' --component velmarot

# What install put there, by the same paths.
uninstall:
	rm -f '$(DESTDIR)$(PREFIX)/bin/velmarot' '$(DESTDIR)$(PREFIX)/share/man/man1/velmarot.1.gz'
	rm -f '$(DESTDIR)$(PREFIX)/share/doc/velmarot/copyright' \
	  '$(DESTDIR)$(PREFIX)/share/doc/velmarot/changelog.gz' \
	  '$(DESTDIR)$(PREFIX)/share/doc/velmarot/examples/offers.lst'
	@for dir in '$(DESTDIR)$(PREFIX)/share/doc/velmarot/examples' '$(DESTDIR)$(PREFIX)/share/doc/velmarot'; do \
	  if [ -d "$$dir" ]; then rmdir "$$dir"; fi; done

# The package, checked by lintian where it is installed.
package: release
	@tools/ensure-packages $(PACKAGE_PACKAGES)
	cd build/release && cpack -G DEB
	@tools/check-package $(DEB)

# make package again only when what goes into the package changed.
package-check: release
	@$(MAKE) --no-print-directory build/release/package-checked

build/release/package-checked: build/release/velmarot $(PACKAGE_INPUTS)
	@$(MAKE) --no-print-directory package
	@touch $@

bench:
	@tools/ensure-packages $(BENCH_PACKAGES)
	cmake --preset bench >/dev/null
	cmake --build --preset bench
	tools/run-benchmarks build/bench

# The libFuzzer targets (clang), then the session fuzzer on the dev build's
# program (sanitizers on), FUZZ_SECONDS each.
fuzz:
	@tools/ensure-packages $(FUZZ_PACKAGES) $(TEST_PACKAGES)
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	cmake --preset dev >/dev/null
	cmake --build --preset dev --target velmarot session_fuzz
	tools/run-fuzzers build/fuzz build/dev

clean:
	rm -rf build
