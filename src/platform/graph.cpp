#include "platform/graph.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cerrno>

#include "platform/png_snapshot.h"

namespace murv {

namespace {

constexpr auto RefreshInterval = std::chrono::milliseconds(100);

}  // namespace

int DisplayHeight(int width, int height) {
  // A monitor of the time showed every mode at 4:3; these have visibly tall pixels.
  if ((width == 640 && (height == 200 || height == 350)) || (width == 720 && height == 348)) {
    return width * 3 / 4;
  }
  return height;
}

std::string GraphicsLibrary::AdapterName() const {
  std::string name = environment_.GetEnv("MURV_ADAPTER");
  for (char& character : name) character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
  return name.empty() ? "VGA" : name;
}

void GraphicsLibrary::DetectGraph(int& driver, int& mode) const {
  const std::string adapter = AdapterName();
  struct Known {
    const char* name;
    int driver;
    int best_mode;
  };
  static constexpr Known Adapters[] = {
      {"CGA", graph_driver::Cga, 4},  {"MCGA", graph_driver::Mcga, 5},    {"EGA", graph_driver::Ega, 1},
      {"HERC", graph_driver::HercMono, 0}, {"VGA", graph_driver::Vga, 2},
  };
  for (const Known& known : Adapters) {
    if (adapter == known.name) {
      driver = known.driver;
      mode = known.best_mode;
      return;
    }
  }
  driver = graph_error::NotDetected;
  mode = 0;
}

int GraphicsLibrary::InstallUserDriver(const std::string& name, std::function<int()> detect) {
  std::string upper = name;
  for (char& character : upper) character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
  for (size_t index = 0; index < user_drivers_.size(); ++index) {
    if (user_drivers_[index].name == upper) {
      user_drivers_[index].detect = std::move(detect);
      user_drivers_[index].installed = ++installations_;
      return graph_driver::FirstUserDriver + static_cast<int>(index);
    }
  }
  user_drivers_.push_back({upper, std::move(detect), ++installations_});
  return graph_driver::FirstUserDriver + static_cast<int>(user_drivers_.size() - 1);
}

std::string GraphicsLibrary::DriverFileName(int driver) const {
  switch (driver) {
    case graph_driver::Cga:
    case graph_driver::Mcga: return "CGA.BGI";
    case graph_driver::Ega:
    case 4:  // 64 KiB EGA
    case 5:  // monochrome EGA
    case graph_driver::Vga: return "EGAVGA.BGI";
    case graph_driver::HercMono: return "HERC.BGI";
    default: break;
  }
  size_t index = static_cast<size_t>(driver - graph_driver::FirstUserDriver);
  if (driver >= graph_driver::FirstUserDriver && index < user_drivers_.size()) {
    return user_drivers_[index].name + ".BGI";
  }
  return "";
}

void GraphicsLibrary::InitGraph(int& driver, int& mode, const std::string& driver_path) {
  result_ = graph_error::Ok;
  missing_file_.clear();
  auto fail = [&](int code) {
    result_ = code;
    driver = code;
  };

  int chosen_driver = driver;
  int chosen_mode = mode;
  if (driver == graph_driver::Detect) {
    bool found = false;
    std::vector<size_t> newest_first(user_drivers_.size());
    for (size_t index = 0; index < newest_first.size(); ++index) newest_first[index] = index;
    std::sort(newest_first.begin(), newest_first.end(),
              [this](size_t a, size_t b) { return user_drivers_[a].installed > user_drivers_[b].installed; });
    for (size_t index : newest_first) {
      int detected = user_drivers_[index].detect ? user_drivers_[index].detect() : -1;
      if (detected >= 0) {
        chosen_driver = graph_driver::FirstUserDriver + static_cast<int>(index);
        chosen_mode = detected;
        found = true;
        break;
      }
    }
    if (!found) DetectGraph(chosen_driver, chosen_mode);
    if (chosen_driver < 0) return fail(graph_error::NotDetected);
  }
  int hardware_driver = 0;
  int hardware_mode = 0;
  DetectGraph(hardware_driver, hardware_mode);
  if (hardware_driver < 0) return fail(graph_error::NotDetected);

  const std::string file_name = DriverFileName(chosen_driver);
  if (file_name.empty()) return fail(graph_error::InvalidDriver);
  missing_file_ = file_name;
  std::string path = driver_path;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  std::unique_ptr<ReadableFile> file = files_.OpenForReading(path + file_name);
  if (!file) return fail(graph_error::FileNotFound);
  if (file->Size() > LargestDriverFile) return fail(graph_error::InvalidDriver);
  std::string text(static_cast<size_t>(file->Size()), '\0');
  text.resize(file->Read(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  std::optional<DriverFile> parsed = ParseDriverFile(text);
  if (!parsed) return fail(graph_error::InvalidDriver);
  if (!parsed->RunsOn(AdapterName())) return fail(graph_error::NotDetected);
  const DisplayMode* display_mode = parsed->FindMode(chosen_mode);
  if (display_mode == nullptr) return fail(graph_error::InvalidMode);

  vga_.SetMode(*display_mode);
  driver = chosen_driver;
  mode = chosen_mode;
  if (!active_ && presenter_) presenter_->Enter();
  active_ = true;
  Refresh(RefreshPolicy::Now);
}

int GraphicsLibrary::GraphResult() {
  int result = result_;
  result_ = graph_error::Ok;
  return result;
}

std::string GraphicsLibrary::GraphErrorMsg(int code) const {
  switch (code) {
    case 0: return "No error";
    case -1: return "(BGI) graphics not installed";
    case -2: return "Graphics hardware not detected";
    case -3: return "Device driver file not found (" + missing_file_ + ")";
    case -4:
      return missing_file_.empty() ? "Invalid device driver file" : "Invalid device driver file (" + missing_file_ + ")";
    case -5: return "Not enough memory to load driver";
    case -6: return "Out of memory in scan fill";
    case -7: return "Out of memory in flood fill";
    case -8: return "Font file not found";
    case -9: return "Not enough memory to load font";
    case -10: return "Invalid graphics mode for selected driver";
    case -11: return "Graphics error";
    case -12: return "Graphics I/O error";
    case -13: return "Invalid font file";
    case -14: return "Invalid font number";
    case -15: return "Invalid device number";
    case -18: return "Invalid version number";
    default: return "Graphics error (" + std::to_string(code) + ")";
  }
}

void GraphicsLibrary::PutPixel(int x, int y, uint8_t colour) {
  if (!active_) return;
  vga_.PlotPixel(x, y, colour);
}

void GraphicsLibrary::CloseGraph() {
  if (!active_) return;
  const std::string snapshot = environment_.GetEnv("MURV_SCREENSHOT");
  if (!snapshot.empty()) {
    std::array<Rgb, 256> colours;
    for (int value = 0; value < 256; ++value) colours[value] = vga_.DisplayedColour(static_cast<uint8_t>(value));
    const DisplayMode& mode = vga_.Mode();
    bool written = false;
    if (mode.layout != MemoryLayout::Planar) {
      written = WritePng(snapshot, mode.width, mode.height, vga_.LinearMemory(), colours);
    } else if (mode.width > 0 && mode.width % 8 == 0 && mode.height > 0 &&
               static_cast<size_t>(mode.width / 8) * static_cast<size_t>(mode.height) <= EmulatedVga::SegmentSize) {
      // Planar rows are packed straight from the planes.
      written = WritePlanarPng(snapshot, mode.width, mode.height,
                               {vga_.PlaneMemory(0), vga_.PlaneMemory(1), vga_.PlaneMemory(2), vga_.PlaneMemory(3)},
                               colours);
    } else {
      written = WritePng(snapshot, mode.width, mode.height, vga_.PixelValues().data(), colours);
    }
    if (!written) {
      std::fprintf(stderr, "murv: schermafdruk %s niet geschreven: %s\n", snapshot.c_str(), std::strerror(errno));
    }
  }
  if (presenter_) presenter_->Leave();
  active_ = false;
}

Frame GraphicsLibrary::CurrentFrame() const {
  Frame frame;
  frame.width = vga_.Mode().width;
  frame.height = vga_.Mode().height;
  frame.display_height = DisplayHeight(frame.width, frame.height);
  frame.pixels = vga_.Compose();
  return frame;
}

void GraphicsLibrary::Refresh(RefreshPolicy policy) {
  if (!Presenting()) return;
  if (vga_.FirstChangedRow() > vga_.LastChangedRow()) return;
  const auto now = std::chrono::steady_clock::now();
  if (policy == RefreshPolicy::Throttled && now - last_refresh_ < RefreshInterval) return;
  presenter_->Show(CurrentFrame(), vga_.FirstChangedRow(), vga_.LastChangedRow());
  vga_.ClearChanges();
  last_refresh_ = std::chrono::steady_clock::now();
}

void GraphicsLibrary::Redraw() {
  if (!Presenting()) return;
  presenter_->Restore();
  const Frame frame = CurrentFrame();
  presenter_->Show(frame, 0, frame.height - 1);
  vga_.ClearChanges();
  last_refresh_ = std::chrono::steady_clock::now();
}

void GraphicsLibrary::Bell() {
  if (Presenting()) presenter_->Bell();
}

}  // namespace murv
