// lcms2, for the pictures that carry an ICC colour profile, from the shared library loaded
// the first time such a picture is read: Debian has no static archive of it, and loading
// it at every start would cost each run (most pictures carry no profile) its mapping and
// relocations (platform/shared_library.h).
#pragma once

#include <lcms2.h>

#include <string>

namespace murv {

struct LcmsLibrary {
#define MURV_LCMS_FUNCTION(name) decltype(&::name) name = nullptr;
#include "formats/colour/lcms_functions.inc"
#undef MURV_LCMS_FUNCTION
};

// The functions, every one found; nullptr when the library or one of them is missing.
const LcmsLibrary* LoadLcmsLibrary();

// The version built against, for --version.
std::string LcmsLibraryVersion();

}  // namespace murv
