# Links with mold or lld when one is installed, GNU ld otherwise.
# Every test binary, bench and tool is linked with the whole game, so linking is a large
# part of a build; GNU ld links such a program several times slower than either.
# VORANTE_LINKER names one (mold, lld, gold, bfd) to override the choice.
include(CheckLinkerFlag)
include(CheckCXXSourceRuns)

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

# vorante_add_link_option_if_supported(<option>)
# Adds a link option that the chosen linker takes without a warning and whose program
# starts: older linkers warn on -z values they do not know and link anyway, which would
# say so on every link, and some pack relocations in a way the C library refuses to load.
function(vorante_add_link_option_if_supported option)
  string(MAKE_C_IDENTIFIER "VORANTE_LINK_${linker}_${option}" result)
  set(CMAKE_REQUIRED_LINK_OPTIONS "LINKER:--fatal-warnings,${option}")
  if(linker)
    list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=${linker})
  endif()
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_runs("int main() { return 0; }" ${result})
  if(${result})
    add_link_options("LINKER:${option}")
  endif()
endfunction()
