# Fails when LIBRARY needs a call that only the host runtime has (ABinderHost_*) by a
# strong reference: a device's binder library lacks them, and the loader would refuse the
# library there. A weak reference resolves to null and the library checks it.
#   cmake -DLIBRARY=<lib.so> -P HostOnlyReferences.cmake
find_program(NM NAMES nm REQUIRED)
execute_process(
  COMMAND ${NM} -D --undefined-only --format=posix ${LIBRARY}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

# posix format: "<name> <type>", type U for a strong undefined reference, w or v for a weak one.
string(REPLACE "\n" ";" lines "${listing}")
set(strong "")
foreach(line IN LISTS lines)
  if(line MATCHES "^(ABinderHost_[A-Za-z0-9_]*)(@[^ ]*)? ([A-Za-z])")
    # Copied first: the next MATCHES clears CMAKE_MATCH_*.
    set(name "${CMAKE_MATCH_1}")
    set(type "${CMAKE_MATCH_3}")
    if(NOT type MATCHES "^[wv]$")
      list(APPEND strong "${name}")
    endif()
  endif()
endforeach()
if(strong)
  list(JOIN strong "\n  " names)
  message(FATAL_ERROR "${LIBRARY} needs host-only calls by strong references:\n  ${names}\n"
                      "Declare them weak and check their address before calling.")
endif()
