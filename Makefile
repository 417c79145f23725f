# make run   installs what is missing, builds and starts the viewer
# make test  installs what is missing, builds and runs the whole test suite
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: deps configure build test test-asan run clean

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Automoc in CMake 3.25 misses Q_OBJECT headers newly added to a library
# through a subfolder; dropping its timestamps makes it rescan (cheap).
build: configure
	rm -f $(BUILD)/src/*_autogen/timestamp
	cmake --build $(BUILD) -j $(JOBS)

test: build test-asan
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The core library's tests again under AddressSanitizer and UBSan.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQB731_SANITIZE=ON -DQB731_CORE_ONLY=ON -DQB731_BENCH=OFF
	rm -f $(ASAN_BUILD)/src/*_autogen/timestamp
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
		ctest --output-on-failure -j $(JOBS) -L core $(CTEST_ARGS)

run: build
	./tools/run-viewer.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
