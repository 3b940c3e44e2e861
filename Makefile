# SPDX-License-Identifier: MIT
# Thin front to CMake: every target configures its preset and builds it.
BUILD_PACKAGES := g++ cmake ninja-build make
PACKAGE_PACKAGES := $(BUILD_PACKAGES) dpkg-dev debhelper lintian libgtest-dev libvterm-dev pkg-config \
                    valgrind libgmp-dev groff-base man-db bash-completion
TEST_PACKAGES  := $(PACKAGE_PACKAGES) clang-format clang-tidy mandoc python3 tmux screen
# The terminal matrix: Xvfb and the X tools it pictures, types and resizes
# with, the emulators, tmux and GNU screen.
MATRIX_PACKAGES := $(BUILD_PACKAGES) python3 xvfb x11-apps x11-utils x11-xserver-utils xdotool \
                   imagemagick dbus-daemon dbus-x11 libglib2.0-bin xfonts-base fonts-dejavu-core \
                   xterm rxvt-unicode stterm mlterm alacritty kitty konsole gnome-terminal \
                   xfce4-terminal lxterminal sakura tmux screen
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev libvterm-dev pkg-config strace valgrind
FUZZ_PACKAGES  := $(BUILD_PACKAGES) clang libclang-rt-dev
AUTOPKGTEST_PACKAGES := $(PACKAGE_PACKAGES) autopkgtest python3 python3-pyte
REPROTEST_PACKAGES := $(PACKAGE_PACKAGES) reprotest faketime disorderfs
# GNU spelling or ours; DESTDIR stages the install under another root.
prefix ?= /usr/local
PREFIX ?= $(prefix)
DESTDIR ?=
RUN_DIR := build/run
# The release build's tree; the install test puts one in its scratch folder.
RELEASE_BUILD ?= build/release
VERSION := $(shell grep -m1 -o 'velmarot VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)
# The manual page as the release build makes it (version and paths filled in).
MANUAL = $(RELEASE_BUILD)/velmarot.1

# In our own git checkout git names the files; anywhere else (an unpacked
# release, also inside another repository) the release's MANIFEST does. The
# Debian packaging (debian/) is no part of the release: the package adds it
# as its own debian.tar beside the release as .orig.tar.gz. No command here
# may wait for the standard input.
OWN_GIT := $(shell [ "$$(git rev-parse --show-toplevel 2>/dev/null </dev/null)" = "$$(pwd -P)" ] && echo yes)
ifeq ($(OWN_GIT),yes)
GIT_FILES = $(shell git ls-files --cached </dev/null | while read -r f; do [ -f "$$f" ] && echo "$$f"; done)
DIST_FILES = $(filter-out debian/%,$(GIT_FILES))
DEBIAN_FILES = $(filter debian/%,$(GIT_FILES))
SOURCES = $(shell git ls-files --cached --others --exclude-standard '*.cpp' '*.h' </dev/null | \
            LC_ALL=C sort -u | while read -r f; do [ -f "$$f" ] && echo "$$f"; done)
# The files' times in the tarball: the last commit's.
DIST_TIME = $(shell git log -1 --format=%ct </dev/null)
else
DIST_FILES = $(shell cat MANIFEST 2>/dev/null)
DEBIAN_FILES = $(shell find debian -type f </dev/null 2>/dev/null | LC_ALL=C sort)
SOURCES = $(shell find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) </dev/null | LC_ALL=C sort)
DIST_TIME = $(shell stat -c %Y MANIFEST 2>/dev/null)
endif
DIST_NAME := velmarot-$(VERSION)
DIST := build/$(DIST_NAME).tar.gz
PACKAGE_DIR := build/package
DEB_ARCH := $(shell dpkg --print-architecture 2>/dev/null)
DEB_VERSION = $(shell dpkg-parsechangelog -l debian/changelog -S Version 2>/dev/null)
CHANGES = $(PACKAGE_DIR)/velmarot_$(DEB_VERSION)_$(DEB_ARCH).changes

.PHONY: all release run test lint lint-manual format install uninstall dist package package-check \
        package-twice autopkgtest reprotest docs bench fuzz matrix matrix-probe clean

all: release

release:
	@tools/ensure-packages $(BUILD_PACKAGES)
	cmake --preset release -B '$(RELEASE_BUILD)' >/dev/null
	cmake --build '$(RELEASE_BUILD)'

