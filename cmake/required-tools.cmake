# Parts of the build that need a tool from the machine (libftdi1, CLI11,
# valgrind, sigrok-cli, Wine) are left out where the tool is missing, and say
# so. Under CI (the CI variable set, as .ci/run's caller sets it) .ci/run has
# installed every one of them, so a missing tool is a fault of the machine or
# of .ci/run: a failing test named ci_tool_missing.<tool> takes the place of
# the tests that could not be added, and names the package to install.
#
#   thermo_tool_missing(<tool> <Debian package> <what is left out>)

function(thermo_under_ci out)
  string(TOLOWER "$ENV{CI}" ci)
  if(ci STREQUAL "" OR ci MATCHES "^(0|false|no|off)$")
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

function(thermo_tool_missing tool package what)
  thermo_under_ci(under_ci)
  if(under_ci)
    message(WARNING "${tool} not found (Debian: ${package}): ${what}; under CI this fails the test ci_tool_missing.${tool}")
  else()
    message(STATUS "${tool} not found (Debian: ${package}): ${what}")
  endif()
  set_property(GLOBAL APPEND PROPERTY THERMO_MISSING_TOOLS "${tool}|${package}|${what}")
endfunction()

# Called once by tests/CMakeLists.txt, after every folder has had its say.
function(thermo_add_missing_tool_tests)
  thermo_under_ci(under_ci)
  if(NOT under_ci)
    return()
  endif()
  get_property(missing GLOBAL PROPERTY THERMO_MISSING_TOOLS)
  foreach(entry IN LISTS missing)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 tool)
    list(GET fields 1 package)
    list(GET fields 2 what)
    add_test(NAME ci_tool_missing.${tool}
      COMMAND ${CMAKE_COMMAND} -E echo "${tool} is not installed (Debian: ${package}): ${what}")
    # Whatever it prints fails it.
    set_tests_properties(ci_tool_missing.${tool} PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  endforeach()
endfunction()
