# Entry points for newcomers and CI. Each target installs what it needs first.
PRESET ?= release
JOBS ?= $(shell nproc)

# Rebuilds of the same sources (another clone, another preset's rerun) come from ccache.
# The launcher is looked up when the recipe runs, after setup has installed ccache: read
# when make starts, a fresh machine's first command would configure without it and the
# second would then rebuild everything.
export CCACHE_BASEDIR := $(CURDIR)
LAUNCHER = $$(command -v ccache >/dev/null 2>&1 && echo -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: all setup configure build run test asan tsan fuzz bench deb format clean

all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake --preset $(PRESET) $(LAUNCHER) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@bash scripts/run-demo.sh build/$(PRESET)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

asan:
	@$(MAKE) --no-print-directory test PRESET=asan

tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan

fuzz: setup
	@cmake --preset fuzz $(LAUNCHER) >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@bash scripts/run-fuzz.sh build/fuzz 20

bench: build
	@bash scripts/run-bench.sh build/$(PRESET)

# The Debian package, laid out for /usr: build/$(PRESET)/quillet_<version>_<arch>.deb.
deb: setup
	@cmake --preset $(PRESET) $(LAUNCHER) -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)
	@cd build/$(PRESET) && cpack -G DEB

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build
