# Links with mold or lld when one is installed, GNU ld otherwise.
# Every test binary, bench and tool is linked with the whole game, so linking is a large
# part of a build; GNU ld links such a program several times slower than either.
# VORANTE_LINKER names one (mold, lld, gold, bfd) to override the choice.
include(CheckLinkerFlag)

set(VORANTE_LINKER "" CACHE STRING "Linker for -fuse-ld (empty: mold, else lld, else the default)")
set(linker "${VORANTE_LINKER}")
if(NOT linker)
  find_program(VORANTE_MOLD_PROGRAM mold)
  find_program(VORANTE_LLD_PROGRAM ld.lld)
  if(VORANTE_MOLD_PROGRAM)
    set(linker mold)
  elseif(VORANTE_LLD_PROGRAM)
    set(linker lld)
  endif()
endif()
if(linker)
  check_linker_flag(CXX "-fuse-ld=${linker}" VORANTE_LINKER_${linker}_WORKS)
  if(VORANTE_LINKER_${linker}_WORKS)
    add_link_options(-fuse-ld=${linker})
    message(STATUS "Linking with ${linker}")
  else()
    message(STATUS "The compiler cannot link with ${linker}: linking with its default")
    set(linker "")
  endif()
endif()

