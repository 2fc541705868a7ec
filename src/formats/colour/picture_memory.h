// The memory of the last picture: kept by the driver for the run, filled and read by the
// whole-picture code (whole_picture.cpp) and the stages behind the pixel sink (their
// reduction's buffers). No reader includes it: a reader cannot see inside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/colour/colour_reduction.h"
#include "formats/colour/whole_picture.h"

namespace murv {

// The last picture decoded whole and the last one reduced, kept from the analysis pass
// for the conversions. A source file of the same size and fingerprint, read by the same
// decoder, is not decoded again, and the same pixels give the same colours, so both are
// done once a run. A file changed between the passes is decoded anew.
struct PictureMemory {
  uint64_t source_fingerprint = 0;
  size_t source_size = 0;
  WholePictureDecoder decoder = nullptr;  // none while no picture is decoded
  int frame = 1;
  WholePicture picture;

  uint64_t fingerprint = 0;
  int width = 0;
  int height = 0;
  ColourEffort effort = ColourEffort::Kept;
  bool valid = false;
  ReducedPicture reduced;
  // The reduction's buffers, kept for the next picture of the run.
  ReductionWorkspace workspace;
};

}  // namespace murv
