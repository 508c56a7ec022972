# web-toolchain.cmake -- the WebAssembly build: Debian's Emscripten toolchain file, found where
# the emscripten package puts it (EMSCRIPTEN_ROOT overrides that).
if(DEFINED ENV{EMSCRIPTEN_ROOT})
  set(_emscripten_root "$ENV{EMSCRIPTEN_ROOT}")
else()
  set(_emscripten_root "/usr/share/emscripten")
endif()
set(_emscripten_toolchain "${_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
if(NOT EXISTS "${_emscripten_toolchain}")
  message(FATAL_ERROR "No Emscripten toolchain at ${_emscripten_toolchain}: scripts/install-web-deps.sh installs "
                      "Debian's emscripten package.")
endif()
include("${_emscripten_toolchain}")
