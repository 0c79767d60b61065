/* Locale-independent number conversions for the float Lua build (see luaconf.h). */
#define _GNU_SOURCE
#include <locale.h>
#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "luaconf.h"

static locale_t c_locale;
static pthread_once_t c_locale_once = PTHREAD_ONCE_INIT;

static void make_c_locale(void)
{
  c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
}

static locale_t get_c_locale(void)
{
  pthread_once(&c_locale_once, make_c_locale);
  return c_locale;
}

float engine_lua_str2number(const char* s, char** end)
{
  locale_t c = get_c_locale();
  return c ? strtof_l(s, end, c) : strtof(s, end);
}

int engine_lua_sprintf_c(char* s, const char* format, ...)
{
  /* uselocale switches only this thread. */
  locale_t c = get_c_locale();
  locale_t previous = c ? uselocale(c) : (locale_t)0;
  va_list args;
  va_start(args, format);
  int n = vsprintf(s, format, args);
  va_end(args);
  if (c)
    uselocale(previous);
  return n;
}

int engine_lua_number2str(char* s, float n)
{
  /* Whole numbers below 1e9 in plain digits: the float's exact value. */
  if (n == floorf(n) && fabsf(n) < 1e9f)
    return engine_lua_sprintf_c(s, "%.9g", (double)n);
  int length = 0;
  for (int digits = 7; digits <= 9; ++digits) {
    length = engine_lua_sprintf_c(s, "%.*g", digits, (double)n);
    if (engine_lua_str2number(s, NULL) == n)
      break;
  }
  return length;
}