# Walks the bundled list; Req.MSG lands in a fresh build/run/.
run: release
	rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR)
	$(RELEASE_BUILD)/velmarot examples/offers.lst $(RUN_DIR) Sysop FILESERVER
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
	@$(if $(SOURCES),clang-format --dry-run --Werror $(SOURCES) </dev/null,echo 'no sources found' >&2; exit 1)
	@# The benchmarks are only in the bench build, so not in this compile database.
	@tools/run-clang-tidy build/dev $(filter src/%.cpp tests/%.cpp fuzz/%.cpp,$(SOURCES)) </dev/null

lint-manual:
	@tools/ensure-packages $(BUILD_PACKAGES) mandoc groff-base
	@cmake --preset release -B '$(RELEASE_BUILD)' >/dev/null
	@cmake --build '$(RELEASE_BUILD)' --target velmarot_manual >/dev/null
	@echo 'mandoc -Tlint, groff -man -ww -z, lines of at most 80 bytes ($(MANUAL))'
	@report=$$(mandoc -Tlint $(MANUAL) 2>&1; groff -man -ww -z $(MANUAL) 2>&1; groff -t -man -ww -z $(MANUAL) 2>&1; \
	  awk 'length > 80 { print FILENAME ":" FNR ": " length " bytes" }' $(MANUAL) docs/velmarot.1.in); \
	  if [ -n "$$report" ]; then echo "$$report"; exit 1; fi

format:
	$(if $(SOURCES),clang-format -i $(SOURCES) </dev/null)

install: release
	DESTDIR='$(DESTDIR)' cmake --install '$(RELEASE_BUILD)' --prefix '$(PREFIX)' --component velmarot

# What install put there, by the same paths.
uninstall:
	rm -f '$(DESTDIR)$(PREFIX)/bin/velmarot' '$(DESTDIR)$(PREFIX)/share/man/man1/velmarot.1.gz'
	rm -f '$(DESTDIR)$(PREFIX)/share/doc/velmarot/README.md' \
	  '$(DESTDIR)$(PREFIX)/share/doc/velmarot/NEWS' \
	  '$(DESTDIR)$(PREFIX)/share/doc/velmarot/examples/offers.lst' \
	  '$(DESTDIR)$(PREFIX)/share/doc/velmarot/examples/liste.txt' \
	  '$(DESTDIR)$(PREFIX)/share/bash-completion/completions/velmarot'
	@for dir in '$(DESTDIR)$(PREFIX)/share/doc/velmarot/examples' '$(DESTDIR)$(PREFIX)/share/doc/velmarot'; do \
	  if [ -d "$$dir" ]; then rmdir "$$dir"; fi; done

# The release tarball: the distributed files with their MANIFEST, sorted,
# owned by 0:0, every time the last commit's, gzip without name or time; the
# same bytes every time it is made from the same files.
dist:
	@[ -n "$(DIST_FILES)" ] && [ -n "$(DIST_TIME)" ] || \
	  { echo 'make dist needs a git checkout of velmarot or an unpacked release (MANIFEST)' >&2; exit 1; }
	rm -rf build/dist && mkdir -p build/dist/$(DIST_NAME)
	@printf '%s\n' $(filter-out MANIFEST,$(DIST_FILES)) MANIFEST | LC_ALL=C sort > build/dist/$(DIST_NAME)/MANIFEST
	@grep -vx MANIFEST build/dist/$(DIST_NAME)/MANIFEST | \
	  tar -cf - --no-recursion -T - | tar -xf - -C build/dist/$(DIST_NAME)
	tar -C build/dist --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
	  --mode='u+rwX,go=rX' --mtime=@$(DIST_TIME) -cf - $(DIST_NAME) | gzip -9n > $(DIST).new
	@mv $(DIST).new $(DIST)
	@echo "$(DIST): $$(sha256sum < $(DIST) | cut -d' ' -f1)"

# The Debian package as a distribution builds it: the release tarball as
# .orig.tar.gz, unpacked, debian/ put in, and dpkg-buildpackage there (source
# and binary: the distribution's flags, the tests run by dh_auto_test; here a
# warning fails), then the package check: lintian on the .changes and the
# .dsc and .deb it lists, the program's libraries, the installed tests.
package: dist
	@tools/ensure-packages $(PACKAGE_PACKAGES)
	@[ -n "$(DEBIAN_FILES)" ] || { echo 'make package needs debian/ (in the git checkout)' >&2; exit 1; }
	@tools/update-metadata --check
	rm -rf $(PACKAGE_DIR) && mkdir -p $(PACKAGE_DIR)
	cp $(DIST) $(PACKAGE_DIR)/velmarot_$(VERSION).orig.tar.gz
	tar -C $(PACKAGE_DIR) -xzf $(DIST)
	@tar -cf - $(DEBIAN_FILES) | tar -xf - -C $(PACKAGE_DIR)/$(DIST_NAME)
	@echo "dpkg-buildpackage -us -uc in $(PACKAGE_DIR)/$(DIST_NAME) (log: $(PACKAGE_DIR)/build.log)"
	@cd $(PACKAGE_DIR)/$(DIST_NAME) && env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS VELMAROT_WERROR=ON \
	  dpkg-buildpackage -us -uc -j$$(nproc) </dev/null > ../build.log 2>&1 || \
	  { tail -n 80 ../build.log; echo "dpkg-buildpackage failed: $(PACKAGE_DIR)/build.log" >&2; exit 1; }
	@tools/check-package $(CHANGES) $(VERSION)

