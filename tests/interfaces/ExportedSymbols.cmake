# Compares the defined dynamic symbols of LIBRARY (demangled names, sorted) with the
# list in LIST, and prints what differs. With UPDATE=ON it rewrites LIST instead.
#   cmake -DLIBRARY=<lib.so> -DLIST=<exported-symbols.txt> [-DUPDATE=ON] -P ExportedSymbols.cmake
find_program(NM NAMES nm REQUIRED)
execute_process(
  COMMAND ${NM} -D --defined-only --demangle --format=posix ${LIBRARY}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

# posix format: "<name> <type> <value> [<size>]"; the name itself may hold spaces, so cut
# the last fields off the end.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(actual "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE " [A-Za-z] [0-9a-f]+( [0-9a-f]+)?$" "" name "${line}")
  list(APPEND actual "${name}")
endforeach()
list(REMOVE_DUPLICATES actual)
list(SORT actual)

if(UPDATE)
  list(JOIN actual "\n" text)
  file(WRITE ${LIST} "${text}\n")
  list(LENGTH actual count)
  message(STATUS "Wrote ${count} symbols to ${LIST}")
  return()
endif()

file(STRINGS ${LIST} expected)
list(SORT expected)
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(extra ${actual})
list(REMOVE_ITEM extra ${expected})
if(missing OR extra)
  set(report "The library's exports differ from ${LIST}:\n")
  foreach(name IN LISTS missing)
    string(APPEND report "  - ${name}   (listed, not exported)\n")
  endforeach()
  foreach(name IN LISTS extra)
    string(APPEND report "  + ${name}   (exported, not listed)\n")
  endforeach()
  string(APPEND report "Regenerate the list with the target cfgsvr_update_exported_symbols "
                       "once the change is deliberate.")
  message(FATAL_ERROR "${report}")
endif()
