// Runs the whole program on arbitrary bytes as the source file, in memory, with scripted
// answers: the analysis pass and the conversions the answers ask for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace murv {

void FuzzProgram(const uint8_t* data, size_t size, const char* source_name, const char* keys);

}  // namespace murv
