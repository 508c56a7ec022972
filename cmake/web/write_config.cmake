# write_config.cmake -- writes the site's config.json, the deployment's settings the page hands to
# the game before it starts: today the ad network's SDK key, read from the file named by
# BRAINRUN_WEB_ADS_SDK_KEY_FILE (the same one-line file the desktop game reads from
# ~/.config/brainrun/ads_sdk_key). Without one the game runs with advertisements failing to start,
# as the desktop game does without its key.
# Usage: cmake -DKEY_FILE=<file or empty> -DOUT=<site>/config.json -P write_config.cmake
set(_key "")
if(KEY_FILE)
  if(NOT EXISTS "${KEY_FILE}")
    message(FATAL_ERROR "BRAINRUN_WEB_ADS_SDK_KEY_FILE names ${KEY_FILE}, which does not exist")
  endif()
  file(STRINGS "${KEY_FILE}" _lines LIMIT_COUNT 1)
  if(_lines)
    list(GET _lines 0 _key)
    string(STRIP "${_key}" _key)
  endif()
  if(NOT _key MATCHES "^[A-Za-z0-9_-]*$")
    message(FATAL_ERROR "The ad SDK key in ${KEY_FILE} has characters a key never has")
  endif()
endif()
if(_key)
  set(_json "{\n  \"adsSdkKey\": \"${_key}\"\n}\n")
else()
  set(_json "{}\n")
endif()
# Written only when it changes, so a rebuild does not make the offline copy look new.
if(EXISTS "${OUT}")
  file(READ "${OUT}" _old)
  if(_old STREQUAL _json)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${_json}")
