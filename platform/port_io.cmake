# Legacy port I/O: the interface (port_io, platform/port_io.h) and its backend
# for the real ports (port_io_native), one source per OS; the simulated
# backend lives in sim/lpt (port_io_sim). A program links one backend.
add_library(port_io INTERFACE)
thermo_headers(port_io INTERFACE platform/port_io.h)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(port_io_native_sources ${CMAKE_CURRENT_LIST_DIR}/port_io_linux.cpp)
elseif(WIN32)
  # Through a port-I/O driver library loaded at run time (inpout32.dll).
  set(port_io_native_sources ${CMAKE_CURRENT_LIST_DIR}/port_io_win32.cpp)
endif()

if(port_io_native_sources)
  add_library(port_io_native STATIC ${port_io_native_sources})
  target_link_libraries(port_io_native PUBLIC port_io PRIVATE project_warnings)
  if(WIN32)
    target_link_libraries(port_io_native PRIVATE platform_dynlib)
  endif()
endif()
