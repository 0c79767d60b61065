# Lua 5.1.5 from Debian's lua5.1 source package (Debian's patches applied),
# built as the static library lua51 with a single-precision float number type.
# The source is fetched once into a cache shared by all build trees; the build
# tree gets a copy of it whose luaconf.h is ours (cmake/lua/luaconf.h), so no
# file of Lua's tree is edited.
set(ENGINE_LUA_SOURCE_CACHE "${PROJECT_SOURCE_DIR}/build/_lua-src" CACHE PATH
    "Folder holding Debian's lua5.1 source, fetched once and shared by all build trees")

execute_process(
  COMMAND bash ${PROJECT_SOURCE_DIR}/tools/fetch-lua.sh ${ENGINE_LUA_SOURCE_CACHE}
  OUTPUT_VARIABLE lua_tree OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE lua_fetch_result)
if(NOT lua_fetch_result EQUAL 0 OR NOT EXISTS "${lua_tree}/src/lua.h")
  message(FATAL_ERROR "Could not fetch Debian's lua5.1 source (tools/fetch-lua.sh); run tools/install-deps.sh first")
endif()

set(lua_dir ${CMAKE_BINARY_DIR}/lua51)
file(GLOB lua_files ${lua_tree}/src/*.c ${lua_tree}/src/*.h)
set(lua_sources)
foreach(file ${lua_files})
  get_filename_component(name ${file} NAME)
  if(name MATCHES "^(lua|luac|print)\\.c$")
    continue() # the stand-alone interpreter and compiler
  endif()
  if(name STREQUAL "luaconf.h")
    set(name luaconf_debian.h)
  endif()
  configure_file(${file} ${lua_dir}/${name} COPYONLY)
  if(name MATCHES "\\.c$")
    list(APPEND lua_sources ${lua_dir}/${name})
  endif()
endforeach()
configure_file(${lua_tree}/etc/lua.hpp ${lua_dir}/lua.hpp COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/lua/luaconf.h ${lua_dir}/luaconf.h COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/lua/lua_cnumber.c ${lua_dir}/lua_cnumber.c COPYONLY)
list(APPEND lua_sources ${lua_dir}/lua_cnumber.c)
# Debian's module-path patch includes this header, which its packaging generates.
file(CONFIGURE OUTPUT ${lua_dir}/lua5.1-deb-multiarch.h CONTENT
"#ifndef _LUA_DEB_MULTIARCH_
#define _LUA_DEB_MULTIARCH_
#define DEB_HOST_MULTIARCH \"${CMAKE_LIBRARY_ARCHITECTURE}\"
#endif
")

add_library(lua51 STATIC ${lua_sources})
# Linked into the script library, which may be shared.
set_target_properties(lua51 PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(lua51 SYSTEM PUBLIC ${lua_dir})
# POSIX: mkstemp for os.tmpname (not tmpnam), _longjmp for errors.
target_compile_definitions(lua51 PRIVATE LUA_USE_POSIX)
# Lua's own code, not ours: no warnings.
target_compile_options(lua51 PRIVATE -w)
# engine_crt_rand/engine_crt_srand (math.random) live in EngineCore.
find_package(Threads REQUIRED)
target_link_libraries(lua51 PRIVATE EngineCore Threads::Threads m)
