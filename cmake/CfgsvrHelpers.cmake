# Flags live here once; every folder builds through cfgsvr_library and cfgsvr_test.

set(CFGSVR_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wnon-virtual-dtor -Wsuggest-override)
if(CFGSVR_WERROR)
  list(APPEND CFGSVR_WARNINGS -Werror)
endif()

if(CFGSVR_SANITIZE)
  string(REPLACE "," ";" _cfgsvr_sanitizers "${CFGSVR_SANITIZE}")
  set(_cfgsvr_sanitize_flags "-fsanitize=${CFGSVR_SANITIZE}" -fno-omit-frame-pointer)
  if("undefined" IN_LIST _cfgsvr_sanitizers)
    list(APPEND _cfgsvr_sanitize_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_cfgsvr_sanitize_flags})
  add_link_options(${_cfgsvr_sanitize_flags})
endif()

# cfgsvr_library(NAME SOURCES ... [DEPS ...] [INCLUDES ...])
# An object library: its objects go into one of the shared libraries and its
# include directories travel with it.
function(cfgsvr_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;INCLUDES" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${CFGSVR_WARNINGS})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(ARG_INCLUDES)
    target_include_directories(${name} PUBLIC ${ARG_INCLUDES})
  endif()
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# cfgsvr_shared_library(NAME OUTPUT VERSION SOVERSION OBJECTS ... [DEPS ...])
# Combines object libraries into one shared library with a versioned SONAME. The
# objects are linked privately; their include directories and DEPS become the
# library's public usage requirements.
function(cfgsvr_shared_library name)
  cmake_parse_arguments(ARG "" "OUTPUT;VERSION;SOVERSION" "OBJECTS;DEPS" ${ARGN})
  add_library(${name} SHARED)
  target_link_libraries(${name} PRIVATE ${ARG_OBJECTS} PUBLIC ${ARG_DEPS})
  foreach(o IN LISTS ARG_OBJECTS)
    target_include_directories(${name} PUBLIC
      $<BUILD_INTERFACE:$<TARGET_PROPERTY:${o},INTERFACE_INCLUDE_DIRECTORIES>>)
  endforeach()
  target_include_directories(${name} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${ARG_OUTPUT}
    VERSION ${ARG_VERSION}
    SOVERSION ${ARG_SOVERSION}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # Clang links its sanitizer runtime into executables only, so a sanitized shared library
  # leaves the runtime's symbols to the executable that loads it.
  if(NOT (CFGSVR_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# cfgsvr_program(NAME SOURCES ... [DEPS ...])
# A program of the top layer (tools/, examples/), built into CFGSVR_PROGRAM_DIR.
function(cfgsvr_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${CFGSVR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CFGSVR_PROGRAM_DIR})
endfunction()

include(GoogleTest)

# cfgsvr_test(NAME SOURCES ... [DEPS ...])
# A GoogleTest binary, registered with ctest one test case at a time.
function(cfgsvr_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${CFGSVR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
