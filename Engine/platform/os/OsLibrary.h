// Shared libraries loaded while the program runs (optional outside services
// that the program must start without).
#pragma once

namespace OS {

// Null when the library cannot be found or loaded.
void* LoadSharedLibrary(const char* name);
// Null when the library has no such symbol.
void* FindLibrarySymbol(void* library, const char* symbol);
void UnloadSharedLibrary(void* library);

} // namespace OS
