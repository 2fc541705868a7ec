// A small graphics library with the operations, names and error codes of the PC graphics
// library the program was written for (DetectGraph, InstallUserDriver, InitGraph,
// GraphResult, GraphErrorMsg, PutPixel, CloseGraph), working on the emulated VGA.
//
// Which adapter the machine has is a setting: MURV_ADAPTER = VGA (the default), CGA, EGA,
// HERC, MCGA or NONE. InitGraph loads the driver file (CGA.BGI, EGAVGA.BGI, ...) from the
// directory it is given and starts one of the modes the file offers. MURV_SCREENSHOT=FILE.png
// writes the displayed picture when graphics mode ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/driver_file.h"
#include "platform/emulated_vga.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/presenter.h"

namespace murv {

namespace graph_driver {
constexpr int Detect = 0;
constexpr int Cga = 1;
constexpr int Mcga = 2;
constexpr int Ega = 3;
constexpr int HercMono = 7;
constexpr int Vga = 9;
constexpr int FirstUserDriver = 10;
}  // namespace graph_driver

namespace graph_error {
constexpr int Ok = 0;
constexpr int NoInitGraph = -1;
constexpr int NotDetected = -2;
constexpr int FileNotFound = -3;
constexpr int InvalidDriver = -4;
constexpr int InvalidMode = -10;
constexpr int Error = -11;
}  // namespace graph_error

enum class RefreshPolicy {
  Throttled,  // pixels are arriving: at most about ten pictures a second
  Now,        // the program is about to wait for a key
};

class GraphicsLibrary {
 public:
  GraphicsLibrary(FileSystem& files, const Environment& environment)
      : files_(files), environment_(environment) {}

  // Shows graphics mode to the user; without one the screen is only emulated.
  void SetPresenter(std::unique_ptr<Presenter> presenter) { presenter_ = std::move(presenter); }
  bool Presenting() const { return presenter_ != nullptr && active_; }

  // The adapter's driver code and its best mode; driver -2 when there is no adapter.
  void DetectGraph(int& driver, int& mode) const;
  // Registers a driver file by name (without extension) with its detect routine, which
  // returns the mode to use or a negative number when the hardware is not there. Returns
  // the driver code that InitGraph knows it by.
  int InstallUserDriver(const std::string& name, std::function<int()> detect);
  // Starts graphics mode. Driver 0 detects: the registered drivers' detect routines first,
  // the newest first, then DetectGraph. `driver_path` is the directory of the driver file.
  void InitGraph(int& driver, int& mode, const std::string& driver_path);
  // The result of the last operation; reading it resets it to 0.
  int GraphResult();
  std::string GraphErrorMsg(int code) const;
  void PutPixel(int x, int y, uint8_t colour);
  // Ends graphics mode: the snapshot, then back to the text screen. Nothing when not active.
  void CloseGraph();

  bool Active() const { return active_; }
  EmulatedVga& Vga() { return vga_; }
  const EmulatedVga& Vga() const { return vga_; }
  // The displayed picture of the current mode.
  Frame CurrentFrame() const;

  // Brings the presented picture up to date with the emulated memory.
  void Refresh(RefreshPolicy policy);
  // Draws the whole picture again (after a stop or a resize of the terminal, or when it
  // comes into view again).
  void Redraw();
  void Bell();

 private:
  struct UserDriver {
    std::string name;
    std::function<int()> detect;
    int installed = 0;  // when it was last installed: detection asks the newest first
  };
  std::string AdapterName() const;
  std::string DriverFileName(int driver) const;

  FileSystem& files_;
  const Environment& environment_;
  std::unique_ptr<Presenter> presenter_;
  std::vector<UserDriver> user_drivers_;
  int installations_ = 0;
  EmulatedVga vga_;
  bool active_ = false;
  int result_ = graph_error::Ok;
  std::string missing_file_;
  std::chrono::steady_clock::time_point last_refresh_{};
};

}  // namespace murv
