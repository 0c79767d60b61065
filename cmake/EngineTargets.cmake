# Most of an unoptimised compile goes to parsing the same standard and engine
# headers again. With ENGINE_PRECOMPILE_HEADERS each library precompiles the
# headers nearly every file of its layer includes, and the tests share one
# precompiled header per layer. The layer of a target is the highest of its
# dependencies' (std below the core library, then core, then meta), so a
# target never sees the headers of a layer it does not link.
set(ENGINE_PCH_std <algorithm> <array> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <functional>
    <iterator> <limits> <map> <memory> <new> <set> <string> <string_view> <type_traits> <utility> <vector>)
set(ENGINE_PCH_core ${ENGINE_PCH_std} <core/String.h> <core/Symbol.h> <core/Ptr.h> <core/DCArray.h> <core/Map.h>
    <core/Set.h> <core/List.h> <core/LinkedList.h> <core/Deque.h> <core/Transform.h> <core/Color.h> <core/Console.h>
    <core/Callback.h> <core/ComputedValue.h>)
set(ENGINE_PCH_meta ${ENGINE_PCH_core} <meta/MetaClassDescription.h> <meta/MetaDescribe.h> <meta/MetaOperation.h>
    <meta/MetaStream.h> <meta/Handle.h> <meta/ContainerDescriptions.h> <meta/PropertySet.h>)
set(ENGINE_PCH_RANK_std 0)
set(ENGINE_PCH_RANK_core 1)
set(ENGINE_PCH_RANK_meta 2)

# engine_pch_layer(<variable> <dependencies...>): the highest layer among them.
function(engine_pch_layer variable)
  set(layer std)
  foreach(dep ${ARGN})
    string(REGEX REPLACE "^\\$<LINK_LIBRARY:[A-Z_]+,(.+)>$" "\\1" dep "${dep}")
    if(NOT TARGET ${dep})
      continue()
    endif()
    get_target_property(dep_layer ${dep} ENGINE_PCH_LAYER)
    if(dep_layer AND ENGINE_PCH_RANK_${dep_layer} GREATER ENGINE_PCH_RANK_${layer})
      set(layer ${dep_layer})
    endif()
  endforeach()
  set(${variable} ${layer} PARENT_SCOPE)
endfunction()

# One library per subsystem folder; its sources are every .cpp in the folder.
# engine_library(<target> <folder> [DEPS <targets...>] [EXCLUDE <file names...>])
function(engine_library target folder)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  foreach(name ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "/${name}$")
  endforeach()
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
  if(sources)
    add_library(${target} ${ENGINE_LIBRARY_KIND} ${sources} ${headers})
    set(scope PUBLIC)
  else()
    # A folder with headers only (or none yet).
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR}/Engine)
  if(ARG_DEPS)
    target_link_libraries(${target} ${scope} ${ARG_DEPS})
  endif()
  if(target STREQUAL "EngineCore")
    set(layer core)
  elseif(target STREQUAL "EngineMeta")
    set(layer meta)
  else()
    engine_pch_layer(layer ${ARG_DEPS})
  endif()
  set_target_properties(${target} PROPERTIES ENGINE_PCH_LAYER ${layer})
  if(ENGINE_PRECOMPILE_HEADERS AND sources)
    target_precompile_headers(${target} PRIVATE ${ENGINE_PCH_${layer}})
  endif()
  if(ENGINE_UNITY_LIBRARIES AND sources)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# GoogleTest's headers take much of a test file's compile time: under
# ENGINE_PRECOMPILE_HEADERS every test executable reuses one precompiled
# header of them with the engine headers of its layer. (Elsewhere a shared
# header would be built with other flags than some of its users, which the
# compiler then refuses to use.)
# engine_test_pch(<layer>) makes the layer's target, engine_test_pch_<layer>.
function(engine_test_pch layer)
  set(target engine_test_pch_${layer})
  if(TARGET ${target})
    return()
  endif()
  set(source ${PROJECT_BINARY_DIR}/${target}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "")
  endif()
  add_library(${target} OBJECT ${source})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Engine)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${ENGINE_PCH_${layer}})
endfunction()

# One GoogleTest executable per tested folder; its sources are every .cpp in the folder.
# engine_test(<target> <folder> DEPS <targets...> [FILTER <gtest filter>] [EXCLUDE <file names...>]
#             [SOURCES <file names...>])
# FILTER limits the tests registered here; the rest can be registered
# separately (engine_test_group), in processes of their own.
# EXCLUDE leaves files of the folder out (for an executable of their own);
# SOURCES takes only those files of the folder.
function(engine_test target folder)
  cmake_parse_arguments(ARG "" "FILTER" "DEPS;EXCLUDE;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/ OUTPUT_VARIABLE sources)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  endif()
  foreach(name ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "/${name}$")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  if(ENGINE_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Each run's temporary files and caches in a folder of its own (the file
  # says why).
  if(NOT TARGET engine_test_run_scratch)
    add_library(engine_test_run_scratch OBJECT ${PROJECT_SOURCE_DIR}/tests/support/RunScratch.cpp)
    target_link_libraries(engine_test_run_scratch PRIVATE GTest::gtest)
  endif()
  target_link_libraries(${target} PRIVATE engine_test_run_scratch)
  if(ENGINE_PRECOMPILE_HEADERS)
    engine_pch_layer(layer ${ARG_DEPS})
    engine_test_pch(${layer})
    target_precompile_headers(${target} REUSE_FROM engine_test_pch_${layer})
  endif()
  set(filter)
  if(ARG_FILTER)
    set(filter TEST_FILTER ${ARG_FILTER})
  endif()
  if(ENGINE_TEST_SHARDS GREATER 0)
    engine_test_shards(${target} "" "${ARG_FILTER}")
    return()
  endif()
  gtest_discover_tests(${target} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 ${filter} PROPERTIES TIMEOUT 300
                       ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan_worker_threads.supp")
endfunction()

# ENGINE_TEST_SHARDS=0 registers each test case as a test of its own (ctest -R
# finds a case by name). N > 0 registers each executable as N tests, GoogleTest
# shards each running its share of the cases in one process: a sanitized
# process loading every engine library takes about two seconds of CPU to start,
# which over some 2,700 cases is most of a small machine's test time.
set(ENGINE_TEST_SHARDS 0 CACHE STRING "Shards per test executable; 0: a test per test case")

# engine_test_shards(<target> <name suffix> <gtest filter>)
function(engine_test_shards target suffix filter)
  set(args)
  if(filter)
    set(args "--gtest_filter=${filter}")
  endif()
  math(EXPR last "${ENGINE_TEST_SHARDS} - 1")
  foreach(index RANGE ${last})
    set(name ${target}${suffix}_shard_${index})
    add_test(NAME ${name} COMMAND ${target} ${args})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan_worker_threads.supp;GTEST_TOTAL_SHARDS=${ENGINE_TEST_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# More tests of an engine_test executable, those the filter selects, in
# processes of their own (in shards: named <target>_<name>_shard_<n>).
# engine_test_group(<target> <name> FILTER <gtest filter>)
function(engine_test_group target name)
  cmake_parse_arguments(ARG "" "FILTER" "" ${ARGN})
  if(ENGINE_TEST_SHARDS GREATER 0)
    engine_test_shards(${target} "_${name}" "${ARG_FILTER}")
    return()
  endif()
  gtest_discover_tests(${target} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 TEST_FILTER ${ARG_FILTER} PROPERTIES TIMEOUT 300
                       ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan_worker_threads.supp")
endfunction()
