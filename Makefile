# make run   - install what is missing, build (optimised), run the example programs
# make test  - install what is missing, build with ASan+UBSan, run every test
# make bench - optimised build of the benchmarks, run them
# make tsan  - ThreadSanitizer build of the tests labelled "threads", run them
# make fuzz  - libFuzzer build (clang) of the fuzz targets, run each for
#              FUZZ_SECONDS on its corpus (new inputs go to build/fuzz/corpus)

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
DEPS_STAMP := build/.deps-$(shell md5sum tools/packages.txt | cut -c1-12)

.PHONY: run test bench tsan fuzz deps clean

deps: $(DEPS_STAMP)

$(DEPS_STAMP): tools/packages.txt tools/install-deps.sh
	./tools/install-deps.sh
	@mkdir -p build && rm -f build/.deps-* && touch $@

build/release/build.ninja: | $(DEPS_STAMP)
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release

build/asan/build.ninja: | $(DEPS_STAMP)
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQMT_SANITIZE=ON

build/tsan/build.ninja: | $(DEPS_STAMP)
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQMT_TSAN=ON

build/fuzz/build.ninja: | $(DEPS_STAMP)
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQMT_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

run: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)
	./tools/run-examples.sh build/release

test: deps build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target benchmarks
	./tools/run-benchmarks.sh build/release

tsan: deps build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && ctest --output-on-failure -j $(JOBS) -L threads

fuzz: deps
	@./tools/run-fuzzers.sh $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf build
