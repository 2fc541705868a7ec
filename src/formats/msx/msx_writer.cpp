// Screen files as the MSX reads them back:
//   BSAVE form  FE, start 0000, end (69FF for screens 5 and 6, D3FF for 7, 8 and 12),
//               execution 0000, then all 212 screen lines of the video memory, padded
//               with zero bytes right of the region and below it;
//   COPY form   width and height words, then the region's pixels packed continuously,
//               row after row (what the BASIC statement COPY "file" TO (x,y) takes).
#include "formats/msx/msx_writer.h"

#include <algorithm>
#include <optional>

#include "console/printable.h"
#include "formats/colour/colour_reduction.h"
#include "formats/msx/msx_palette_choice.h"
#include "formats/msx/msx_screen2.h"
#include "formats/stage.h"
#include "platform/files.h"

namespace murv {

namespace {

// The digit of the loader's extension and the number in its SCREEN statement.
const char* ScreenNumber(MsxMode mode) {
  switch (mode) {
    case MsxMode::Screen5: return "5";
    case MsxMode::Screen6: return "6";
    case MsxMode::Screen7: return "7";
    case MsxMode::Screen8: return "8";
    case MsxMode::Screen12: return "12";
    case MsxMode::Screen2: return "2";
    case MsxMode::Screen4: return "4";
    // A stamp holds two-bit pixels packed as screen 6 keeps them, so COPY puts it on
    // that screen as it is.
    case MsxMode::Stp: return "6";
  }
  return "5";
}

}  // namespace

std::string MsxLoaderName(const OutputSettings& settings, const PictureInfo& picture) {
  std::string name = picture.BaseName + (settings.MsxCopyForm ? ".LC" : ".LS");
  // Screens 10 and 11 as their pictures: hexadecimal digits.
  if (settings.MsxYjkPaletteScreen != 0) return name + (settings.MsxYjkPaletteScreen == 10 ? "A" : "B");
  switch (settings.MsxMode) {
    case MsxMode::Stp: return name;
    case MsxMode::Screen12: return name + "C";
    default: return name + ScreenNumber(settings.MsxMode);
  }
}

namespace {

// A name the loader's BLOAD or COPY line cannot hold: MSX-BASIC ends the string at a
// double quote, and a control byte would break the line.
bool FitsInLoaderLine(const std::string& name) {
  return std::none_of(name.begin(), name.end(), [](char character) {
    const auto byte = static_cast<unsigned char>(character);
    return byte == '"' || byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

void WriteLoader(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
                 const MsxColourMap& map) {
  Questions& questions = context.Ask();
  const std::string loader_name = MsxLoaderName(settings, picture);
  const std::string name = questions.SideFileName(loader_name, loader_name.substr(loader_name.rfind('.')));
  // A loader that cannot be written is left out where it always was (the dialog); where
  // nobody sees it left out, it fails the picture, so that the exit code tells.
  for (const std::string& named : {settings.OutputBaseName + settings.OutputExtension, map.palette_file_name}) {
    if (FitsInLoaderLine(named)) continue;
    questions.SideFileNotWritten("Naam " + Printable(named) +
                                 " past niet in de BASIC loader: een \" of stuurteken in de naam\n");
    return;
  }
  // A true-colour source may write it again, with the palette chosen for it.
  const OutputStream::SideFile result = context.output.RewriteSideFile(name, MsxLoaderText(settings, map));
  if (result == OutputStream::SideFile::Written) return;
  questions.SideFileNotWritten(result == OutputStream::SideFile::Refused
                                   ? "Kan uitvoerbestand niet aanmaken: " + Printable(name) + "\n"
                                   : std::string());
}

std::string MsxLoaderText(const OutputSettings& settings, const MsxColourMap& map) {
  const std::string picture_name = settings.OutputBaseName + settings.OutputExtension;
  std::string text;
  auto line = [&text](const std::string& content) { text += content + "\r\n"; };
  line("1 REM MURV loader file");
  line("10 SCREEN " + (settings.MsxYjkPaletteScreen != 0 ? std::to_string(settings.MsxYjkPaletteScreen)
                                                      : std::string(ScreenNumber(settings.MsxMode))));
  if (settings.MsxMode == MsxMode::Screen2 || settings.MsxMode == MsxMode::Screen4) {
    // Screen 4 takes its palette from the table the file puts at 1B80, colour 0 solid.
    const bool screen4 = settings.MsxMode == MsxMode::Screen4;
    if (screen4) line("20 VDP(9) = VDP(9) OR 32");
    line("30 COLOR 15,1,1 : CLS");
    line("60 BLOAD \"" + picture_name + "\",S");
    if (screen4) line("65 COLOR = RESTORE");
    line("70 IF INKEY$ = \"\" THEN 70");
    line("80 SCREEN 0 : END");
    return text;
  }
  if (map.palette_file_written) line("20 VDP(9) = VDP(9) OR 32");
  line("30 COLOR ,0,0 : CLS");
  if (map.palette_file_written) {
    line("40 BLOAD \"" + map.palette_file_name + "\",s");
    line("50 COLOR = RESTORE");
  } else if (settings.MsxMode == MsxMode::Stp) {
    line("40 COLOR 0=(7,7,7) : COLOR 1 = (0,0,0)");
  }
  if (settings.MsxCopyForm) {
    line("60 COPY \"" + picture_name + "\" TO (0,0)");
  } else {
    line("60 BLOAD \"" + picture_name + "\",S");
  }
  line("70 IF INKEY$ = \"\" THEN 70");
  line("80 SCREEN 0 : END");
  return text;
}

void MsxWriter::Open(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
                     const PaletteTable& palette) {
  output_ = &context.output;
  palette_ = palette;
  mode_ = settings.MsxMode;
  copy_form_ = settings.MsxCopyForm;
  bits_per_pixel_ = MsxBitsPerPixel(mode_);
  width_ = settings.LastColumn - settings.FirstColumn + 1;
  height_ = settings.LastRow - settings.FirstRow + 1;
  current_row_ = 1;
  line_.fill(0);
  lines_written_ = 0;
  row_pixels_ = 0;
  rows_completed_ = 0;
  gathered_byte_ = 0;
  gathered_bits_ = 0;
  by_rows_ = false;
  choosing_palette_ = false;
  shown_.reset();
  gathered_row_ = 0;
  gathered_count_ = 0;

  OutputStream& output = *output_;
  if (copy_form_) {
    output.WriteWord(width_);
    output.WriteWord(height_);
  } else if (IsTmsMode(mode_)) {
    line_length_ = 256;
    output.WriteByte(0xFE);
    output.WriteWord(0x0000);              // start address
    output.WriteWord(TmsMemorySize - 1);  // end address, 37FF
    output.WriteWord(0x0000);              // execution address
  } else {
    // Screens 5 and 6 have lines of 128 bytes, the others of 256.
    const bool short_lines = mode_ == MsxMode::Screen5 || mode_ == MsxMode::Screen6;
    line_length_ = short_lines ? 128 : 256;
    output.WriteByte(0xFE);
    output.WriteWord(0x0000);                           // start address
    output.WriteWord(ScreenLines * line_length_ - 1);  // end address, 69FF or D3FF
    output.WriteWord(0x0000);                           // execution address
  }

  context_ = &context;
  settings_ = settings;
  picture_ = picture;
  rows_inside_picture_ = RowsInsidePicture(settings, picture);
  rows_received_ = 0;
  true_colour_ = false;
  target_registers_.reset();
  // Colour numbers keep the mapping the dialog always gave, unless the command line asks
  // for dithering or the chosen palette; a true-colour source changes it when its first
  // pixels arrive.
  dither_ = settings.Dither == DitherMethod::Automatic ? DitherMethod::None : settings.Dither;
  // Screens 10 and 11 have no mapping of their own to keep: every source goes through the
  // search, with the screen's best method.
  yjk_palette_ = settings.MsxYjkPaletteScreen != 0;
  if (yjk_palette_ && settings.Dither == DitherMethod::Automatic) dither_ = BestDither(mode_);
  const bool choose = settings.Palette == MsxPaletteChoice::Chosen &&
                      ChoosesPalette(mode_, picture.UsedColours);
  SetUp(choose);
}

void MsxWriter::SetUp(bool choose) {
  Writing& context = *context_;
  if (IsTmsMode(mode_) || yjk_palette_) {
    // The whole picture is kept: each segment's two colours, or the registers of screens
    // 10 and 11, are chosen at the finish.
    choosing_palette_ = true;
    StartRows(dither_);
    region_.assign(static_cast<size_t>(width_) * std::max(height_, 0) * 3, 0);
    region_counts_.assign(std::max(height_, 0), 0);
    // Screens 10 and 11 name their palette file in the loader: it is written after it.
    if (IsTmsMode(mode_)) WriteLoader(context, settings_, picture_, map_);
    return;
  }
  choosing_palette_ = choose;
  by_rows_ = false;
  shown_.reset();
  if (choosing_palette_) {
    // The palette comes from the picture's own colours: they are kept until the finish,
    // which writes the palette file and the loader and then the picture.
    StartRows(dither_);
    region_.assign(static_cast<size_t>(width_) * std::max(height_, 0) * 3, 0);
    region_counts_.assign(std::max(height_, 0), 0);
    return;
  }
  map_ = BuildMsxColourMap(context, settings_, picture_, palette_);
  // A palette file holding each of the picture's colours shows them all already.
  if (dither_ != DitherMethod::None && !map_.palette_file_written) {
    shown_ = DefaultShownColours(dither_);
    StartRows(dither_);
  }
  // A loader that cannot be written, or whose existing file is kept, is left out; the
  // picture does not need it.
  WriteLoader(context, settings_, picture_, map_);
}

DitherMethod MsxWriter::BestDither(MsxMode mode) {
  // What measured best (bench/msx_quality, the error of 4 x 4 boxes) on photos and paintings.
  switch (mode) {
    case MsxMode::Screen5:
    case MsxMode::Screen7: return DitherMethod::SierraLite;
    case MsxMode::Screen6:
    case MsxMode::Stp: return DitherMethod::Bayer4;
    case MsxMode::Screen8: return DitherMethod::FloydSteinberg;
    case MsxMode::Screen12: return DitherMethod::Atkinson;
    // Screen 2's fifteen fixed colours: the ordered pattern comes nearer in the boxes on
    // five pictures of six (its luma structure is poorer: --dither=fs keeps that).
    case MsxMode::Screen2: return DitherMethod::Bayer4;
    case MsxMode::Screen4: return DitherMethod::FloydSteinberg;
  }
  return DitherMethod::FloydSteinberg;
}

void MsxWriter::BeginTrueColour() {
  true_colour_ = true;
  const DitherMethod wanted =
      settings_.Dither == DitherMethod::Automatic ? BestDither(mode_) : settings_.Dither;
  if (IsTmsMode(mode_) || yjk_palette_) {
    dither_ = wanted;
    return;
  }
  const bool has_registers =
      mode_ == MsxMode::Screen5 || mode_ == MsxMode::Screen6 || mode_ == MsxMode::Screen7;
  if (has_registers && !choosing_palette_) {
    // A palette file named for the picture is the one it is shown in; a written one that
    // holds every colour of a picture of few colours is kept.
    target_registers_ = TargetPaletteFile();
    if (!target_registers_ && map_.palette_file_written) {
      // The registers of that file, in the order it holds them.
      std::array<RegisterLevels, PaletteRegisters> registers{};
      int next = 0;
      for (int colour = 0; colour < 256 && next < PaletteRegisters; ++colour) {
        if (!palette_[colour].Used) continue;
        registers[next++] = {LevelForComponent(palette_[colour].Red),
                             LevelForComponent(palette_[colour].Green),
                             LevelForComponent(palette_[colour].Blue)};
      }
      dither_ = wanted;
      shown_ = MakeRegisterColours(registers.data(), next);
      StartRows(dither_);
      return;
    }
  }
  const bool choose = has_registers && !target_registers_ &&
                      settings_.Palette != MsxPaletteChoice::PowerOn;
  dither_ = wanted;
  if (target_registers_) {
    const int count = mode_ == MsxMode::Screen6 ? 4 : PaletteRegisters;
    map_ = MsxColourMap{};
    if (OfferPaletteFile(*context_, mode_, picture_, *target_registers_, map_,
                         PaletteFileQuestion::NotAsked)) {
      WriteLoader(*context_, settings_, picture_, map_);
    }
    shown_ = MakeRegisterColours(target_registers_->data(), count);
    StartRows(dither_);
    return;
  }
  if (choose) {
    choosing_palette_ = true;
    StartRows(dither_);
    region_.assign(static_cast<size_t>(width_) * std::max(height_, 0) * 3, 0);
    region_counts_.assign(std::max(height_, 0), 0);
    return;
  }
  shown_ = DefaultShownColours(dither_);
  StartRows(dither_);
}

std::optional<std::array<RegisterLevels, PaletteRegisters>> MsxWriter::TargetPaletteFile() const {
  const std::optional<std::string> name = context_->Ask().NamedPaletteFile();
  if (!name || name->empty()) return std::nullopt;
  std::unique_ptr<ReadableFile> file = context_->files.OpenForReading(*name);
  if (!file) return std::nullopt;
  PaletteFileBytes bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    const size_t count = file->Read(bytes.data() + got, bytes.size() - got);
    if (count == 0) break;
    got += count;
  }
  if (got < bytes.size() || bytes[0] != 0xFE) {
    // Not a palette file (-p /etc/passwd): said, and the picture gets the palette it gets
    // without one.
    ReportError(*context_, ErrorCode::BadPaletteFile, Severity::NotFatal, settings_.DestinationKind,
                Printable(*name) + (got < bytes.size() ? ": " + std::to_string(got) + " bytes, te kort"
                                                       : ": geen BSAVE header"));
    return std::nullopt;
  }
  std::array<RegisterLevels, PaletteRegisters> registers{};
  for (int index = 0; index < PaletteRegisters; ++index) {
    const uint8_t red_blue = bytes[7 + 2 * index];
    registers[index] = {(red_blue >> 4) & 7, bytes[8 + 2 * index] & 7, red_blue & 7};
  }
  return registers;
}

bool MsxWriter::ChoosesPalette(MsxMode mode, int used_colours) {
  switch (mode) {
    // A picture of 16 colours or fewer has a register for each already.
    case MsxMode::Screen5:
    case MsxMode::Screen7: return used_colours > PaletteRegisters;
    // Screen 6 has no palette of its own choosing otherwise.
    case MsxMode::Screen6: return true;
    default: return false;
  }
}

void MsxWriter::TrueColourPixels(int column, int row, const uint8_t* rgb, int count) {
  if (!true_colour_) BeginTrueColour();
  for (int index = 0; index < count; ++index) {
    Gather(column + index, row, {rgb[3 * index], rgb[3 * index + 1], rgb[3 * index + 2]});
  }
}

bool MsxWriter::ReachLine(int row) {
  while (row > current_row_) {
    WriteLine();
    ++current_row_;
  }
  return current_row_ <= ScreenLines;
}

void MsxWriter::PutScreen12(int column, const Rgb5& colour) {
  const int position = (column - 1) % 4;
  group_[position] = colour;
  // A group is written when its fourth pixel arrives; a last, incomplete group of a
  // row stays zero.
  if (position == 3 && column <= line_length_) {
    const YjkGroup bytes = EncodeYjkGroup(group_);
    std::copy(bytes.begin(), bytes.end(), line_.begin() + (column - 4));
  }
}

void MsxWriter::CompactRegion(int& rows, int& columns) {
  rows = 0;
  columns = 0;
  for (int row = 0; row < static_cast<int>(region_counts_.size()); ++row) {
    if (region_counts_[row] > 0) rows = row + 1;
    columns = std::max(columns, region_counts_[row]);
  }
  // Only the columns the picture gave count: a region may reach past its right edge.
  const size_t stride = static_cast<size_t>(columns) * 3;
  for (int row = 1; row < rows; ++row) {
    std::copy_n(region_.begin() + static_cast<size_t>(row) * width_ * 3, stride,
                region_.begin() + row * stride);
  }
}

void MsxWriter::DeliverRegion(int rows, int columns) {
  const size_t stride = static_cast<size_t>(columns) * 3;
  for (int row = 1; row <= rows; ++row) {
    const int given = region_counts_[row - 1];
    if (given == 0) continue;
    const uint8_t* rgb = &region_[(row - 1) * stride];
    for (int column = 0; column < given; ++column) {
      row_colours_[column] = {rgb[3 * column], rgb[3 * column + 1], rgb[3 * column + 2]};
    }
    DeliverRow(row, row_colours_.data(), given);
  }
}

std::array<RegisterLevels, PaletteRegisters> MsxWriter::ChosenRegisters(int rows, int columns, int count,
                                                                        ReductionResult& result) const {
  int locked = 0;
  for (int index = 0; index < count; ++index) locked += settings_.LockedColours[index] >= 0;
  std::vector<ColourValue> chosen;
  const PixelPicture picture{region_.data(), columns, rows, PixelLayout::Rgb};
  result = ReductionResult::Done;
  if (locked < count) result = ChoosePalette(picture, {count - locked, Dithering::Off, 8}, chosen);
  std::vector<std::array<uint8_t, 3>> seeds;
  for (const ColourValue& colour : chosen) seeds.push_back({colour.Red, colour.Green, colour.Blue});
  return ChooseRegisters(region_.data(), static_cast<size_t>(columns) * rows, count, settings_.LockedColours,
                         seeds, dither_ == DitherMethod::None ? RegistersFor::NearestColour : RegistersFor::Mixing,
                         columns);
}

std::array<RegisterLevels, PaletteRegisters> MsxWriter::YjkMissRegisters(int rows, int columns,
                                                                         ReductionResult& result) {
  // The registers stand in for the pixels the groups' own colours show worst: they are
  // chosen from those, the fifth of the picture's pixels farthest from their group.
  const size_t pixels = static_cast<size_t>(rows) * columns;
  std::vector<float> misses(pixels);
  std::vector<SignedRgb> row(columns);
  for (int line = 0; line < rows; ++line) {
    const uint8_t* rgb = &region_[static_cast<size_t>(line) * columns * 3];
    for (int column = 0; column < columns; ++column) row[column] = {rgb[3 * column], rgb[3 * column + 1], rgb[3 * column + 2]};
    YjkGroupMisses(row.data(), columns, &misses[static_cast<size_t>(line) * columns]);
  }
  std::vector<float> sorted = misses;
  const size_t cut = pixels - pixels / 5;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(std::min(cut, pixels - 1)), sorted.end());
  const float threshold = sorted[std::min(cut, pixels - 1)];
  std::vector<uint8_t> kept;
  for (size_t pixel = 0; pixel < pixels; ++pixel) {
    if (misses[pixel] >= threshold) kept.insert(kept.end(), &region_[3 * pixel], &region_[3 * pixel] + 3);
  }
  if (kept.size() / 3 < PaletteRegisters) return ChosenRegisters(rows, columns, PaletteRegisters, result);
  std::swap(kept, region_);
  const std::array<RegisterLevels, PaletteRegisters> registers =
      ChosenRegisters(1, static_cast<int>(region_.size() / 3), PaletteRegisters, result);
  std::swap(kept, region_);
  return registers;
}

void MsxWriter::WriteYjkPalettePicture() {
  int rows = 0;
  int columns = 0;
  CompactRegion(rows, columns);
  // The registers: the palette file the command line names, the machine's own, or chosen
  // for the picture; a palette file that is not written leaves the machine's own.
  std::array<RegisterLevels, PaletteRegisters> registers = PowerOnLevels;
  map_ = MsxColourMap{};
  std::optional<std::array<RegisterLevels, PaletteRegisters>> wanted = TargetPaletteFile();
  if (!wanted && settings_.Palette != MsxPaletteChoice::PowerOn && rows > 0) {
    ReductionResult result = ReductionResult::Done;
    wanted = YjkMissRegisters(rows, columns, result);
    if (result != ReductionResult::Done) wanted.reset();
  }
  if (wanted && OfferPaletteFile(*context_, mode_, picture_, *wanted, map_, PaletteFileQuestion::NotAsked)) {
    registers = *wanted;
  }
  WriteLoader(*context_, settings_, picture_, map_);
  std::array<SignedRgb, PaletteRegisters> shown{};
  for (int index = 0; index < PaletteRegisters; ++index) shown[index] = ShownRegister(registers[index]);
  by_rows_ = true;
  yjk_ditherer_.Start(dither_, width_, shown.data());
  DeliverRegion(rows, columns);
}

void MsxWriter::ChoosePaletteAndWrite() {
  int rows = 0;
  int columns = 0;
  CompactRegion(rows, columns);
  const int registers_wanted = mode_ == MsxMode::Screen6 ? 4 : PaletteRegisters;
  ReductionResult result = ReductionResult::Done;
  const size_t pixels = static_cast<size_t>(columns) * rows;
  const std::array<RegisterLevels, PaletteRegisters> registers =
      ChosenRegisters(rows, columns, registers_wanted, result);
  const int count = pixels > 0 ? registers_wanted : 0;
  // Which colours at the chip's levels the registers hold, by red * 64 + green * 8 + blue.
  std::array<bool, 512> held{};
  for (int index = 0; index < count; ++index) {
    held[registers[index].red * 64 + registers[index].green * 8 + registers[index].blue] = true;
  }
  // A picture whose colours found no palette (too big to reduce, or no pixels) relies on
  // the machine's own palette.
  map_ = MsxColourMap{};
  if (result == ReductionResult::Done && count > 0 &&
      OfferPaletteFile(*context_, mode_, picture_, registers, map_,
                       settings_.Palette == MsxPaletteChoice::Chosen ? PaletteFileQuestion::Asked
                                                                     : PaletteFileQuestion::NotAsked)) {
    shown_ = MakeRegisterColours(registers.data(), count);
    // When every colour of the picture has a register of its own, none is mixed.
    bool all_held = true;
    for (size_t pixel = 0; pixel < pixels && all_held; ++pixel) {
      const uint8_t* rgb = &region_[3 * pixel];
      all_held = held[LevelForComponent(rgb[0]) * 64 + LevelForComponent(rgb[1]) * 8 +
                      LevelForComponent(rgb[2])];
    }
    StartRows(all_held ? DitherMethod::None : dither_);
  } else {
    shown_ = DefaultShownColours(dither_);
    StartRows(dither_);
  }
  WriteLoader(*context_, settings_, picture_, map_);
  DeliverRegion(rows, columns);
}

void MsxWriter::Pixel(int column, int row, uint8_t colour) {
  if (by_rows_) {
    const PaletteEntry& entry = palette_[colour];
    Gather(column, row, {entry.Red, entry.Green, entry.Blue});
    return;
  }
  if (mode_ == MsxMode::Screen12) {
    if (!ReachLine(row)) return;
    const PaletteEntry& entry = palette_[colour];
    PutScreen12(column, {entry.Red >> 3, entry.Green >> 3, entry.Blue >> 3});
    return;
  }
  PutValue(column, row, map_.value[colour]);
}

void MsxWriter::PutValue(int column, int row, uint8_t value) {
  if (copy_form_) {
    while (row > current_row_ && rows_completed_ < height_) {
      CompleteCopyRow();
      ++current_row_;
    }
    if (rows_completed_ >= height_ || row_pixels_ >= width_) return;
    rows_received_ = current_row_;
    StreamValue(value);
    ++row_pixels_;
    return;
  }
  if (!ReachLine(row)) return;
  PlaceInLine(column, value);
}

std::unique_ptr<ShownColours> MsxWriter::DefaultShownColours(DitherMethod method) const {
  switch (mode_) {
    case MsxMode::Screen5:
    case MsxMode::Screen7:
      // Without a palette file register 0 shows the border through it: left alone.
      if (method == DitherMethod::None) return MakeNearestDefaultColours();
      return MakePowerOnColours(1, 15);
    case MsxMode::Screen6:
      if (method == DitherMethod::None) return MakeScreen6ThresholdColours();
      return MakePowerOnColours(1, 3);
    case MsxMode::Screen8:
      return MakeScreen8Colours();
    case MsxMode::Stp:
      return MakeStampColours(map_.digitize_level);
    case MsxMode::Screen2:
    case MsxMode::Screen4:
    case MsxMode::Screen12:
      break;
  }
  return nullptr;
}

void MsxWriter::StartRows(DitherMethod method) {
  by_rows_ = true;
  ditherer_.Start(method, width_);
  yjk_ditherer_.Start(method, width_);
  row_colours_.assign(std::max(width_, 0), SignedRgb{});
  row_values_.assign(row_colours_.size(), 0);
}

void MsxWriter::Gather(int column, int row, const SignedRgb& colour) {
  if (gathered_count_ > 0 && row != gathered_row_) EndGatheredRow();
  gathered_row_ = row;
  if (column < 1 || column > width_) return;
  row_colours_[column - 1] = colour;
  gathered_count_ = std::max(gathered_count_, column);
}

void MsxWriter::EndGatheredRow() {
  if (gathered_count_ == 0) return;
  if (choosing_palette_) {
    if (gathered_row_ >= 1 && gathered_row_ <= height_) {
      uint8_t* rgb = &region_[static_cast<size_t>(gathered_row_ - 1) * width_ * 3];
      for (int column = 0; column < gathered_count_; ++column) {
        const SignedRgb& colour = row_colours_[column];
        rgb[3 * column] = static_cast<uint8_t>(colour.red);
        rgb[3 * column + 1] = static_cast<uint8_t>(colour.green);
        rgb[3 * column + 2] = static_cast<uint8_t>(colour.blue);
      }
      region_counts_[gathered_row_ - 1] = gathered_count_;
    }
  } else {
    DeliverRow(gathered_row_, row_colours_.data(), gathered_count_);
  }
  std::fill(row_colours_.begin(), row_colours_.begin() + gathered_count_, SignedRgb{});
  gathered_count_ = 0;
}

void MsxWriter::DeliverRow(int row, const SignedRgb* colours, int count) {
  if (row < 1) return;
  if (mode_ != MsxMode::Screen12) {
    ditherer_.DitherRow(colours, count, row - 1, *shown_, row_values_.data());
    for (int column = 1; column <= count; ++column) PutValue(column, row, row_values_[column - 1]);
    return;
  }
  if (!ReachLine(row)) return;
  yjk_ditherer_.DitherRow(colours, count, row - 1, row_values_.data());
  const int bytes = std::min(count - count % 4, line_length_);
  std::copy(row_values_.begin(), row_values_.begin() + bytes, line_.begin());
}

void MsxWriter::PlaceInLine(int column, uint8_t value) {
  const int pixels_per_byte = 8 / bits_per_pixel_;
  const int index = (column - 1) / pixels_per_byte;
  if (column < 1 || index >= line_length_) return;
  const int slot = (column - 1) % pixels_per_byte;  // 0 is the leftmost, in the top bits
  const int shift = 8 - bits_per_pixel_ * (slot + 1);
  const int mask = (1 << bits_per_pixel_) - 1;
  uint8_t& byte = line_[index];
  byte = static_cast<uint8_t>((byte & ~(mask << shift)) | ((value & mask) << shift));
}

void MsxWriter::WriteLine() {
  if (lines_written_ >= ScreenLines) return;
  for (int index = 0; index < line_length_; ++index) output_->WriteByte(line_[index]);
  line_.fill(0);
  ++lines_written_;
}

void MsxWriter::StreamValue(uint8_t value) {
  if (bits_per_pixel_ == 8) {
    output_->WriteByte(value);
    return;
  }
  const int mask = (1 << bits_per_pixel_) - 1;
  gathered_bits_ += bits_per_pixel_;
  gathered_byte_ = static_cast<uint8_t>(gathered_byte_ | ((value & mask) << (8 - gathered_bits_)));
  if (gathered_bits_ == 8) {
    output_->WriteByte(gathered_byte_);
    gathered_byte_ = 0;
    gathered_bits_ = 0;
  }
}

void MsxWriter::CompleteCopyRow() {
  // Pixels the picture does not have (a region past its edge) are zero.
  for (; row_pixels_ < width_; ++row_pixels_) StreamValue(0);
  row_pixels_ = 0;
  ++rows_completed_;
}

void MsxWriter::WriteTmsPicture() {
  // The region's colours on the screen's 256 x 192; what the region does not cover is black.
  std::vector<SignedRgb> pixels(static_cast<size_t>(TmsColumns) * TmsRows);
  const size_t stride = static_cast<size_t>(width_) * 3;
  for (int row = 0; row < std::min<int>(TmsRows, static_cast<int>(region_counts_.size())); ++row) {
    const uint8_t* rgb = &region_[row * stride];
    for (int column = 0; column < std::min({TmsColumns, region_counts_[row], width_}); ++column) {
      pixels[static_cast<size_t>(row) * TmsColumns + column] = {rgb[3 * column], rgb[3 * column + 1],
                                                                rgb[3 * column + 2]};
    }
  }
  std::vector<uint8_t> memory;
  if (mode_ == MsxMode::Screen2) {
    TmsColours colours = DefaultTmsColours();
    if (!settings_.TmsPalette.empty()) TmsPaletteNamed(settings_.TmsPalette, colours);
    // Colour 0 lets the backdrop through: the fifteen others are the picture's.
    memory = EncodeTmsPicture(pixels, colours.data() + 1, 1, 15, dither_, mode_);
  } else {
    std::array<RegisterLevels, PaletteRegisters> registers = PowerOnLevels;
    registers[0] = {0, 0, 0};
    if (settings_.Palette != MsxPaletteChoice::PowerOn && !region_.empty()) {
      registers = ChooseRegisters(region_.data(), region_.size() / 3, PaletteRegisters,
                                  settings_.LockedColours, {},
                                  dither_ == DitherMethod::None ? RegistersFor::NearestColour
                                                                : RegistersFor::Mixing);
    }
    std::array<SignedRgb, PaletteRegisters> shown{};
    for (int index = 0; index < PaletteRegisters; ++index) shown[index] = ShownRegister(registers[index]);
    memory = EncodeTmsPicture(pixels, shown.data(), 0, PaletteRegisters, dither_, mode_);
    const PaletteFileBytes table = MakePaletteFile(MsxMode::Screen5, registers);
    std::copy(table.begin() + 7, table.end(), memory.begin() + TmsPaletteTable);
  }
  for (uint8_t byte : memory) output_->WriteByte(byte);
}

void MsxWriter::Finish(const PaletteTable& /*palette*/) {
  if (by_rows_) EndGatheredRow();
  if (IsTmsMode(mode_)) {
    WriteTmsPicture();
    return;
  }
  if (choosing_palette_) {
    if (yjk_palette_) {
      WriteYjkPalettePicture();
    } else {
      ChoosePaletteAndWrite();
    }
    choosing_palette_ = false;
    region_ = {};
  }
  if (copy_form_) {
    // A conversion stopped by a key keeps the rows it has (a row at least), and the
    // header's height says how many.
    const int rows_kept = RowsAfterEarlyStop(rows_received_, rows_inside_picture_);
    const int rows = rows_kept != 0 ? rows_kept : height_;
    while (rows_completed_ < rows) CompleteCopyRow();
    if (gathered_bits_ > 0) {
      output_->WriteByte(gathered_byte_);
      gathered_byte_ = 0;
      gathered_bits_ = 0;
    }
    if (rows_kept != 0) output_->RewriteWord(2, rows_kept);
    return;
  }
  WriteLine();
  while (lines_written_ < ScreenLines) WriteLine();
}

namespace {

// The MSX screens' pixel shapes, from the video chip's pixel clock (21.477 MHz / 4 for the
// 256-wide screens, / 2 for the 512-wide ones) against the square-pixel clock of NTSC
// (135/11 MHz for 480 lines a frame, so twice it for the 240 of a field): 8/7 (1.14) and
// 4/7 (0.57). On PAL (square-pixel clock 14.75 MHz, 288 lines a field) they are 1.37 and
// 0.69.
constexpr double MsxNarrowPixelAspect = 8.0 / 7.0;
constexpr double MsxWidePixelAspect = 4.0 / 7.0;

// Screens 5, 8 and 12 are 256 pixels wide, screens 6 and 7 and the stamp's screen 512; all
// have 212 lines. Screens 2 and 4 are 256 x 192.
constexpr DestinationFrame Narrow{true, 256, 212, MsxNarrowPixelAspect};
constexpr DestinationFrame Wide{true, 512, 212, MsxWidePixelAspect};
constexpr DestinationFrame Tms{true, 256, TmsRows, MsxNarrowPixelAspect};

std::unique_ptr<Writer> MakeMsxWriter() { return std::make_unique<MsxWriter>(); }

constexpr DestinationChoice MsxScreen(const char* answer, MsxMode mode, bool copy_form, const char* extension,
                                   DestinationFrame frame, const char* help, bool batch_only = false,
                                   uint8_t yjk_palette_screen = 0) {
  return {.answer = answer,
          .kind = DestinationKind::Msx,
          .mode = mode,
          .copy_form = copy_form,
          .batch_only = batch_only,
          .yjk_palette_screen = yjk_palette_screen,
          .extension = extension,
          .frame = frame,
          .make_writer = MakeMsxWriter,
          .help = help};
}

constexpr DestinationChoice Table[] = {
    MsxScreen("STP", MsxMode::Stp, true, "STP", Wide, "stempel, zwart-wit, tot 212 rijen hoog"),
    MsxScreen("MSX5S", MsxMode::Screen5, false, "SC5", Narrow, "MSX screen 5, 256 x 212, 16 kleuren uit 512 (BSAVE)"),
    MsxScreen("MSX6S", MsxMode::Screen6, false, "SC6", Wide, "MSX screen 6, 512 x 212, 4 kleuren uit 512 (BSAVE)"),
    MsxScreen("MSX7S", MsxMode::Screen7, false, "SC7", Wide, "MSX screen 7, 512 x 212, 16 kleuren uit 512 (BSAVE)"),
    MsxScreen("MSX8S", MsxMode::Screen8, false, "PIC", Narrow, "MSX screen 8, 256 x 212, 256 vaste kleuren (BSAVE)"),
    MsxScreen("MSX12S", MsxMode::Screen12, false, "SCC", Narrow, "MSX screen 12, 256 x 212, YJK (BSAVE)"),
    MsxScreen("MSX5C", MsxMode::Screen5, true, "CC5", Narrow, "MSX screen 5 (COPY)"),
    MsxScreen("MSX6C", MsxMode::Screen6, true, "CC6", Wide, "MSX screen 6 (COPY)"),
    MsxScreen("MSX7C", MsxMode::Screen7, true, "CC7", Wide, "MSX screen 7 (COPY)"),
    MsxScreen("MSX8C", MsxMode::Screen8, true, "CC8", Narrow, "MSX screen 8 (COPY)"),
    MsxScreen("MSX2S", MsxMode::Screen2, false, "SC2", Tms,
           "MSX1 screen 2, 256 x 192, twee kleuren per 8 x 1 pixels (BSAVE)", true),
    MsxScreen("MSX4S", MsxMode::Screen4, false, "SC4", Tms,
           "MSX screen 4: screen 2 met een palette (BSAVE)", true),
    // Screens 10 and 11 hold the same bytes; only the loader's SCREEN statement differs.
    MsxScreen("MSX10S", MsxMode::Screen12, false, "SCA", Narrow,
           "MSX2+ screen 10, 256 x 212, YJK en 16 kleuren uit 512 (BSAVE)", true, 10),
    MsxScreen("MSX11S", MsxMode::Screen12, false, "SCB", Narrow,
           "MSX2+ screen 11: screen 10 voor BASIC (BSAVE)", true, 11),
};

}  // namespace

std::span<const DestinationChoice> MsxDestinations() { return Table; }

}  // namespace murv
