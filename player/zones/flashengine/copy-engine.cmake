# Copies the Flash engine's files (scripts, WebAssembly, licences; no source maps) from SOURCE to
# TARGET. Without an installed engine there is nothing to copy, and the player runs without Flash.
if(NOT EXISTS ${SOURCE}/ruffle.js)
  message(STATUS "Flash engine not installed (run scripts/deps): the player shows no Flash")
  return()
endif()
file(GLOB files ${SOURCE}/*.js ${SOURCE}/*.wasm ${SOURCE}/LICENSE*)
file(MAKE_DIRECTORY ${TARGET})
foreach(file ${files})
  get_filename_component(name ${file} NAME)
  file(COPY_FILE ${file} ${TARGET}/${name} ONLY_IF_DIFFERENT)
endforeach()
