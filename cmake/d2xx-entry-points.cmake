# The adapter interface's entry points for the build, read from their one
# list in adapters/d2xx_api.h (D2XX_ENTRY_POINTS) by the C compiler's
# preprocessor, so that the list has no reader but the compiler:
#   D2XX_ENTRY_POINTS           every name, in the list's order
#   D2XX_REQUIRED_ENTRY_POINTS  those the link does not open the adapter without
# An edit of the header configures the build again.
#
#   d2xx_exports(<target> [REQUIRED_ONLY] [WITHOUT <name>...] [OTHERS <prefix>...])
#
# What an adapter library of ours exports: the list's entry points (only the
# required ones with REQUIRED_ONLY, less those named after WITHOUT), and
# functions of its own whose names start with one of the OTHERS prefixes.
# On Linux a version script keeps everything else local (the C++ runtime,
# libftdi); on every system the library is checked after each link, and the
# build fails if an entry point is missing or anything else is exported
# (cmake/check-exports.cmake; d2xx_export_check() below gives its command,
# which tests/sim also runs on purpose against the wrong list).

set(d2xx_header ${PROJECT_SOURCE_DIR}/adapters/d2xx_api.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${d2xx_header})
set(d2xx_probe ${CMAKE_BINARY_DIR}/d2xx_entry_points.c)
file(CONFIGURE OUTPUT ${d2xx_probe} CONTENT [[
#include "@d2xx_header@"
#define D2XX_LIST(name, use, parameters) d2xx_entry_point name #use;
D2XX_ENTRY_POINTS(D2XX_LIST)
]] @ONLY)
execute_process(
  COMMAND ${CMAKE_C_COMPILER} -E -P ${d2xx_probe}
  OUTPUT_VARIABLE d2xx_expanded
  ERROR_VARIABLE d2xx_errors
  RESULT_VARIABLE d2xx_result)
if(NOT d2xx_result EQUAL 0)
  message(FATAL_ERROR "the preprocessor could not expand the entry points of ${d2xx_header}:\n${d2xx_errors}")
endif()
set(D2XX_ENTRY_POINTS "")
set(D2XX_REQUIRED_ENTRY_POINTS "")
string(REGEX MATCHALL "d2xx_entry_point [A-Za-z_0-9]+ \"D2XX_[A-Z]+\"" d2xx_entries "${d2xx_expanded}")
foreach(entry IN LISTS d2xx_entries)
  string(REGEX MATCH "^d2xx_entry_point ([A-Za-z_0-9]+) \"(D2XX_[A-Z]+)\"$" _ "${entry}")
  list(APPEND D2XX_ENTRY_POINTS ${CMAKE_MATCH_1})
  if(CMAKE_MATCH_2 STREQUAL "D2XX_REQUIRED")
    list(APPEND D2XX_REQUIRED_ENTRY_POINTS ${CMAKE_MATCH_1})
  elseif(NOT CMAKE_MATCH_2 MATCHES "^D2XX_(OPTIONAL|TUNING)$")
    message(FATAL_ERROR "${d2xx_header}: ${CMAKE_MATCH_1} is ${CMAKE_MATCH_2}, not D2XX_REQUIRED, D2XX_OPTIONAL or D2XX_TUNING")
  endif()
endforeach()
if(NOT D2XX_REQUIRED_ENTRY_POINTS)
  message(FATAL_ERROR "no required entry point found in ${d2xx_header}")
endif()

function(d2xx_exports target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "REQUIRED_ONLY" "" "WITHOUT;OTHERS")
  if(arg_REQUIRED_ONLY)
    set(names ${D2XX_REQUIRED_ENTRY_POINTS})
  else()
    set(names ${D2XX_ENTRY_POINTS})
  endif()
  foreach(name IN LISTS arg_WITHOUT)
    if(NOT name IN_LIST names)
      message(FATAL_ERROR "d2xx_exports(${target}): ${name} is not among its entry points")
    endif()
  endforeach()
  list(REMOVE_ITEM names ${arg_WITHOUT})

  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Any FT_ name with an export mark stays visible, so that the check
    # below sees one that the list lacks.
    set(global "    FT_*;\n")
    foreach(prefix IN LISTS arg_OTHERS)
      string(APPEND global "    ${prefix}*;\n")
    endforeach()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global:\n@global@  local:\n    *;\n};\n" @ONLY)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()

  # 32-bit Windows decorates a __stdcall name with @ and its argument bytes
  # (FT_Open@8); the library exports the plain name too, as the vendor's does.
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_options(${target} PRIVATE "LINKER:--add-stdcall-alias")
  endif()

  d2xx_export_check(check $<TARGET_FILE:${target}> EXPECTED ${names} OTHERS ${arg_OTHERS})
  add_custom_command(TARGET ${target} POST_BUILD COMMAND ${check} VERBATIM)
endfunction()

# d2xx_export_check(<out var> <library file> [EXPECTED <name>...] [OTHERS <prefix>...]):
# the command that checks the library's exports (cmake/check-exports.cmake).
function(d2xx_export_check out library)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "EXPECTED;OTHERS")
  if(WIN32)
    set(format PE)
    set(tool ${CMAKE_OBJDUMP})
  else()
    set(format ELF)
    set(tool ${CMAKE_NM})
  endif()
  if(NOT tool)
    message(FATAL_ERROR "no ${format} symbol tool (CMAKE_NM, CMAKE_OBJDUMP) to check ${library} with")
  endif()
  string(REPLACE ";" "," expected "${arg_EXPECTED}")
  string(REPLACE ";" "," others "${arg_OTHERS}")
  set(${out} ${CMAKE_COMMAND} -DTOOL=${tool} -DFORMAT=${format} -DLIBRARY=${library}
    "-DEXPECTED=${expected}" "-DOTHERS=${others}" -P ${PROJECT_SOURCE_DIR}/cmake/check-exports.cmake PARENT_SCOPE)
endfunction()
