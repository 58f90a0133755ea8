# The batches of a target: its .cpp files, in their order, a given number to a batch file
# that includes them; the files listed under ALONE, and those with compile settings of
# their own, are compiled on their own. CMake's UNITY_BUILD writes the same batches, but
# includes each file by its absolute path: a clone in another folder then misses the
# compiler cache on every batch, as the path is part of the text the cache looks up (and
# of __FILE__, which assert expands). These batch files include their files by the path
# from the batch file's folder, the same in every clone that keeps its build tree in the
# same place under it. Called at the end of the folder's CMakeLists.txt, when a file's
# own settings made after the target are known.
function(vorante_make_batches target size)
  get_target_property(sources ${target} SOURCES)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/Batches)
  set(batch)
  set(batches)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    set(own FALSE)
    foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                     INCLUDE_DIRECTORIES HEADER_FILE_ONLY)
      get_source_file_property(value ${source} ${property})
      if(value)
        set(own TRUE)
      endif()
    endforeach()
    if(own)
      continue()
    endif()
    list(APPEND batch ${source})
    list(LENGTH batch count)
    if(count EQUAL size)
      string(REPLACE ";" "|" batch "${batch}")
      list(APPEND batches "${batch}")
      set(batch)
    endif()
  endforeach()
  if(batch)
    string(REPLACE ";" "|" batch "${batch}")
    list(APPEND batches "${batch}")
  endif()
  set(index 0)
  set(batch_files)
  foreach(batch IN LISTS batches)
    string(REPLACE "|" ";" batch "${batch}")
    set(text "// The batch ${index} of ${target}, made by the build: each file by its path from here.\n")
    foreach(source ${batch})
      file(RELATIVE_PATH path ${folder} ${source})
      string(APPEND text "\n#include \"${path}\"\n")
    endforeach()
    set(file ${folder}/batch_${index}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
    list(APPEND batch_files ${file})
    set_source_files_properties(${batch} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR index "${index} + 1")
  endforeach()
  target_sources(${target} PRIVATE ${batch_files})
endfunction()

# vorante_library(<target> USES <targets...> [LIBS <libraries...>] [ALONE <files...>])
# One static library per subsystem folder, made of every .cpp in that folder and below.
# The game subsystems call each other in both directions, so what a target uses may
# name targets that use it in turn; CMake links such static cycles by repeating them.
# ALONE names the files compiled on their own in a batched build (VORANTE_UNITY_LIBRARIES).
function(vorante_library target)
  cmake_parse_arguments(ARG "" "" "USES;LIBS;ALONE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  if(VORANTE_UNITY_LIBRARIES)
    # The files of a library share most of their headers: compiled in batches of eight
    # they are parsed once per batch, and a fresh sanitizer build of the libraries takes
    # about a third of the processor time. Batches of eight keep a full build's last
    # library spread over the processors. A file whose file-local names (helpers in an
    # anonymous namespace, static functions) clash with a neighbour's is named under
    # ALONE and stays on its own: a clash of constants or types does not compile, but a
    # helper of the same name as a function another file calls can take that call over
    # without a word. scripts/unity-clashes.py lists such files from the objects of a
    # build without batches.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    if(ARG_ALONE)
      set_source_files_properties(${ARG_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    cmake_language(EVAL CODE "cmake_language(DEFER CALL vorante_make_batches ${target} 8)")
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/Source)
  target_link_libraries(${target} PUBLIC ${ARG_USES} ${ARG_LIBS})
  set_property(TARGET ${target} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
  set_property(TARGET ${target} PROPERTY LINKER_LANGUAGE CXX)
  set_property(GLOBAL APPEND PROPERTY VORANTE_GAME_LIBRARIES ${target})
endfunction()

# vorante_test(<name> [LINK <targets...>] [ENV <NAME=value...>] [TIMEOUT <seconds>]
#              [SHARDS <count>] [ALONE <files...>])
# One GoogleTest binary per library target, made of every .cpp in the test folder.
# ALONE names the files compiled on their own in a batched build (VORANTE_UNITY_TESTS).
# By default a test binary links the whole group of libraries, as the program does, so
# that the life cycle resolves in any order; the framework and the platform layer call
# no game subsystem, so their tests link only what they name.
function(vorante_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "LINK;ENV;ALONE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  if(VORANTE_UNITY_TESTS)
    # Test files include the same heavy headers and instantiate the same templates; compiled
    # together in batches they are parsed and generated once per batch instead of once per
    # file: the test objects take less than half the time. File-local names (helpers in an
    # anonymous namespace, constants) must then differ between the files of a batch; a
    # file whose names clash with a neighbour's is named under ALONE and stays on its own.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL vorante_make_batches ${name} 16)")
    # A test fixture in an anonymous namespace is right in a source file; included into a
    # batch, the file looks like a header to the compiler, which then warns on every test.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    if(ARG_ALONE)
      set_source_files_properties(${ARG_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
  if(ARG_LINK)
    set(libs ${ARG_LINK})
  else()
    get_property(libs GLOBAL PROPERTY VORANTE_GAME_LIBRARIES)
  endif()
  target_link_libraries(${name} PRIVATE "$<LINK_GROUP:RESCAN,${libs}>" GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/Source ${CMAKE_SOURCE_DIR}/tests)
  # Test content is written with the content writers, and the default content is made
  # before the tests run on it.
  target_link_libraries(${name} PRIVATE assetwriter)
  add_dependencies(${name} content)
  # The source folder reaches tests through the environment, not the compile line, so
  # that every clone of the project shares one compiler cache.
  set(environment "VORANTE_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${ARG_ENV})
  # A binary runs as one test, all its cases in one process, or as SHARDS tests, each a
  # share of its cases (GoogleTest's own sharding) so that they run side by side. A test
  # per case, as discovery makes them, starts the binary once for each of several
  # thousand cases: loading a sanitizer build of the whole game and checking it for
  # leaks at the end costs about a processor-second each time, far more than most cases
  # take, and was more than half of the test run. A failing case is named in the
  # binary's output.
  set(tests ${name})
  if(ARG_SHARDS)
    set(tests)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}_${shard} COMMAND ${name})
      set_tests_properties(${name}_${shard} PROPERTIES ENVIRONMENT
                           "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
      list(APPEND tests ${name}_${shard})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endif()
  if(ARG_ENV OR ARG_SHARDS)
    # Such a test runs the whole program or races on the default content, or is long
    # enough to be shared out, and is among the longest; on a fresh build CTest has no timings yet and would start it wherever
    # it falls in the list, often last, so that the run ends on it alone on one
    # processor. A high cost starts it first.
    set_tests_properties(${tests} PROPERTIES COST 1000)
  endif()
  # The limit is for all the cases of the test together: the run's default of two
  # minutes is meant for one case.
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
