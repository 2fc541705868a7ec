#include "formats/colour/lcms_library.h"

#include "platform/shared_library.h"

namespace murv {

namespace {

LcmsLibrary Load() {
  LcmsLibrary library;
  void* handle = OpenSharedLibrary("liblcms2.so.2");
  if (handle == nullptr) return library;
  bool complete = true;
#define MURV_LCMS_FUNCTION(name)                                                            \
  library.name = reinterpret_cast<decltype(&::name)>(SharedLibrarySymbol(handle, #name)); \
  complete = complete && library.name != nullptr;
#include "formats/colour/lcms_functions.inc"
#undef MURV_LCMS_FUNCTION
  if (!complete) return LcmsLibrary{};
  return library;
}

}  // namespace

const LcmsLibrary* LoadLcmsLibrary() {
  static const LcmsLibrary library = Load();
  return library.cmsCreateContext != nullptr ? &library : nullptr;
}

std::string LcmsLibraryVersion() {
  return "lcms2 " + std::to_string(LCMS_VERSION / 1000) + "." + std::to_string(LCMS_VERSION / 10 % 100) +
         " (geladen wanneer nodig)";
}

}  // namespace murv
