# Headers by layer. Every header is included by its path from the source root
# ("i2c/link.h", "platform/port_io.h"), but the source root itself is on no
# include path: a target reaches a header only through the include root of a
# target it links, so an include across layers that the target does not link
# fails to build ("i2c/temp.h: No such file or directory").
#
#   thermo_headers(<target> <PUBLIC|PRIVATE|INTERFACE> <path>...)
#
# makes <build>/include/<scope>/<target>/<path> a link to <source>/<path> and
# puts <build>/include/<scope>/<target> on <target>'s include path with that
# scope: PUBLIC and INTERFACE headers are what the target's users include,
# PRIVATE ones only its own sources. tests/layers checks the rule.
#
# The links are made anew at each configure, so a header taken off a list is
# no longer reachable.
file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/include)

function(thermo_headers target scope)
  string(TOLOWER ${scope} scope_dir)
  set(root ${CMAKE_BINARY_DIR}/include/${scope_dir}/${target})
  foreach(path IN LISTS ARGN)
    set(original ${CMAKE_SOURCE_DIR}/${path})
    if(NOT EXISTS ${original})
      message(FATAL_ERROR "thermo_headers(${target}): ${path} does not exist")
    endif()
    set(link ${root}/${path})
    get_filename_component(folder ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${original} ${link} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
