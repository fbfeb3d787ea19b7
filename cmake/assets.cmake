# The embedded interface: every file of the built interface, Brotli-compressed into a generated
# C++ table, in the library brivel_assets. Only the program and the tests that need the real
# interface link it, so other test executables build without npm.
#
# Where the files come from, first match wins:
#   BRIVEL_FRONTEND_DIST  a folder of already built files;
#   frontend/package.json the Vite project, built into the build folder (scripts/build-frontend);
#   cmake/placeholder-dist a one-page stand-in, so the build never depends on the interface.
set(BRIVEL_FRONTEND_DIST "" CACHE PATH "Prebuilt interface folder to embed instead of building it")

add_executable(brivel_embed_assets ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp
  ${CMAKE_SOURCE_DIR}/src/host/assets.cpp)
target_include_directories(brivel_embed_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(brivel_embed_assets PRIVATE nlohmann_json::nlohmann_json PkgConfig::BROTLI)

set(assets_cpp ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
find_program(BRIVEL_NPM npm)

if(BRIVEL_FRONTEND_DIST)
  set(assets_dir ${BRIVEL_FRONTEND_DIST})
  file(GLOB_RECURSE assets_inputs CONFIGURE_DEPENDS ${assets_dir}/*)
elseif(EXISTS ${CMAKE_SOURCE_DIR}/frontend/package.json AND BRIVEL_NPM)
  set(assets_dir ${CMAKE_BINARY_DIR}/frontend-dist)
  file(GLOB_RECURSE frontend_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/frontend/src/*
    ${CMAKE_SOURCE_DIR}/frontend/host/*
    ${CMAKE_SOURCE_DIR}/frontend/public/*
    ${CMAKE_SOURCE_DIR}/frontend/*.html
    ${CMAKE_SOURCE_DIR}/frontend/*.ts
    ${CMAKE_SOURCE_DIR}/frontend/*.tsx
    ${CMAKE_SOURCE_DIR}/frontend/*.json)
  # Every folder of the interface's own code (not node_modules or build output).
  file(GLOB frontend_dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/frontend/*)
  foreach(d ${frontend_dirs})
    get_filename_component(leaf ${d} NAME)
    if(IS_DIRECTORY ${d} AND NOT leaf MATCHES "^(node_modules|dist|public|src|host)$")
      file(GLOB_RECURSE more CONFIGURE_DEPENDS ${d}/*)
      list(APPEND frontend_sources ${more})
    endif()
  endforeach()
  set(frontend_stamp ${CMAKE_BINARY_DIR}/frontend-dist.stamp)
  add_custom_command(
    OUTPUT ${frontend_stamp}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-frontend ${assets_dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${frontend_stamp}
    DEPENDS ${frontend_sources} ${CMAKE_SOURCE_DIR}/scripts/build-frontend
    COMMENT "Building the interface (vite)"
    USES_TERMINAL
    VERBATIM)
  set(assets_inputs ${frontend_stamp})
else()
  set(assets_dir ${CMAKE_SOURCE_DIR}/cmake/placeholder-dist)
  file(GLOB_RECURSE assets_inputs CONFIGURE_DEPENDS ${assets_dir}/*)
  message(STATUS "Embedding the placeholder interface (no frontend/package.json or no npm)")
endif()

add_custom_command(
  OUTPUT ${assets_cpp}
  COMMAND brivel_embed_assets ${assets_dir} ${assets_cpp}
  DEPENDS brivel_embed_assets ${assets_inputs}
  COMMENT "Embedding the interface files"
  VERBATIM)

add_library(brivel_assets STATIC ${assets_cpp})
target_link_libraries(brivel_assets PUBLIC brivel_host)
