# stamp_sw.cmake -- writes the page's service worker into the build folder with a build id made
# from the checksums of the files it caches, so that every new build replaces the offline copy.
# Usage: cmake -DPAGE_DIR=<web/page> -DOUT_DIR=<build folder> -P stamp_sw.cmake
set(_ids "")
foreach(_f index.html boot.js brainrun.js brainrun.wasm brainrun.data manifest.webmanifest config.json)
  if(EXISTS "${OUT_DIR}/${_f}")
    file(SHA256 "${OUT_DIR}/${_f}" _h)
    string(APPEND _ids "${_h}")
  endif()
endforeach()
string(SHA256 _build "${_ids}")
string(SUBSTRING "${_build}" 0 16 _build)
file(READ "${PAGE_DIR}/sw.js" _sw)
string(REPLACE "@BUILD_ID@" "${_build}" _sw "${_sw}")
file(WRITE "${OUT_DIR}/sw.js" "${_sw}")
