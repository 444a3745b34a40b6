# cmake -P script: install BUILD_DIR into WORK_DIR/prefix, then build and run every check
# of the consumer project against that prefix alone, by find_package and by pkg-config.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${result}): ${command}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The mocks header is for test code: no installed library may need gmock or gtest.
file(GLOB installed_libraries ${prefix}/lib*/*.so)
foreach(library ${installed_libraries})
  execute_process(COMMAND readelf -d ${library} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "readelf cannot read ${library}")
  endif()
  if(dynamic MATCHES "NEEDED[^\n]*(gmock|gtest)")
    message(FATAL_ERROR "${library} needs ${CMAKE_MATCH_1}")
  endif()
endforeach()

# Sanitized libraries need sanitized programs.
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE} -fno-omit-frame-pointer")
endif()

# A program linked against the prefix must find the libraries by itself.
unset(ENV{LD_LIBRARY_PATH})

# find_package: the consumer registers each check as a test of its own. It asks for C++14,
# which the package's targets must raise to the C++17 their headers need.
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
  -DCMAKE_CXX_STANDARD=14 "-DCMAKE_CXX_FLAGS=${flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake --parallel 4)
run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK_DIR}/cmake --output-on-failure)

# pkg-config: every check's source compiled with the flags cfgsvr.pc gives.
set(ENV{PKG_CONFIG_PATH} "")
file(GLOB_RECURSE pc_files ${prefix}/cfgsvr.pc)
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
execute_process(COMMAND pkg-config --cflags --libs cfgsvr
  OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config cannot find cfgsvr in ${pc_dir}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(sanitize_flags UNIX_COMMAND "${flags}")
# Checks that take more than cfgsvr's flags, by the name of their source.
set(pc_extra_mocks gmock_main)
file(GLOB checks ${CONSUMER_DIR}/*.cpp)
foreach(source ${checks})
  get_filename_component(name ${source} NAME_WE)
  set(extra_flags "")
  if(pc_extra_${name})
    execute_process(COMMAND pkg-config --cflags --libs ${pc_extra_${name}}
      OUTPUT_VARIABLE extra_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "pkg-config cannot find ${pc_extra_${name}}")
    endif()
    separate_arguments(extra_flags UNIX_COMMAND "${extra_flags}")
  endif()
  set(program ${WORK_DIR}/pkg-config/${name})
  file(MAKE_DIRECTORY ${WORK_DIR}/pkg-config)
  # Optimised and with warnings as errors: the installed headers are not system headers
  # to a program that takes its flags from pkg-config. -std=c++14 comes first, as a
  # project's own flags would: cfgsvr.pc's standard must win over it.
  run(${CXX} -std=c++14 -O2 -Wall -Wextra -Werror ${sanitize_flags} ${source}
    -o ${program} ${pc_flags} ${extra_flags})
  # No LD_LIBRARY_PATH: the rpath from cfgsvr.pc finds the libraries.
  run(${program})
endforeach()
