// A shared library loaded when it is first needed instead of at every start: the one
// picture library whose dependencies (four video codecs) would cost each run several
// milliseconds of loading is opened only for a file that needs it.
#pragma once

namespace murv {

// The library of that file name, opened once for the program's lifetime and never closed;
// nullptr when it cannot be loaded.
void* OpenSharedLibrary(const char* file_name);

// A function of an opened library by its name; nullptr when it has none of that name.
void* SharedLibrarySymbol(void* library, const char* name);

}  // namespace murv
