# The layer order of src/ (bottom first), shared with scripts/check_includes.py.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/layers.txt MORVA_LAYERS REGEX "^[^#]")
list(TRANSFORM MORVA_LAYERS STRIP)

# Every library folder has its place in the layer order.
function(morva_check_layer dir)
  if(NOT dir IN_LIST MORVA_LAYERS)
    message(FATAL_ERROR "src/${dir} is a library folder but not a layer in cmake/layers.txt")
  endif()
endfunction()

# A subsystem library built from every source file in its folder, so that
# adding a file never means editing a list.
function(morva_library name dir)
  morva_check_layer(${dir})
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  if(NOT _srcs)
    # An empty folder still makes a real library, so link lines stay the same.
    set(_srcs ${CMAKE_BINARY_DIR}/empty_${name}.cpp)
    file(WRITE ${_srcs} "")
  endif()
  add_library(${name} STATIC ${_srcs})
endfunction()

# One test program per *_test.cpp, so a broken test file stops only itself.
# Targets named in MORVA_THREAD_TESTS get the ctest label "tsan" and are built
# by the target morva_thread_tests.
function(morva_tests dir)
  cmake_parse_arguments(MT "" "" "LIBS;PROPS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${dir})
    string(REPLACE "/" "_" _prefix "${_rel}")
    set(_target "${_prefix}_${_n}")
    add_executable(${_target} ${_t})
    target_link_libraries(${_target} PRIVATE ${MT_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(${_target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${_target} PRIVATE
      MORVA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      MORVA_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
      MORVA_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set(_props ${MT_PROPS})
    # Thread tests are labelled, so the ThreadSanitizer pass finds them by label.
    if(_target IN_LIST MORVA_THREAD_TESTS)
      list(APPEND _props LABELS tsan)
      add_dependencies(morva_thread_tests ${_target})
    endif()
    gtest_discover_tests(${_target} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
  endforeach()
endfunction()
