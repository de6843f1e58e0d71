# Windows: the three libraries are Ftd2xx.dll, each in its folder of its own
# (sim/lib, sim/lib-nogetbitmode, sim/lib-noread), never beside the programs in bin/: the
# loader looks in the program's folder first, where a user puts the vendor's
# library. On 32-bit Windows a .def file exports the __stdcall entry points
# under their plain names; on 64-bit there is one calling convention and no
# decoration.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_sources(ftd2xx_sim PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ftd2xx.def)
  target_sources(ftd2xx_sim_nogetbitmode PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ftd2xx_nogetbitmode.def)
  target_sources(ftd2xx_sim_noread PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ftd2xx_noread.def)
endif()
