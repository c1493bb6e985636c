# Shared build helpers. Each layer or subsystem folder adds its sources by glob, so
# adding a file to a folder never needs an edit here.

# qf_sources(<var> <dir>): every .cpp below <dir>.
function(qf_sources var dir)
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  set(${var} ${_src} PARENT_SCOPE)
endfunction()

# qf_include_modules(<dir>): includes every <dir>/*/module.cmake, so each sub-folder
# states its own system libraries and definitions for the target it belongs to.
macro(qf_include_modules dir)
  file(GLOB _mods CONFIGURE_DEPENDS ${dir}/*/module.cmake)
  foreach(_m ${_mods})
    include(${_m})
  endforeach()
endmacro()

# qf_add_subdirs(<dir>): add_subdirectory for every child folder with a CMakeLists.txt.
macro(qf_add_subdirs dir)
  file(GLOB _children CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  foreach(_c ${_children})
    get_filename_component(_d ${_c} DIRECTORY)
    add_subdirectory(${_d})
  endforeach()
endmacro()

# qf_static_layer(<name> <dir> [DEPS ...]): a static library from every source below <dir>.
function(qf_static_layer name dir)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  qf_sources(_src ${dir})
  if(NOT _src)
    set(_src ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# qf_add_test(<name> LABELS <l...> SOURCES <s...> LIBS <lib...>): one GoogleTest binary,
# registered with ctest under its labels. Tests run with HOME and XDG folders pointed
# at a scratch folder so that no test touches the real user's settings.
find_package(GTest REQUIRED)
include(GoogleTest)
function(qf_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set(_home ${CMAKE_BINARY_DIR}/testhome/${name})
  file(MAKE_DIRECTORY ${_home}/.config ${_home}/.local/share ${_home}/.local/state ${_home}/.cache)
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QF_TEST_FIXTURES=${CMAKE_SOURCE_DIR}/tests/fixtures;QF_SOURCE_DIR=${CMAKE_SOURCE_DIR};QF_BIN_DIR=${CMAKE_BINARY_DIR}/bin;HOME=${_home};XDG_CONFIG_HOME=${_home}/.config;XDG_DATA_HOME=${_home}/.local/share;XDG_STATE_HOME=${_home}/.local/state;XDG_CACHE_HOME=${_home}/.cache")
endfunction()
