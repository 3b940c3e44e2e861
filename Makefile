# Thin front to CMake: every target configures its preset and builds it.
BUILD_PACKAGES := g++ cmake ninja-build make
TEST_PACKAGES  := $(BUILD_PACKAGES) libgtest-dev libvterm-dev pkg-config clang-format clang-tidy valgrind libgmp-dev
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev libvterm-dev pkg-config
FUZZ_PACKAGES  := $(BUILD_PACKAGES) clang libclang-rt-dev
PREFIX ?= /usr/local
RUN_DIR := build/run
SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests bench fuzz -name '*.cpp' -o -name '*.h')

.PHONY: all release run test lint format install package bench fuzz clean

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

test: lint
	@tools/ensure-packages $(TEST_PACKAGES)
	cmake --preset dev >/dev/null
	cmake --build --preset dev
	ctest --preset dev

lint:
	@tools/ensure-packages $(TEST_PACKAGES)
	cmake --preset dev >/dev/null
	@echo 'clang-format --dry-run --Werror (all sources)'
	@clang-format --dry-run --Werror $(SOURCES)
	@# The benchmarks are only in the bench build, so not in this compile database.
	@echo 'clang-tidy (src, tests, fuzz)'
	@printf '%s\n' $(filter src/%.cpp tests/%.cpp fuzz/%.cpp,$(SOURCES)) | \
	  xargs -P $$(nproc) -n 4 clang-tidy --quiet -p build/dev 2>/dev/null

format:
	clang-format -i $(SOURCES)

install: release
	cmake --install build/release --prefix $(PREFIX)

package: release
	@tools/ensure-packages dpkg-dev
	cd build/release && cpack -G DEB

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
