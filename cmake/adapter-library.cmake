# adapter_library(<target> <folder> [NAME <name>] SOURCES <file>...)
#
# A library that stands in for a vendor's library, by default the chip
# vendor's adapter library: named as the vendor names it (libftd2xx.so,
# Ftd2xx.dll on Windows; NAME gives another, e.g. inpout32 for inpout32.dll)
# and built into <build>/<folder>, a folder of its own, so that a program
# loads it only when the loader is pointed there; a plain run still finds the
# real library.
# Symbols are hidden unless marked for export; an adapter library of the
# chip vendor's kind then states what it exports with d2xx_exports()
# (cmake/d2xx-entry-points.cmake).
function(adapter_library target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "NAME" "SOURCES")
  set(dir ${CMAKE_BINARY_DIR}/${folder})
  add_library(${target} SHARED ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE project_warnings)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ftd2xx
    LIBRARY_OUTPUT_DIRECTORY ${dir}
    RUNTIME_OUTPUT_DIRECTORY ${dir}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    # Ftd2xx.dll, with its import library (Ftd2xx.dll.a) beside it.
    set_target_properties(${target} PROPERTIES
      PREFIX "" IMPORT_PREFIX "" OUTPUT_NAME Ftd2xx ARCHIVE_OUTPUT_DIRECTORY ${dir})
  endif()
  if(arg_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_NAME})
  endif()
endfunction()