# make package again only when a distributed file changed.
package-check:
	@$(MAKE) --no-print-directory $(PACKAGE_DIR)/checked

$(PACKAGE_DIR)/checked: $(DIST_FILES) $(DEBIAN_FILES)
	@$(MAKE) --no-print-directory package
	@touch $@

# debian/tests on the package as make package built it, with autopkgtest's
# null runner: it installs the package on this machine (as root), and the
# package is removed again afterwards unless it was installed before.
autopkgtest:
	@tools/ensure-packages $(AUTOPKGTEST_PACKAGES)
	@[ -f $(CHANGES) ] || $(MAKE) --no-print-directory package
	@had=$$(dpkg-query -W -f='$${Status}' velmarot 2>/dev/null </dev/null | grep -c 'install ok installed'); \
	  status=0; autopkgtest $(CHANGES) -- null </dev/null || status=$$?; \
	  [ "$$had" -ne 0 ] || dpkg -r velmarot >/dev/null; exit $$status

# The source package that make package built, built twice by reprotest with
# its default variations (the second build varied) and the .debs compared.
reprotest:
	@tools/ensure-packages $(REPROTEST_PACKAGES)
	@[ -f $(CHANGES) ] || $(MAKE) --no-print-directory package
	rm -rf build/reprotest && mkdir -p build/reprotest
	cd build/reprotest && env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS \
	  reprotest ../package/velmarot_$(DEB_VERSION).dsc </dev/null

# Two tarballs and two packages, each pair compared byte for byte.
package-twice:
	@$(MAKE) --no-print-directory package
	@mkdir -p build/first && cp $(DIST) $(PACKAGE_DIR)/*.deb $(PACKAGE_DIR)/*.dsc $(PACKAGE_DIR)/*.debian.tar.* build/first/
	@$(MAKE) --no-print-directory package
	@cd build/first && for f in *; do \
	  new=$$( [ "$$f" = $(DIST_NAME).tar.gz ] && echo ../$(DIST_NAME).tar.gz || echo ../package/$$f ); \
	  cmp "$$f" "$$new" || exit 1; sha256sum "$$f"; done
	@rm -rf build/first
	@echo 'both builds are byte for byte the same'

# The README's picture: the first offered screen of the bundled list as the
# pty harness reads it; and the manual page that the README links, for the
# default prefix (tests check that both are still what the sources give).
docs:
	@tools/ensure-packages $(TEST_PACKAGES)
	cmake --preset dev >/dev/null
	cmake --build --preset dev --target velmarot dialogue_picture
	build/dev/tests/dialogue_picture build/dev/velmarot examples/offers.lst docs/dialogue.svg
	cmake -DIN=docs/velmarot.1.in -DOUT=docs/velmarot.1 -DPROJECT_VERSION=$(VERSION) \
	  -DVELMAROT_DOCDIR=/usr/local/share/doc/velmarot -P cmake/configure_doc.cmake

bench:
	@tools/ensure-packages $(BENCH_PACKAGES)
	cmake --preset bench >/dev/null
	cmake --build --preset bench
	tools/run-benchmarks build/bench

# Every emulator, tmux and GNU screen walked by the release program, each
# screen the user waits at compared with the same screen drawn whole there;
# fails on any difference (pictures in build/matrix/). Needs no display of
# its own: each emulator gets an Xvfb.
matrix: release
	@tools/ensure-packages $(MATRIX_PACKAGES)
	python3 tests/matrix/matrix.py --program build/release/velmarot --out build/matrix

# Which bytes end a cut escape sequence in every terminal of the matrix and
# draw nothing: the candidates tried one by one (table in build/matrix/probe/).
matrix-probe:
	@tools/ensure-packages $(MATRIX_PACKAGES)
	python3 tests/matrix/probe.py --out build/matrix/probe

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
