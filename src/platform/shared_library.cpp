#include "platform/shared_library.h"

#include <dlfcn.h>

namespace murv {

void* OpenSharedLibrary(const char* file_name) { return dlopen(file_name, RTLD_NOW | RTLD_LOCAL); }

void* SharedLibrarySymbol(void* library, const char* name) {
  return library != nullptr ? dlsym(library, name) : nullptr;
}

}  // namespace murv
