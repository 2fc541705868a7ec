// EmitPixel: every decoded pixel passes here on its way to the active writer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "picture/picture_records.h"
#include "picture/writer.h"

namespace murv {

class PixelSink {
 public:
  void Attach(const OutputSettings& settings, Writer* writer) {
    settings_ = settings;
    writer_ = writer;
  }
  void Detach() { writer_ = nullptr; }

  // Source coordinates from 1. Clips to the region, inverts if asked, re-bases to the
  // region's top left corner and hands the pixel to the writer.
  void EmitPixel(int column, int row, int colour) {
    if (column < settings_.FirstColumn || column > settings_.LastColumn ||
        row < settings_.FirstRow || row > settings_.LastRow) {
      return;
    }
    if (settings_.Inverse) colour ^= 1;
    if (settings_.DestinationKind == DestinationKind::Analysis || writer_ == nullptr) return;
    writer_->Pixel(column - settings_.FirstColumn + 1, row - settings_.FirstRow + 1,
                   static_cast<uint8_t>(colour));
  }

  // The same for `count` pixels of one row, columns `column` onwards: what a reader with a
  // row buffer calls instead of EmitPixel for each of them.
  void EmitPixels(int column, int row, const uint8_t* colours, int count) {
    if (writer_ == nullptr || settings_.DestinationKind == DestinationKind::Analysis) return;
    int first = 0;
    int length = 0;
    if (!Clip(column, row, count, first, length)) return;
    const uint8_t* start = colours + (first - column);
    if (settings_.Inverse) {
      if (inverted_.size() < static_cast<size_t>(length)) inverted_.resize(static_cast<size_t>(length));
      for (int index = 0; index < length; ++index) inverted_[index] = start[index] ^ 1;
      start = inverted_.data();
    }
    writer_->Pixels(first - settings_.FirstColumn + 1, row - settings_.FirstRow + 1, start, length);
  }

  // Whether the active writer takes true colour: a reader with more colours than the
  // palette holds then calls TrueColourPixels in place of EmitPixels.
  bool TakesTrueColour() const {
    return writer_ != nullptr && settings_.DestinationKind != DestinationKind::Analysis &&
           writer_->TakesTrueColour();
  }

  // EmitPixels for pixels given as red, green and blue bytes (three a pixel): clipped and
  // re-based the same way. Inverse, which swaps colours 0 and 1 of a two-colour picture,
  // complements each component here.
  void TrueColourPixels(int column, int row, const uint8_t* rgb, int count) {
    if (!TakesTrueColour()) return;
    int first = 0;
    int length = 0;
    if (!Clip(column, row, count, first, length)) return;
    const uint8_t* start = rgb + 3 * (first - column);
    if (settings_.Inverse) {
      if (inverted_rgb_.size() < 3 * static_cast<size_t>(length)) {
        inverted_rgb_.resize(3 * static_cast<size_t>(length));
      }
      for (int index = 0; index < 3 * length; ++index) {
        inverted_rgb_[index] = static_cast<uint8_t>(255 - start[index]);
      }
      start = inverted_rgb_.data();
    }
    writer_->TrueColourPixels(first - settings_.FirstColumn + 1, row - settings_.FirstRow + 1,
                              start, length);
  }

  // Whether the active writer keeps alpha (never with Inverse).
  bool TakesAlpha() const { return TakesTrueColour() && !settings_.Inverse && writer_->TakesAlpha(); }

  // TrueColourPixels for pixels of four bytes, the fourth their alpha.
  void TrueColourAlphaPixels(int column, int row, const uint8_t* rgba, int count) {
    if (!TakesAlpha()) return;
    int first = 0;
    int length = 0;
    if (!Clip(column, row, count, first, length)) return;
    writer_->TrueColourAlphaPixels(first - settings_.FirstColumn + 1, row - settings_.FirstRow + 1,
                                   rgba + 4 * (first - column), length);
  }

 private:
  // The part of `count` pixels of `row` from `column` on that lies within the selection:
  // its first column and length; false when none of it does.
  bool Clip(int column, int row, int count, int& first, int& length) const {
    if (row < settings_.FirstRow || row > settings_.LastRow) return false;
    first = std::max<int>(column, settings_.FirstColumn);
    const int last = std::min<int>(column + count - 1, settings_.LastColumn);
    length = last - first + 1;
    return first <= last;
  }

  // The inverted pixels of the longest run so far.
  std::vector<uint8_t> inverted_;
  std::vector<uint8_t> inverted_rgb_;
  OutputSettings settings_;
  Writer* writer_ = nullptr;
};

}  // namespace murv
