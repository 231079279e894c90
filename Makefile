# Convenience targets over CMake. `make run` converts the bundled demo score;
# `make test` builds and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build run test asan-test bench fuzz clean

all: build

build:
	@./scripts/ensure-tools
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tinkra examples/demo.mml $(BUILD)/demo.wav

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

asan-test:
	@./scripts/ensure-tools
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINKRA_SANITIZE=ON -DTINKRA_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench: build
	./bench/run-bench $(BUILD)

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	@./scripts/ensure-tools clang
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTINKRA_FUZZ=ON -DTINKRA_SANITIZE=ON -DTINKRA_TESTS=OFF -DTINKRA_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_score fuzz_renderers fuzz_command_line
	./scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
