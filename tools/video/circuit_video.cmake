# Makes the circuit video for the build tree, or takes the copy made earlier on this machine: the video depends only
# on the circuit model and the renderer's sources, so their hash names it in the cache.
#   cmake -DGENERATOR=... -DMODEL=... -DOUTPUT=... -DSIZE=1280x720 "-DSOURCES=a;b" -P circuit_video.cmake
set(key_text "${SIZE}")
foreach(file IN LISTS MODEL SOURCES)
  file(SHA256 "${file}" hash)
  string(APPEND key_text " ${hash}")
endforeach()
string(SHA256 key "${key_text}")
string(SUBSTRING "${key}" 0 16 key)

if(DEFINED ENV{KESTROVEL_CACHE_DIR})
  set(cache_dir "$ENV{KESTROVEL_CACHE_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(cache_dir "$ENV{XDG_CACHE_HOME}/kestrovel")
else()
  set(cache_dir "$ENV{HOME}/.cache/kestrovel")
endif()
set(cached "${cache_dir}/circuit-video-${key}.mp4")

if(NOT EXISTS "${cached}")
  message(STATUS "Rendering the circuit video (${SIZE}) into ${cached}; this takes some CPU-minutes, once per machine")
  file(MAKE_DIRECTORY "${cache_dir}")
  execute_process(COMMAND "${GENERATOR}" --model "${MODEL}" --size "${SIZE}" "${cached}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "make_circuit_video failed: ${result}")
  endif()
endif()
get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
file(COPY_FILE "${cached}" "${OUTPUT}" ONLY_IF_DIFFERENT)
