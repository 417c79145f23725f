# make run   installs what running needs, builds the program and starts the viewer
# make test  installs what testing needs too, builds everything and runs the whole test suite
# make package  builds the Debian package (build/qb731_<version>_<arch>.deb)
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: deps deps-run configure configure-run build test test-asan run package bench-viewer clean

# What running needs; what testing needs on top of it.
deps-run:
	./scripts/install-deps.sh

deps:
	./scripts/install-deps.sh --test

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB731_TESTS=ON -DQB731_BENCH=ON

# The program, the export tool and the demo card maker only: no tests, no benches.
configure-run: deps-run
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB731_TESTS=OFF -DQB731_BENCH=OFF

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build test-asan
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The core library's tests again under AddressSanitizer and UBSan.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQB731_SANITIZE=ON -DQB731_CORE_ONLY=ON -DQB731_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
		ctest --output-on-failure -j $(JOBS) -L core $(CTEST_ARGS)

run: configure-run
	cmake --build $(BUILD) -j $(JOBS)
	./tools/run-viewer.sh $(BUILD)

# The whole viewer beside mpv under Xvfb (RUNS, CORES, CLIPS: bench/viewer/real_viewer.sh).
bench-viewer: build
	bench/viewer/real_viewer.sh $(BUILD)

package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
