# BrainrunWebDeps.cmake -- the third-party libraries of the WebAssembly build, under the same target
# names the desktop build finds through pkg-config and CMake packages, so that src/ links the same
# way on both.
#
# - SDL2, SDL2_mixer, Bullet and SQLite: static libraries compiled once by
#   scripts/install-web-deps.sh into BRAINRUN_WEB_PREFIX (a cache folder outside the source tree).
# - Header-only libraries (nlohmann-json, glm, spdlog with fmt, stb, tinygltf): the headers of the
#   Debian packages the desktop build uses, copied into the build folder, because adding the host's
#   /usr/include to a WebAssembly compile would shadow Emscripten's own C library headers. stb's and
#   tinygltf's implementations are compiled here from those headers.
# - Recast/Detour: declared as a build-time dependency at a pinned upstream commit, or taken from a
#   local archive checked against its SHA-256 (BRAINRUN_RECAST_SOURCE).
# - OpenGL ES 3.0 comes from Emscripten's headers (WebGL 2); there is no libepoxy on the web.
include_guard(GLOBAL)
include(FetchContent)
# stb is C; the rest of the project is C++ only.
enable_language(C)

# ---- where the prebuilt libraries are ---------------------------------------------------------
if(DEFINED ENV{BRAINRUN_WEB_CACHE})
  set(_web_cache "$ENV{BRAINRUN_WEB_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_web_cache "$ENV{XDG_CACHE_HOME}/brainrun-web")
else()
  set(_web_cache "$ENV{HOME}/.cache/brainrun-web")
endif()
set(BRAINRUN_WEB_PREFIX "${_web_cache}/prefix" CACHE PATH
    "Where scripts/install-web-deps.sh installed the WebAssembly builds of SDL2, SDL2_mixer, Bullet and SQLite")
set(BRAINRUN_WEB_HOST_INCLUDE "/usr/include" CACHE PATH
    "Where the Debian packages of the header-only libraries put their headers")

foreach(_lib SDL2 SDL2_mixer BulletDynamics BulletCollision LinearMath sqlite3)
  if(NOT EXISTS "${BRAINRUN_WEB_PREFIX}/lib/lib${_lib}.a")
    message(FATAL_ERROR "The web build needs lib${_lib}.a in ${BRAINRUN_WEB_PREFIX}/lib; "
                        "scripts/install-web-deps.sh builds it (scripts/build-web.sh runs that first).")
  endif()
endforeach()

# ---- flags of every compile and link ----------------------------------------------------------
# The game catches exceptions (a refused scene file), so C++ is built with WebAssembly exceptions.
# Routines hand control from a finished child routine to its parent by symmetric transfer, a tail
# call, which needs WebAssembly tail calls. clang 14 takes the coroutine names from
# std::experimental and says so once per co_await; platform/objects/coroutine.h is where that is
# handled, so the notice says nothing new.
add_compile_options(-fwasm-exceptions -mtail-call
                    $<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-experimental-coroutine>)
add_link_options(-fwasm-exceptions -mtail-call)
# The renderer's OpenGL ES 3.0 paths (shader versions, clear depth, no desktop-only calls).
add_compile_definitions(BRAINRUN_GLES)

function(_brainrun_web_target name)
  cmake_parse_arguments(ARG "" "" "INCLUDES;LIBS;DEFINES;LINK_OPTIONS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  if(ARG_INCLUDES)
    set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${ARG_INCLUDES}")
  endif()
  if(ARG_LIBS)
    set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${ARG_LIBS}")
  endif()
  if(ARG_DEFINES)
    set_target_properties(${name} PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}")
  endif()
  if(ARG_LINK_OPTIONS)
    set_target_properties(${name} PROPERTIES INTERFACE_LINK_OPTIONS "${ARG_LINK_OPTIONS}")
  endif()
endfunction()

set(_inc "${BRAINRUN_WEB_PREFIX}/include")
set(_lib "${BRAINRUN_WEB_PREFIX}/lib")

# SDL's web audio and event code calls helpers of Emscripten's JavaScript library (listed in that
# file, as their names start with a $ that no shell would pass on), which Emscripten brings in by
# itself only for its own download of SDL.
_brainrun_web_target(PkgConfig::SDL2 INCLUDES "${_inc}/SDL2" LIBS "${_lib}/libSDL2.a"
                     LINK_OPTIONS "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_CURRENT_LIST_DIR}/web/sdl2_library_funcs.json")
_brainrun_web_target(PkgConfig::SDL2_MIXER INCLUDES "${_inc}/SDL2" LIBS "${_lib}/libSDL2_mixer.a;PkgConfig::SDL2")
_brainrun_web_target(PkgConfig::BULLET INCLUDES "${_inc}/bullet"
                     LIBS "${_lib}/libBulletDynamics.a;${_lib}/libBulletCollision.a;${_lib}/libLinearMath.a")
_brainrun_web_target(SQLite::SQLite3 INCLUDES "${_inc}" LIBS "${_lib}/libsqlite3.a")
# Drawing is WebGL 2 through Emscripten's OpenGL ES 3.0 headers and library.
_brainrun_web_target(PkgConfig::EPOXY LINK_OPTIONS "-sMIN_WEBGL_VERSION=2;-sMAX_WEBGL_VERSION=2")
# No threads on the web build: the engine's one background task (a scene load) runs in the frame.
_brainrun_web_target(Threads::Threads)

# ---- header-only libraries --------------------------------------------------------------------
set(_headers "${CMAKE_BINARY_DIR}/web-include")
foreach(_entry nlohmann glm spdlog fmt stb tiny_gltf.h)
  if(NOT EXISTS "${BRAINRUN_WEB_HOST_INCLUDE}/${_entry}")
    message(FATAL_ERROR "The web build needs ${BRAINRUN_WEB_HOST_INCLUDE}/${_entry} "
                        "(scripts/install-web-deps.sh installs the Debian package that has it).")
  endif()
  file(COPY "${BRAINRUN_WEB_HOST_INCLUDE}/${_entry}" DESTINATION "${_headers}")
endforeach()

_brainrun_web_target(nlohmann_json::nlohmann_json INCLUDES "${_headers}")
_brainrun_web_target(glm::glm INCLUDES "${_headers}")
# Debian's spdlog is configured for an external fmt; both are used header-only here.
_brainrun_web_target(spdlog::spdlog INCLUDES "${_headers}" DEFINES "SPDLOG_FMT_EXTERNAL;FMT_HEADER_ONLY")

# stb: the image reader and writer and the rectangle packer (the font code compiles its own
# TrueType reader); tinygltf with its JSON from nlohmann-json.
add_library(brainrun_web_stb STATIC "${CMAKE_CURRENT_LIST_DIR}/web/stb_impl.c")
target_include_directories(brainrun_web_stb SYSTEM PRIVATE "${_headers}")
add_library(brainrun_web_tinygltf STATIC "${CMAKE_CURRENT_LIST_DIR}/web/tinygltf_impl.cpp")
target_include_directories(brainrun_web_tinygltf SYSTEM PRIVATE "${_headers}" "${_headers}/stb")
_brainrun_web_target(PkgConfig::TINYGLTF INCLUDES "${_headers}" LIBS "brainrun_web_tinygltf;brainrun_web_stb")

# ---- Recast/Detour ----------------------------------------------------------------------------
# Upstream commit e75adf86, the one Debian's librecast-dev 1.5.1+git20210215.e75adf8 is built
# from. A local archive of it is used when given (and must match its SHA-256); without one the
# commit is fetched from upstream, which pins it by its hash.
set(BRAINRUN_RECAST_SOURCE "" CACHE FILEPATH
    "A local archive (or unpacked folder) of Recast/Detour at the pinned commit, instead of downloading it")
set(_recast_sha256 7e1f7aea35423a942be7e3c7544e73f1adadb1bc526b7635312871704be55600)
if(BRAINRUN_RECAST_SOURCE AND IS_DIRECTORY "${BRAINRUN_RECAST_SOURCE}")
  FetchContent_Declare(recastnavigation SOURCE_DIR "${BRAINRUN_RECAST_SOURCE}")
elseif(BRAINRUN_RECAST_SOURCE)
  FetchContent_Declare(recastnavigation URL "file://${BRAINRUN_RECAST_SOURCE}" URL_HASH SHA256=${_recast_sha256})
else()
  FetchContent_Declare(recastnavigation
    GIT_REPOSITORY https://github.com/recastnavigation/recastnavigation.git
    GIT_TAG e75adf86f91eb3082220085e42dda62679f9a3ea)
endif()
FetchContent_GetProperties(recastnavigation)
if(NOT recastnavigation_POPULATED)
  FetchContent_Populate(recastnavigation)
  set(RECASTNAVIGATION_DEMO OFF CACHE BOOL "" FORCE)
  set(RECASTNAVIGATION_TESTS OFF CACHE BOOL "" FORCE)
  set(RECASTNAVIGATION_EXAMPLES OFF CACHE BOOL "" FORCE)
  add_subdirectory("${recastnavigation_SOURCE_DIR}" "${recastnavigation_BINARY_DIR}" EXCLUDE_FROM_ALL)
endif()
add_library(recast_navigation INTERFACE)
target_link_libraries(recast_navigation INTERFACE Recast Detour DetourCrowd DetourTileCache)

# ---- the game's page --------------------------------------------------------------------------
# Runs once every target exists (src/ defines them after this file): the game links to a .js
# loader beside its .wasm, with the content packed into brainrun.data, and the page's files from
# web/ are copied next to them.
function(brainrun_web_finish)
  if(NOT TARGET brainrun)
    return()
  endif()
  # After the project's warning flags, which would turn these on again: clang reports private
  # fields that only some builds use (GCC has no such warning, so the desktop build never sees
  # it) and the $0 arguments of EM_ASM blocks, which is how Emscripten names them.
  target_compile_options(brainrun_warnings INTERFACE -Wno-unused-private-field -Wno-dollar-in-identifier-extension)
  set(_web "${CMAKE_SOURCE_DIR}/web")
  # The served folder holds the page and the game only.
  set_target_properties(brainrun PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/site")
  target_link_options(brainrun PRIVATE
    "SHELL:--pre-js ${_web}/pre.js"
    "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/content@/content"
    -lidbfs.js
    -sALLOW_MEMORY_GROWTH=1
    -sINITIAL_MEMORY=67108864
    -sENVIRONMENT=web
    -sEXPORTED_FUNCTIONS=_main,_brainrun_report,_brainrun_state
    -sEXPORTED_RUNTIME_METHODS=ccall,cwrap,FS,UTF8ToString)
  set_property(TARGET brainrun APPEND PROPERTY LINK_DEPENDS "${_web}/pre.js")
  # The content package follows the content folder.
  file(GLOB_RECURSE _content CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/content/*")
  set_property(TARGET brainrun APPEND PROPERTY LINK_DEPENDS ${_content})
  # The page itself (copied on every build, so an edit in web/ needs no relink), then the service
  # worker with the build's id once everything it caches is in place. `brainrun_web` is the
  # target that makes the whole site.
  set(BRAINRUN_WEB_ADS_SDK_KEY_FILE "" CACHE FILEPATH
      "A one-line file with the ad network's SDK key, for the site's config.json (empty: no key)")
  add_custom_target(brainrun_web ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${_web}/page" "${CMAKE_BINARY_DIR}/site"
    COMMAND ${CMAKE_COMMAND} -DKEY_FILE=${BRAINRUN_WEB_ADS_SDK_KEY_FILE} -DOUT=${CMAKE_BINARY_DIR}/site/config.json
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/web/write_config.cmake"
    COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${_web}/page -DOUT_DIR=${CMAKE_BINARY_DIR}/site
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/web/stamp_sw.cmake"
    COMMENT "Writing the page into ${CMAKE_BINARY_DIR}/site"
    VERBATIM)
  add_dependencies(brainrun_web brainrun)
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL brainrun_web_finish)
