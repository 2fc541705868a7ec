#include "formats/heif/heif_library.h"

#include "platform/shared_library.h"

namespace murv {

namespace {

HeifLibrary Load() {
  HeifLibrary library;
  void* handle = OpenSharedLibrary("libheif.so.1");
  if (handle == nullptr) return library;
  bool complete = true;
#define MURV_HEIF_FUNCTION(name)                                                     \
  library.name = reinterpret_cast<decltype(&::name)>(SharedLibrarySymbol(handle, #name)); \
  complete = complete && library.name != nullptr;
#include "formats/heif/heif_functions.inc"
#undef MURV_HEIF_FUNCTION
  if (!complete) return HeifLibrary{};
  library.heif_init(nullptr);
  return library;
}

}  // namespace

const HeifLibrary* LoadHeifLibrary() {
  static const HeifLibrary library = Load();
  return library.heif_context_alloc != nullptr ? &library : nullptr;
}

std::string HeifLibraryVersion() { return std::string("libheif ") + LIBHEIF_VERSION + " (geladen wanneer nodig)"; }

}  // namespace murv
