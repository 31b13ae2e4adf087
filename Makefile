# Everyday targets; the build itself is CMake's.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMO_WERROR=$(if $(LUMO_WERROR),$(LUMO_WERROR),OFF)

.PHONY: all bootstrap configure build windows test demo bench install clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# ZorvexLumo.dll for 64-bit and for 32-bit Windows hosts, cross-built with mingw-w64 into $(BUILD)-win64 and
# $(BUILD)-win32, each folder paired here with its toolchain file in cmake/. Without debug information: the DLLs are
# files to copy to another machine, and the engine compiles in two thirds of the time.
WINDOWS_BUILDS = $(BUILD)-win64=x86_64-w64-mingw32 $(BUILD)-win32=i686-w64-mingw32
windows: bootstrap
	@for pair in $(WINDOWS_BUILDS); do \
	  dir=$${pair%=*}; toolchain=cmake/$${pair#*=}.cmake; \
	  cmake -S . -B $$dir $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$$toolchain >/dev/null && \
	  cmake --build $$dir -j $(JOBS) && echo "built $$dir/plugin/ZorvexLumo.dll" || exit 1; \
	done

# scripts/test builds $(BUILD) itself, beside its sanitizer and fuzz builds.
test: bootstrap
	@LUMO_WERROR=$(LUMO_WERROR) scripts/test --build $(BUILD) --jobs $(JOBS) --cmake-flags "$(CMAKE_FLAGS)"

# The demo needs the plug-in and the two tools, not the tests.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target ZorvexLumo lumo-render lumo-demo-input
	@scripts/demo --build $(BUILD)

bench: build
	@for b in $(BUILD)/bench/lumo-bench-*; do [ -x "$$b" ] && "$$b"; done

install: build
	@mkdir -p $(HOME)/.vst
	@cp $(BUILD)/plugin/ZorvexLumo.so $(HOME)/.vst/
	@echo "installed $(HOME)/.vst/ZorvexLumo.so"
	@rm -rf $(HOME)/.lv2/ZorvexLumo.lv2
	@mkdir -p $(HOME)/.lv2
	@cp -r $(BUILD)/lv2/ZorvexLumo.lv2 $(HOME)/.lv2/
	@echo "installed $(HOME)/.lv2/ZorvexLumo.lv2"

clean:
	@rm -rf $(BUILD)
