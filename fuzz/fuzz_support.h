// Runs the whole program on arbitrary bytes as the source file, in memory, with scripted
// answers: the analysis pass and the conversions the answers ask for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace murv {

void FuzzProgram(const uint8_t* data, size_t size, const char* source_name, const char* keys);

// The same bytes converted in batch mode, once for each command line (options before the
// source name), each run on its own copy of the files.
void FuzzBatch(const uint8_t* data, size_t size, const char* source_name,
               std::initializer_list<std::initializer_list<const char*>> command_lines);

}  // namespace murv
