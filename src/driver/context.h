// What the program has once: the keyboard and text console, the files, the input and
// output streams, the error counter, the environment, the screen state and the pixel sink.
// Built in main (or by a test) and passed by reference.
#pragma once

#include <functional>

#include "driver/batch_answers.h"
#include "picture/pixel_sink.h"
#include "formats/colour/whole_picture.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "screen/graphics_mode.h"
#include "streams/input_stream.h"
#include "streams/output_stream.h"

namespace murv {

struct Context {
  Context(Console& console_seam, FileSystem& file_seam)
      : console(console_seam), files(file_seam), input(file_seam, console_seam),
        output(file_seam, console_seam, &input), screen(file_seam, environment) {}

  Console& console;
  FileSystem& files;
  InputStream input;
  OutputStream output;
  int error_count = 0;
  // Empty unless set: main reads the process environment, tests set their own.
  Environment environment;
  ScreenState screen;
  PixelSink sink;
  // The picture the analysis pass decoded, and the colours it was reduced to.
  PictureMemory picture_memory;
  // The frame of an animation that is read (--frame), counted from 1.
  int source_frame = 1;
  // Set in a batch run: the questions take their answers from here.
  const BatchAnswers* batch = nullptr;
  // Set in a batch run when the picture is to be scaled: the size it will have for a given
  // decoded size, so that a decoder may decode it smaller at once.
  std::function<void(int width, int height, int& wanted_width, int& wanted_height)> wanted_size;
};

}  // namespace murv
