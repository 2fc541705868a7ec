// Fuzzing helpers. FuzzReader is the form for a reader's target: the reader alone, as a
// library, thousands of inputs a second. FuzzProgram and FuzzBatch run the whole program
// (dialog or command line) and the writers behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "picture/picture_records.h"

namespace murv {

// Arbitrary bytes as a source of the type `keyword` (PCX, MSX5S, PNG, ... as --type takes
// them), read as a batch run reads it, up to the whole budget: the reader's analysis, then
// its decode pass into a writer that drops every pixel; a file a library decodes whole is
// decoded in both passes, without the colour stage behind it (the conversions target's).
// No dialog, no destination file.
// `frame` is the frame of an animation to read, from 1.
void FuzzReader(const uint8_t* data, size_t size, const char* keyword, int frame = 1);

// A file beside the source that the reader may open: a page's partner, a palette file.
struct FuzzFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// FuzzReader with the source under a name that says more than its type (a page of an
// interlaced pair) and files beside it; a palette file there is found as a batch run finds
// it, its bank `palette_bank`. The decode pass writes for `destination` (a PNG takes true
// colour where a reader gives it).
void FuzzReader(const std::string& source_name, const uint8_t* data, size_t size, const char* keyword,
                const std::vector<FuzzFile>& beside, int palette_bank = 0,
                DestinationKind destination = DestinationKind::Pcx);

// Runs the whole program on arbitrary bytes as the source file, in memory, with scripted
// answers: the analysis pass and the conversions the answers ask for.
void FuzzProgram(const uint8_t* data, size_t size, const char* source_name, const char* keys);

// The dialog's answers for a picture that a library decodes whole: a whole conversion to
// PCX, one of a region reaching past the picture's edges, one to screen 12 (true colour for
// a picture of many colours), one to PNG, and the picture on the emulated screen.
inline constexpr const char* WholePictureKeys =
    "PCX\n\n\n\n\nN\nOUT.PCX\n\n"
    "PCX\n2\n900\n2\n900\nJ\nOUT.PCX\n\n"
    "MSX12S\n\n\n\n\nN\nOUT.SCC\n\n"
    "PNG\n\n\n\n\nN\nOUT.PNG\n\n"
    "SCHERM\n\n\n\n\nN\nEINDE\n";

// The same bytes converted in batch mode, once for each command line (options before the
// source name), each run on its own copy of the files.
void FuzzBatch(const uint8_t* data, size_t size, const char* source_name,
               std::initializer_list<std::initializer_list<const char*>> command_lines);

}  // namespace murv
