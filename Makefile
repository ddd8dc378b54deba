# molvane: the one entry point for building, running and testing.
#   make deps   install the Debian packages the build and the tests need (quick when present)
#   make        build into build/
#   make run    build and open examples/1tii.pdb (make run PDB=path for another file)
#   make test   build and run every test; starts a virtual display when DISPLAY is unset
#   make install   build and install under PREFIX (/usr/local): bin/molvane, share/molvane/
#               (glsl/, data/, colors/), share/doc/molvane/, the desktop entry, its icon and the
#               structure file types; DESTDIR is honoured (sudo make install for /usr/local)
#   make uninstall   remove exactly what make install wrote: the files of install_manifest.txt,
#               then the folders it created, once empty
#   make test-sanitize   the same tests built with AddressSanitizer and UBSan, in build-sanitize/
#   make bench  build and run the benchmarks: the table of molvane beside PyMOL and QuteMol
#               on 1TII and its tilings (installs the two peers and XTest; BENCH_RUNS, 3)
#   make dictionary   rewrite data/ from Debian's pymol-data bond table (installs pymol-data)
#   make fuzz   build the readers' fuzz targets with clang in build-fuzz/ and run each for
#               FUZZ_SECONDS (180) with FUZZ_JOBS processes (1); reports executions and findings
#   make gallery   render the README's pictures (docs/gallery/) again with the batch mode, no
#               display needed (installs ImageMagick)
#   make valgrind   the viewer under memcheck on VALGRIND_PDB (1TII): first frame, screenshot,
#               Escape, then again with VALGRIND_REBUILDS (2) rebuilds (key o); fails on any
#               invalid access or on definite leaks that grow with the rebuilds (90 minutes on 1TII)

BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
PDB ?= examples/1tii.pdb
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

BUILD_DEPS = cmake g++ make pkg-config freeglut3-dev libglew-dev libglu1-mesa-dev libgsl-dev \
             liblodepng-dev libimgui-dev libstb-dev libgtest-dev libgmock-dev libbenchmark-dev \
             libx11-dev gemmi-dev tao-pegtl-dev zlib1g-dev libegl-dev libcli11-dev \
             nlohmann-json3-dev
RUN_DEPS = libgl1-mesa-dri libegl-mesa0 xvfb xauth xdotool
DEPS = $(BUILD_DEPS) $(RUN_DEPS)
# Only `make fuzz` needs these.
FUZZ_DEPS = clang libclang-rt-14-dev
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180
FUZZ_JOBS ?= 1
# Only `make bench` needs these: the two viewers it compares against, and XTest to drive them.
BENCH_DEPS = pymol qutemol libxtst-dev bc
# Only `make gallery` needs this: cropping and scaling the batch mode's pictures.
GALLERY_DEPS = imagemagick

SUDO = $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# Tests and the viewer need an X display; without one, xvfb-run provides a virtual one.
XRUN = $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1600x1200x24 -noreset")

.PHONY: all deps build run test test-sanitize bench dictionary fuzz clean install uninstall

all: build

deps:
	@missing=$$(for p in $(DEPS); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	    echo "Installing:" $$missing; \
	    $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing || \
	    { $(SUDO) apt-get update && \
	      $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; }; \
	fi

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: deps build
	$(XRUN) ./$(BUILD)/molvane $(PDB)

test: deps build
	cd $(BUILD) && $(XRUN) ctest --output-on-failure -j $(JOBS) --timeout 600

# The prefix is compiled in: the build is configured again only when it changes, so that
# `sudo make install` after `make` leaves the build tree as it was.
install: deps
	@grep -qx 'CMAKE_INSTALL_PREFIX:PATH=$(PREFIX)' $(BUILD)/CMakeCache.txt 2>/dev/null || \
	    cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS) --target molvane
	DESTDIR='$(DESTDIR)' cmake --install $(BUILD)

uninstall:
	DESTDIR='$(DESTDIR)' cmake --build $(BUILD) --target uninstall

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMOLVANE_SANITIZE=ON -DMOLVANE_BENCH=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && $(XRUN) ctest --output-on-failure -j $(JOBS) --timeout 1200

# The build is configured again so that it finds XTest once installed. The benchmark gets a
# virtual display of its own, the same for every viewer.
bench: deps
	@$(MAKE) --no-print-directory deps DEPS="$(BENCH_DEPS)"
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)
	./$(BUILD)/bench/parse_bench
	$(XRUN) ./$(BUILD)/bench/frame_bench
	$(XRUN) ./$(BUILD)/bench/screenshot_bench
	$(XRUN) ./$(BUILD)/bench/ao_bench
	xvfb-run -a -s "-screen 0 1600x1200x24" bench/run_bench.sh $(BUILD)
	bench/batch_bench.sh $(BUILD)

# pymol-data is the tool's input only: the viewer and the tests read the committed data/.
dictionary:
	@dpkg-query -W -f='$${Status}\n' pymol-data 2>/dev/null | grep -q 'install ok installed' || \
	    $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends pymol-data
	python3 tools/make_dictionary.py

fuzz: deps
	@$(MAKE) --no-print-directory deps DEPS="$(FUZZ_DEPS)"
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	    -DCMAKE_CXX_COMPILER=clang++ -DMOLVANE_FUZZ=ON -DMOLVANE_TESTS=OFF -DMOLVANE_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_pdb fuzz_conect fuzz_mmcif
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

VALGRIND_PDB ?= tests/data/1tii.pdb
VALGRIND_REBUILDS ?= 2
.PHONY: valgrind
valgrind: deps
	@$(MAKE) --no-print-directory deps DEPS="valgrind"
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target molvane
	tests/valgrind/run_memcheck.sh $(BUILD) $(VALGRIND_PDB) "0 $(VALGRIND_REBUILDS)"

.PHONY: gallery
gallery: deps
	@$(MAKE) --no-print-directory deps DEPS="$(GALLERY_DEPS)"
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target molvane
	docs/make_gallery.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
