# One static library per source folder: every *.cpp in it, with *_win.cpp only on
# Windows and *_posix.cpp only elsewhere. With RECURSE the folder's sub-folders
# count too, except program/, which holds an executable's own sources.
function(vl_folder_sources out dir)
  if("RECURSE" IN_LIST ARGN)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(FILTER srcs EXCLUDE REGEX "^${dir}/program/")
  else()
    file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  endif()
  set(kept)
  foreach(s IN LISTS srcs)
    if(s MATCHES "_win\\.cpp$" AND NOT WIN32)
      continue()
    endif()
    if(s MATCHES "_posix\\.cpp$" AND WIN32)
      continue()
    endif()
    list(APPEND kept "${s}")
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# Compiles a target's sources a few at a time in one unit each, so that the headers they share
# are parsed once per unit rather than once per source: most of a source's compile time here.
# unity_names.py packs them into units in which no source's file-local name meets another's
# (and sources that include the system's window headers only with each other); those named in
# `alone` stay alone.
function(vl_unity_groups target dir srcs alone)
  if(NOT VL_UNITY)
    return()
  endif()
  file(GLOB_RECURSE dir_cpp "${dir}/*.cpp")
  foreach(s IN LISTS dir_cpp)
    file(RELATIVE_PATH rel "${dir}" "${s}")
    if(NOT s IN_LIST srcs)
      list(APPEND alone "${rel}")  # another platform's source, or not this target's
    endif()
  endforeach()
  execute_process(
    COMMAND /usr/bin/python3 "${CMAKE_SOURCE_DIR}/tests/support/unity_names.py" groups
      "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/src" "${dir}" ${VL_UNITY_BATCH} ${alone}
    OUTPUT_VARIABLE unity_groups RESULT_VARIABLE unity_rc)
  if(NOT unity_rc EQUAL 0)
    message(FATAL_ERROR "unity_names.py could not group ${dir}")
  endif()
  # A new helper in a source may regroup them: the sources are inputs of the configuration.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${srcs})
  # The units are written here rather than by CMake's own unity build, whose units name their
  # sources by absolute path: a unit that names them relative to itself reads the same in every
  # clone, so the compiler cache finds what another clone compiled without preprocessing it.
  set(unit_dir "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/Unity")
  set(groups)
  while(unity_groups)
    list(POP_FRONT unity_groups s group)
    file(RELATIVE_PATH rel "${unit_dir}" "${dir}/${s}")
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(unit_${group} "")  # not a same-named variable of the calling folder
    endif()
    string(APPEND unit_${group} "#include \"${rel}\"\n")
    set_source_files_properties("${dir}/${s}" TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  endwhile()
  foreach(group IN LISTS groups)
    # Written only when it changes, so that a new configuration rebuilds nothing.
    file(CONFIGURE OUTPUT "${unit_dir}/unity_${group}_cxx.cxx" CONTENT "${unit_${group}}" @ONLY)
    target_sources(${target} PRIVATE "${unit_dir}/unity_${group}_cxx.cxx")
  endforeach()
endfunction()

# Precompiled headers: the standard headers nearly every source includes, parsed once per
# configuration and loaded by every unit. Two hosts, since a precompiled header is only used
# with the flags it was made with: one for the libraries, one (at the test programs' -Og, with
# GoogleTest) for the test programs.
set(VL_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex>
  <optional> <set> <sstream> <stdexcept> <string> <string_view> <utility> <vector>)

function(vl_pch_host target)
  cmake_parse_arguments(A "" "" "HEADERS;OPTIONS;LIBS" ${ARGN})
  set(anchor "${CMAKE_BINARY_DIR}/pch/${target}.cpp")
  if(NOT EXISTS "${anchor}")
    file(WRITE "${anchor}" "// Only carries the precompiled header.\n")
  endif()
  add_library(${target} OBJECT "${anchor}")
  if(A_OPTIONS)
    target_compile_options(${target} PRIVATE ${A_OPTIONS})
  endif()
  if(A_LIBS)
    target_link_libraries(${target} PRIVATE ${A_LIBS})
  endif()
  target_precompile_headers(${target} PRIVATE ${A_HEADERS})
  # A compiled header's bytes differ from build to build (the compiler writes its own memory
  # layout), so ccache, hashing it, would miss every unit of a new build folder. Told to hash this
  # description of the header instead, it finds what another clone compiled.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(pch_file "cmake_pch.hxx.pch")
  else()
    set(pch_file "cmake_pch.hxx.gch")
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/${pch_file}.sum"
    CONTENT "${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_VERSION}
${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}
$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>
$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>
$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>
${A_HEADERS}
")
endfunction()

function(vl_use_pch target host)
  if(VL_PCH AND TARGET ${host})
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()

function(vl_add_library folder)
  cmake_parse_arguments(A "" "" "DEPS;WIN_LIBS" ${ARGN})
  vl_folder_sources(srcs "${CMAKE_CURRENT_SOURCE_DIR}" RECURSE)
  if(NOT srcs)
    # A folder whose first sources are still being written: headers only.
    add_library(vl_${folder} INTERFACE)
    target_include_directories(vl_${folder} INTERFACE "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(vl_${folder} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(vl_${folder} STATIC ${srcs})
  vl_unity_groups(vl_${folder} "${CMAKE_CURRENT_SOURCE_DIR}" "${srcs}" "")
  vl_use_pch(vl_${folder} vl_pch_src)
  target_include_directories(vl_${folder} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  if(A_DEPS)
    target_link_libraries(vl_${folder} PUBLIC ${A_DEPS})
  endif()
  if(WIN32 AND A_WIN_LIBS)
    target_link_libraries(vl_${folder} PUBLIC ${A_WIN_LIBS})
  endif()
endfunction()

# One test program per folder. Under Wine each program runs once as a whole, since every wine
# start costs time; with VL_TEST_SHARDS (the native and sanitizer configurations) in that many
# shards of one process each; otherwise (the thread sanitizer's, which picks test cases by name)
# ctest lists every test case.
# ALONE names sources that keep to their own unit in the unity build for a reason the name check
# cannot see (a file-scope type or constant that another source also declares).
# FULL_SANITIZE keeps UndefinedBehaviorSanitizer on the test sources too, for a folder whose
# tests call code the headers hold (and so compile into the test program) with inputs the
# libraries never give it.
function(vl_add_test folder)
  cmake_parse_arguments(A "FULL_SANITIZE" "TIMEOUT" "DEPS;WIN_LIBS;ALONE" ${ARGN})
  vl_folder_sources(srcs "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT srcs)
    return()
  endif()
  file(GLOB fixture_scripts CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/fixtures/*.py")
  foreach(script IN LISTS fixture_scripts)
    file(RELATIVE_PATH rel "${CMAKE_CURRENT_SOURCE_DIR}" "${script}")
    vl_add_fixture_script(${folder} "${rel}")
  endforeach()
  set(name test_${folder})
  add_executable(${name} ${srcs})
  # The test sources share most of their headers and templates: compiled a few at a time in one
  # unit each, they parse and instantiate those once per batch rather than once per file. Test
  # sources at -Og: what they compute themselves is small beside the code under test, which
  # keeps the configuration's own optimisation; under the sanitizers -Og compiles the large
  # test bodies in less than half the time -O1 takes.
  target_compile_options(${name} PRIVATE -Og)
  vl_unity_groups(${name} "${CMAKE_CURRENT_SOURCE_DIR}" "${srcs}" "${A_ALONE}")
  if(VL_TEST_SANITIZE AND NOT A_FULL_SANITIZE)
    target_compile_options(${name} PRIVATE ${VL_TEST_SANITIZE})
  endif()
  # The shared precompiled header is made with the test programs' usual checks.
  if(NOT (VL_TEST_SANITIZE AND A_FULL_SANITIZE))
    vl_use_pch(${name} vl_pch_test)
  endif()
  target_link_libraries(${name} PRIVATE vl_testmain ${A_DEPS})
  if(WIN32 AND A_WIN_LIBS)
    target_link_libraries(${name} PRIVATE ${A_WIN_LIBS})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    # COST: see vl_run_long_tests_first.
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} FIXTURES_REQUIRED "vl_fixtures_${folder}"
      COST 200)
  elseif(VL_TEST_SHARDS GREATER 0)
    # Each program in a few shards, every shard one process: a process per test case pays a
    # thousand times over what a program sets up once (suites that read the corpus, and under
    # the sanitizers half a second to start).
    math(EXPR last "${VL_TEST_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}_shard${i} COMMAND ${name})
      set_tests_properties(${name}_shard${i} PROPERTIES TIMEOUT 1800
        FIXTURES_REQUIRED "vl_fixtures_${folder}" LABELS ${folder}
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${VL_TEST_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${A_TIMEOUT} FIXTURES_REQUIRED "vl_fixtures_${folder}" LABELS ${folder})
  endif()
endfunction()

# A Python script that makes test inputs or independent expectations for a
# folder's tests; ctest runs it natively before that folder's tests.
function(vl_add_fixture_script folder script)
  get_filename_component(stem "${script}" NAME_WE)
  set(outdir "${CMAKE_BINARY_DIR}/testdata/${folder}")
  add_test(NAME fixture_${folder}_${stem}
    COMMAND /usr/bin/python3 "${CMAKE_CURRENT_SOURCE_DIR}/${script}" "${outdir}" "${VL_CORPUS_DIR}")
  set_tests_properties(fixture_${folder}_${stem} PROPERTIES FIXTURES_SETUP "vl_fixtures_${folder}"
    TIMEOUT 300 LABELS fixture)
endfunction()

function(vl_add_bench name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(bench_${name} "${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp")
  target_link_libraries(bench_${name} PRIVATE benchmark::benchmark ${A_DEPS})
  target_compile_definitions(bench_${name} PRIVATE "VL_CORPUS_DIR=\"${VL_CORPUS_DIR}\"")
  vl_use_pch(bench_${name} vl_pch_src)
endfunction()

# libFuzzer target; the fuzz configuration runs each briefly on its seeds.
# MAX_LEN bounds the inputs (seeds longer than it are cut to it): a target
# whose work grows with the input keeps a useful rate of executions that way.
function(vl_add_fuzz name)
  cmake_parse_arguments(A "" "SECONDS;MAX_LEN" "DEPS;SEEDS" ${ARGN})
  add_executable(fuzz_${name} "${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp")
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS})
  vl_use_pch(fuzz_${name} vl_pch_fuzz)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  if(NOT A_SECONDS)
    set(A_SECONDS 20)
  endif()
  if(NOT A_MAX_LEN)
    set(A_MAX_LEN 1048576)
  endif()
  set(seed_dirs)
  foreach(s IN LISTS A_SEEDS)
    list(APPEND seed_dirs "${s}")
  endforeach()
  set(work "${CMAKE_BINARY_DIR}/fuzzwork/${name}")
  # New inputs go to a work folder in the build tree; the seed folders stay read-only.
  add_test(NAME fuzz_${name}
    COMMAND /bin/sh -c "mkdir -p \"$0\" && exec \"$@\"" "${work}"
      $<TARGET_FILE:fuzz_${name}> "${work}" ${seed_dirs} -max_total_time=${A_SECONDS} -timeout=10
      -rss_limit_mb=2048 -max_len=${A_MAX_LEN})
  set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 300)
endfunction()

# Under Wine the end-to-end scripts take a quarter of a minute to a minute each, the test
# programs up to two, and the script that starts the program five times over three. A fresh build
# folder has no record of earlier runs' times, so ctest would start them in the order they were
# added and a long one could start last with the other processors idle; the costs make it start
# that script first, then the test programs (vl_add_test), then the other scripts, then the short
# rest. A test that sets its own COST keeps it. Called at the end of each tests folder that adds
# such scripts (a test's properties are set in its own folder).
function(vl_run_long_tests_first)
  if(NOT CMAKE_CROSSCOMPILING)
    return()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS tests)
    get_test_property(${t} COST cost)
    if(t MATCHES "_wine_" AND NOT cost)
      set_tests_properties(${t} PROPERTIES COST 100)
    endif()
  endforeach()
endfunction()
