// How graphics mode reaches the presenter: when the picture is drawn, and what happens to
// text written while it is shown.
#include <gtest/gtest.h>
#include <signal.h>

#include "../test_support.h"
#include "platform/graph.h"
#include "platform/signals.h"
#include "platform/terminal_presenter.h"

namespace murv {
namespace {

struct Recorder final : public Presenter {
  std::vector<std::string>* log;
  explicit Recorder(std::vector<std::string>* events) : log(events) {}
  void Enter() override { log->push_back("enter"); }
  void Show(const Frame& frame, int first_row, int last_row) override {
    log->push_back("show " + std::to_string(frame.width) + "x" + std::to_string(frame.height) + " rows " +
                   std::to_string(first_row) + "-" + std::to_string(last_row));
  }
  void Bell() override { log->push_back("bell"); }
  void Leave() override { log->push_back("leave"); }
  void Restore() override { log->push_back("restore"); }
};

struct Presented {
  MemoryFileSystem files;
  Environment environment;
  GraphicsLibrary graphics{files, environment};
  std::vector<std::string> events;
  ScriptedConsole text{"x"};
  PresentingConsole console{text};

  Presented() {
    testing::PutDriverFiles(files);
    graphics.SetPresenter(std::make_unique<Recorder>(&events));
    console.Attach(graphics);
  }
  void Start() {
    int driver = graph_driver::Vga, mode = 2;
    graphics.InitGraph(driver, mode, "");
    ASSERT_EQ(graphics.GraphResult(), 0);
  }
};

TEST(Presenting, DrawsAtTheStartThenOnlyChangedRowsAtMostTenTimesASecond) {
  Presented screen;
  screen.Start();
  EXPECT_EQ(screen.events, (std::vector<std::string>{"enter", "show 640x480 rows 0-479"}));
  screen.events.clear();

  screen.graphics.PutPixel(5, 7, 3);
  EXPECT_FALSE(screen.console.KeyWaiting());  // right after the last picture: too soon
  EXPECT_TRUE(screen.events.empty());
  screen.graphics.PutPixel(5, 9, 3);
  screen.console.WaitForKey();  // always before waiting
  EXPECT_EQ(screen.events, (std::vector<std::string>{"show 640x480 rows 7-9"}));
  screen.console.WaitForKey();  // nothing new: nothing drawn
  EXPECT_EQ(screen.events.size(), 1u);
}

TEST(Presenting, TextWhileThePictureIsShownIsOnlyTheBell) {
  Presented screen;
  screen.console.Write("before\n");
  screen.Start();
  screen.events.clear();
  screen.console.Write("\a\n");
  screen.console.Write("hidden\n");
  screen.graphics.CloseGraph();
  screen.console.Write("after\n");
  EXPECT_EQ(screen.events, (std::vector<std::string>{"bell", "leave"}));
  EXPECT_EQ(screen.text.Transcript(), "before\nafter\n");
}

TEST(Presenting, WithoutAPresenterNothingIsDrawnAndTextPassesOn) {
  MemoryFileSystem files;
  testing::PutDriverFiles(files);
  Environment environment;
  GraphicsLibrary graphics{files, environment};
  ScriptedConsole text;
  PresentingConsole console{text};
  console.Attach(graphics);
  int driver = graph_driver::Vga, mode = 2;
  graphics.InitGraph(driver, mode, "");
  EXPECT_TRUE(graphics.Active());
  EXPECT_FALSE(graphics.Presenting());
  console.Write("\a\n");
  console.WaitForKey();
  EXPECT_EQ(text.Transcript(), "\a\n");
}

TEST(Presenting, AResizeOrAContinuationDrawsTheWholePictureAgain) {
  InstallSignalHandlers();
  for (int signal_number : {SIGWINCH, SIGCONT}) {
    SCOPED_TRACE(signal_number == SIGWINCH ? "resize" : "continue after a stop");
    Presented screen;
    screen.Start();
    screen.graphics.PutPixel(5, 7, 3);
    screen.graphics.Refresh(RefreshPolicy::Now);
    screen.events.clear();
    raise(signal_number);
    // While pixels arrive, the next test for a key sees it.
    EXPECT_FALSE(screen.console.KeyWaiting());
    EXPECT_EQ(screen.events, (std::vector<std::string>{"restore", "show 640x480 rows 0-479"}));
    screen.events.clear();
    EXPECT_FALSE(screen.console.KeyWaiting());  // taken once
    EXPECT_TRUE(screen.events.empty());
    screen.graphics.CloseGraph();
    raise(signal_number);
    screen.console.KeyWaiting();  // no picture: nothing to draw
    EXPECT_EQ(screen.events, (std::vector<std::string>{"leave"}));
  }
  TakeResumed();
  TakeResized();
}

}  // namespace
}  // namespace murv
