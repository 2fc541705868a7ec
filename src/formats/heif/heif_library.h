// libheif's functions, from the shared library loaded the first time a HEIC or AVIF file
// is read (platform/shared_library.h says why).
#pragma once

#include <libheif/heif.h>

#include <string>

namespace murv {

struct HeifLibrary {
#define MURV_HEIF_FUNCTION(name) decltype(&::name) name = nullptr;
#include "formats/heif/heif_functions.inc"
#undef MURV_HEIF_FUNCTION
};

// The functions, every one found; nullptr when the library or one of them is missing.
const HeifLibrary* LoadHeifLibrary();

// The version of libheif the program was built for, for --version (the library itself is
// loaded only when a HEIC or AVIF file is read).
std::string HeifLibraryVersion();

}  // namespace murv
