// The errors a reader or stage reports about its input, by identity. The numbers are those
// the dialog has always shown the texts under; the texts are in console/errors.cpp and
// nowhere else.
#pragma once

namespace murv {

enum class ErrorCode : int {
  // The sixel reader's.
  PrematureEnd = 1,
  InvalidBackground = 2,
  InvalidRasterAttributes = 3,
  InvalidDcs = 4,
  SkippedBeforeIntroducer = 5,
  InvalidRepeat = 6,
  InvalidColour = 7,
  NotMsx = 8,
  UnsupportedPcxVersion = 9,
  UnknownPcxFormat = 10,
  // Code 11 has no text: it is counted and prints nothing.
  NotImplemented = 12,  // has its text in the table; nothing raises it
  BadPaletteFile = 13,
  TooWide = 14,
  NotDynamicPublisher = 15,
  NoSixelData = 16,  // a sixel file that draws nothing
  NoPixels = 17,     // any other file whose picture has no pixels
  BrokenPng = 20,
  BrokenJpeg = 21,
  BrokenGif = 22,
  TooHigh = 23,
  OutOfMemory = 24,
  TooLarge = 25,
  FileTooShort = 26,
  BrokenWebp = 30,
  BrokenHeif = 31,  // HEIC and AVIF
  BrokenTiff = 32,
  BrokenBmp = 33,
  BrokenTga = 34,
  NoSuchFrame = 35,
  MsxTruncated = 40,
  MsxPastScreen = 41,
  MsxPairSizes = 42,
};

}  // namespace murv
