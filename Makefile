# The two commands a new machine needs: `make run` and `make test`. Everything else is their plumbing.
BUILD ?= build
JOBS ?= $(shell nproc)
DEPS_STAMP := ui/node_modules/.lock-stamp

.PHONY: all deps build run test clean

all: build

# Installs apt packages and the interface's npm packages when something is missing.
deps:
	@scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run.sh

test: build
	scripts/test.sh

clean:
	rm -rf $(BUILD) dist
