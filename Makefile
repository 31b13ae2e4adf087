# Everyday targets; the build itself is CMake's.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMO_WERROR=$(if $(LUMO_WERROR),$(LUMO_WERROR),OFF)

.PHONY: all bootstrap build windows test demo bench install clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# ZorvexLumo.dll for 64-bit and for 32-bit Windows hosts, cross-built with mingw-w64 into $(BUILD)-win64 and
# $(BUILD)-win32, each folder paired here with its toolchain file in cmake/.
WINDOWS_BUILDS = $(BUILD)-win64=x86_64-w64-mingw32 $(BUILD)-win32=i686-w64-mingw32
windows: bootstrap
	@for pair in $(WINDOWS_BUILDS); do \
	  dir=$${pair%=*}; toolchain=cmake/$${pair#*=}.cmake; \
	  cmake -S . -B $$dir $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=$$toolchain >/dev/null && \
	  cmake --build $$dir -j $(JOBS) && echo "built $$dir/plugin/ZorvexLumo.dll" || exit 1; \
	done

# scripts/test builds $(BUILD) itself, beside its sanitizer and fuzz builds.
test: bootstrap
	@LUMO_WERROR=$(LUMO_WERROR) scripts/test --build $(BUILD) --jobs $(JOBS) --cmake-flags "$(CMAKE_FLAGS)"

demo: build
	@scripts/demo --build $(BUILD)

bench: build
	@for b in $(BUILD)/bench/lumo-bench-*; do [ -x "$$b" ] && "$$b"; done

install: build
	@mkdir -p $(HOME)/.vst
	@cp $(BUILD)/plugin/ZorvexLumo.so $(HOME)/.vst/
	@echo "installed $(HOME)/.vst/ZorvexLumo.so"

clean:
	@rm -rf $(BUILD)
