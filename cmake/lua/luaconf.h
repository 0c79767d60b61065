/* Lua configuration of the engine: Debian's luaconf.h (copied beside this file
   as luaconf_debian.h), then a single-precision float number type. Scripts
   written for the engine rely on float arithmetic and rounding. */
#ifndef ENGINE_LUACONF_H
#define ENGINE_LUACONF_H

#include "luaconf_debian.h"

#include <stdint.h>

#undef LUA_NUMBER_DOUBLE
#undef LUA_NUMBER
#undef LUAI_UACNUMBER
#undef LUA_NUMBER_SCAN
#undef LUA_NUMBER_FMT
#undef lua_number2str
#undef LUAI_MAXNUMBER2STR
#undef lua_str2number
#undef lua_number2int
#undef lua_number2integer

#define LUA_NUMBER_FLOAT
#define LUA_NUMBER float
/* Varargs promote float to double (lua_pushfstring's %f). */
#define LUAI_UACNUMBER double
#define LUA_NUMBER_SCAN "%f"
/* io.write: nine digits so that a written number reads back unchanged. */
#define LUA_NUMBER_FMT "%.9g"

/* Text <-> number in the "C" locale whatever the process locale is; tostring
   gives whole numbers below 1e9 in plain digits, others in the fewest of 7
   to 9 significant digits that read back as the same float. */
#ifdef __cplusplus
extern "C" {
#endif
int engine_lua_number2str(char* s, float n);
float engine_lua_str2number(const char* s, char** end);
int engine_lua_sprintf_c(char* s, const char* format, ...);
#ifdef __cplusplus
}
#endif
#define LUAI_MAXNUMBER2STR 32
#define lua_number2str(s, n) engine_lua_number2str((s), (n))
#define lua_str2number(s, p) engine_lua_str2number((s), (p))

/* The C cast is undefined for NaN and values out of range: those give the
   most negative value, as x86's truncating conversion does. */
#define lua_number2int(i, d) \
  ((i) = ((d) >= -2147483648.0f && (d) < 2147483648.0f) ? (int)(d) : INT_MIN)
#define lua_number2integer(i, d) \
  ((i) = ((d) >= (float)PTRDIFF_MIN && (d) < -(float)PTRDIFF_MIN) ? (lua_Integer)(d) : PTRDIFF_MIN)

#if defined(LUA_CORE)
#undef luai_nummod
#undef luai_numpow
#define luai_nummod(a, b) ((a) - floorf((a) / (b)) * (b))
#define luai_numpow(a, b) (powf(a, b))
#endif

/* math.random/math.randomseed use the engine's C-runtime generator (15-bit
   results), so seeded sequences match the target platform's. lmathlib.c has
   included <stdlib.h> before this point. */
#if defined(lmathlib_c)
int engine_crt_rand(void);
void engine_crt_srand(unsigned int seed);
#undef RAND_MAX
#define RAND_MAX 32767
#define rand engine_crt_rand
#define srand engine_crt_srand
#endif

/* string.format's %f/%g/%e must not follow the process locale either. */
#if defined(lstrlib_c)
#define sprintf engine_lua_sprintf_c
#endif

#endif
