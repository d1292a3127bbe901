# One file per system: a source whose name ends in _windows.cpp (or
# _windows_test.cpp) belongs to the Windows build, one ending in _posix.cpp (or
# _posix_test.cpp) to the Linux build. zelkdb_keep_system_sources(<list var>)
# drops the other system's files from the list.
function(zelkdb_keep_system_sources var)
  if(WIN32)
    list(FILTER ${var} EXCLUDE REGEX "_posix(_test)?\\.cpp$")
  else()
    list(FILTER ${var} EXCLUDE REGEX "_windows(_test)?\\.cpp$")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()
