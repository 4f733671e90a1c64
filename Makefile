# The two set-up commands of the README: `make demo` and `make test`; `make windows` cross-builds
# the Windows files and `make test-windows` checks them.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
TSAN_BUILD ?= build-tsan
BENCH_BUILD?= build-bench
WIN_BUILD  ?= build-windows
JOBS       ?= $(shell nproc)
# The sample needs the first list; the tests and benchmarks add the second.
DEMO_PACKAGES := cmake ninja-build g++ pkg-config libpugixml-dev
PACKAGES   := $(DEMO_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev
WIN_PACKAGES := cmake ninja-build g++-mingw-w64-x86-64 mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 \
                wine wine64 dpkg-dev
PUGIXML_SRC := $(WIN_BUILD)/pugixml

.PHONY: deps configure build test test-sanitize test-tsan test-install demo bench fuzz windows test-windows clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing packages; run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

CONFIGURE := cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# A build folder that the sample configured without the tests gets them when everything is built.
build: deps
	grep -qs '^BRIMLO_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt || $(CONFIGURE) -DBRIMLO_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIMLO_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# The long runs in the sanitizer build: FUZZ_REQUESTS random device requests from seed FUZZ_SEED on
# one thread, FUZZ_THREAD_REQUESTS on each of three, then every export with each hostile argument;
# each in-process and through the session host.
FUZZ_SEED            ?= 1
FUZZ_REQUESTS        ?= 1000000
FUZZ_THREAD_REQUESTS ?= 100000
fuzz: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIMLO_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS) --target device_fuzz_test device_fuzz_host_test export_sweep_test
	cd $(SAN_BUILD)/tests/fuzz && export BRIMLO_ROOT=$$PWD/fuzz.root BRIMLO_SESSION=fuzz-$$$$ \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 BRIMLO_FUZZ_SEED=$(FUZZ_SEED) && \
	  BRIMLO_FUZZ_REQUESTS=$(FUZZ_REQUESTS) BRIMLO_FUZZ_THREAD_REQUESTS=$(FUZZ_THREAD_REQUESTS) ./device_fuzz_test && \
	  BRIMLO_FUZZ_HOST_REQUESTS=$(FUZZ_REQUESTS) BRIMLO_FUZZ_HOST_THREAD_REQUESTS=$(FUZZ_THREAD_REQUESTS) \
	  ./device_fuzz_host_test && \
	  BRIMLO_SWEEP_STRIDE=1 BRIMLO_SWEEP_HOST_STRIDE=1 ./export_sweep_test

test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMLO_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS)

# Install into a temporary prefix, build the sample against it out of tree, run it from a moved prefix.
test-install: build
	tests/install/run.sh $(BUILD)

# Only the sample and what it runs on: the library, the driver module, the session host, the stand-ins.
demo:
	$(MAKE) deps PACKAGES="$(DEMO_PACKAGES)"
	[ -f $(BUILD)/build.ninja ] || $(CONFIGURE) -DBRIMLO_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target brimlo_demo
	$(BUILD)/examples/brimlo_demo

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target benchmarks
	rm -f $(BENCH_BUILD)/goals.txt
	for b in $(BENCH_BUILD)/bench/bench_*; do BRIMLO_BENCH_GOALS=$(abspath $(BENCH_BUILD))/goals.txt $$b; done
	@echo; echo "Performance goals of this run"; cat $(BENCH_BUILD)/goals.txt

# pugixml for Windows comes from the distribution's source package, fetched with a sources list of
# the build folder's own so that the machine's apt configuration stays as it is.
$(PUGIXML_SRC)/src/pugixml.cpp:
	rm -rf $(WIN_BUILD)/apt $(PUGIXML_SRC)
	mkdir -p $(WIN_BUILD)/apt/lists/partial $(WIN_BUILD)/apt/cache/archives/partial
	. /etc/os-release && echo "deb-src http://deb.debian.org/debian $$VERSION_CODENAME main" >$(WIN_BUILD)/apt/sources.list
	apt_options="-o Dir::Etc::SourceList=$(abspath $(WIN_BUILD))/apt/sources.list -o Dir::Etc::SourceParts=/nonexistent \
	  -o Dir::State::Lists=$(abspath $(WIN_BUILD))/apt/lists -o Dir::Cache=$(abspath $(WIN_BUILD))/apt/cache"; \
	apt-get $$apt_options update -qq && \
	cd $(WIN_BUILD)/apt && apt-get $$apt_options source --download-only -qq pugixml
	dpkg-source --no-check -x $(WIN_BUILD)/apt/pugixml_*.dsc $(PUGIXML_SRC)

windows:
	$(MAKE) deps PACKAGES="$(WIN_PACKAGES)"
	$(MAKE) $(PUGIXML_SRC)/src/pugixml.cpp
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/WindowsX64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DBRIMLO_PUGIXML_SOURCE=$(abspath $(PUGIXML_SRC))
	cmake --build $(WIN_BUILD) -j $(JOBS)

test-windows: windows
	ctest --test-dir $(WIN_BUILD) --output-on-failure

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(BENCH_BUILD) $(WIN_BUILD)
