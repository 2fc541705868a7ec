#include "driver/destination_dialog.h"

#include <gtest/gtest.h>

#include "platform/program_end.h"
#include "test_support.h"

namespace murv {
namespace {

struct Dialog {
  ScriptedConsole console;
  PictureInfo picture;
  OutputSettings settings;
  int exit_code = -1;

  Dialog(std::string keys, int columns = 640, int rows = 480, int used = 16, bool monochrome = false)
      : console(std::move(keys)) {
    picture.Columns = static_cast<int16_t>(columns);
    picture.Rows = static_cast<int16_t>(rows);
    picture.UsedColours = static_cast<int16_t>(used);
    picture.Monochrome = monochrome;
  }
  Dialog& Run() {
    try {
      RunDestinationDialog(console, picture, settings);
    } catch (const ProgramEnd& end) {
      exit_code = end.exit_code;
    }
    return *this;
  }
  const std::string& Transcript() const { return console.Transcript(); }
};

constexpr const char* Question = "Bestemming (scherm, einde, sixel, PCX, PNG, MSX*C, MSX*S, STP) ? ";

TEST(DestinationDialog, EndingAnswers) {
  for (const char* keys : {"einde\r", "\r", "\x1b", ""}) {
    SCOPED_TRACE(keys);
    EXPECT_EQ(Dialog(keys).Run().exit_code, 0);
  }
}

TEST(DestinationDialog, UnknownAnswersRepeatTheQuestion) {
  // Screens 2 and 4 are destinations of the command line only: the dialog knows them not.
  Dialog dialog("jpeg\rmsx2s\rmsx4s\rpcx\r\r\r\r\r");
  dialog.Run();
  EXPECT_EQ(dialog.exit_code, -1);
  EXPECT_EQ(dialog.Transcript(), std::string(Question) + "JPEG\n" + Question + "MSX2S\n" + Question +
                                     "MSX4S\n" + Question + "PCX\n" +
                                     "Wat is de eerste kolom [1] :\n"
                                     "Wat is de laatste kolom [640] :\n"
                                     "Wat is de eerste rij [1] :\n"
                                     "Wat is de laatste rij [480]: \n");
  EXPECT_EQ(dialog.settings.DestinationKind, DestinationKind::Pcx);
  EXPECT_EQ(dialog.settings.LastColumn, 640);
  EXPECT_EQ(dialog.settings.LastRow, 480);
  EXPECT_FALSE(dialog.settings.Inverse);
}

TEST(DestinationDialog, MsxDestinationsSetModeAndOfferTheScreenSize) {
  struct Case {
    const char* answer;
    MsxMode mode;
    bool copy_form;
    int last_column;
  };
  const Case cases[] = {
      {"MSX5S", MsxMode::Screen5, false, 256}, {"MSX6S", MsxMode::Screen6, false, 512},
      {"MSX7C", MsxMode::Screen7, true, 512},  {"MSX8C", MsxMode::Screen8, true, 256},
      {"MSX12S", MsxMode::Screen12, false, 256}, {"STP", MsxMode::Stp, true, 512},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.answer);
    Dialog dialog(std::string(test.answer) + "\r\r\r\r\r");
    dialog.Run();
    EXPECT_EQ(dialog.settings.DestinationKind, DestinationKind::Msx);
    EXPECT_EQ(dialog.settings.MsxMode, test.mode);
    EXPECT_EQ(dialog.settings.MsxCopyForm, test.copy_form);
    EXPECT_EQ(dialog.settings.LastColumn, test.last_column);
    EXPECT_EQ(dialog.settings.LastRow, 212);
  }
}

TEST(DestinationDialog, InvalidRegionsAreAskedAgainWithFreshDefaults) {
  struct Case {
    const char* name;
    std::string region;
  };
  const Case cases[] = {
      {"last column before the first", "5\r4\r\r\r"},
      {"last row before the first", "\r\r7\r6\r"},
      {"first column 0", "0\r\r\r\r"},
      {"negative through wrap", "\r40000\r\r\r"},
      {"MSX 5 wider than 256", "\r300\r\r\r"},
      {"MSX taller than 212", "\r\r\r214\r"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Dialog dialog("MSX5S\r" + test.region + "10\r\r\r\r");
    dialog.Run();
    EXPECT_NE(dialog.Transcript().find("Onjuiste kolom/rij, probeer het nog eens\n"
                                       "Wat is de eerste kolom [1] :10\n"
                                       "Wat is de laatste kolom [265] :\n"),
              std::string::npos);
    EXPECT_EQ(dialog.settings.FirstColumn, 10);
    EXPECT_EQ(dialog.settings.LastColumn, 265);
  }
}

TEST(DestinationDialog, ARegionOfOneColumnOrOneRowIsValid) {
  for (const char* region : {"5\r5\r\r\r", "\r\r7\r7\r", "3\r3\r9\r9\r"}) {
    SCOPED_TRACE(region);
    Dialog dialog(std::string("PCX\r") + region);
    dialog.Run();
    EXPECT_EQ(dialog.Transcript().find("Onjuiste"), std::string::npos);
  }
  // A sixel region of one column takes every magnification the byte holds.
  Dialog sixel("SIXEL\r5\r5\r\r\r255\r\r\r", 640, 480, 5);
  sixel.Run();
  EXPECT_EQ(sixel.Transcript().find("Vergroting is"), std::string::npos);
  EXPECT_EQ(sixel.settings.HorizontalMagnification, 255);
}

TEST(DestinationDialog, SixelMagnificationAndDevice) {
  // 400 columns: magnification 3 gives 1200 columns and is refused; 2 is accepted.
  Dialog dialog("sixel\r\r400\r\r\r3\r2\r0\r4\rla75\rlj250\r", 640, 480, 5);
  dialog.Run();
  EXPECT_EQ(dialog.exit_code, -1);
  EXPECT_EQ(dialog.Transcript(),
            std::string(Question) + "SIXEL\n" +
                "Wat is de eerste kolom [1] :\n"
                "Wat is de laatste kolom [640] :400\n"
                "Wat is de eerste rij [1] :\n"
                "Wat is de laatste rij [480]: \n"
                "Vergroting horizontaal [1] ? 3\n"
                "Vergroting is 1,2,3,...\n"
                "En maximum = maximum kolommen * vergroting < 1024\n"
                "Vergroting horizontaal [3] ? 2\n"
                "Vergroting verticaal [1] ? 0\n"
                "Vergroting is 1,2,3,...\n"
                "Vergroting verticaal [0] ? 4\n"
                "Sixel device [geen] ? LA75\n"
                "Teveel kleuren voor dit apparaat\n"
                "Sixel device [geen] ? LJ250\n");
  EXPECT_EQ(dialog.settings.HorizontalMagnification, 2);
  EXPECT_EQ(dialog.settings.VerticalMagnification, 4);
  EXPECT_EQ(dialog.settings.SixelDevice, SixelDevice::Lj250);
}

TEST(DestinationDialog, SixelDevicesAndTheLowByteOfMagnification) {
  struct Case {
    std::string device;
    SixelDevice expected;
  };
  const Case cases[] = {{"\r", SixelDevice::None}, {"geen\r", SixelDevice::None},
                        {"la75\r", SixelDevice::La75}, {"LN03\r", SixelDevice::Ln03},
                        {"vt340\rlj250\r", SixelDevice::Lj250}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.device);
    // 257 keeps its low byte 1.
    Dialog dialog("SIXEL\r\r\r\r\r257\r\r" + test.device, 100, 50, 2);
    dialog.Run();
    EXPECT_EQ(dialog.exit_code, -1);
    EXPECT_EQ(dialog.settings.HorizontalMagnification, 1);
    EXPECT_EQ(dialog.settings.SixelDevice, test.expected);
  }
}

TEST(DestinationDialog, RegionTooWideForAnyMagnificationGoesBackToTheRegion) {
  Dialog dialog("SIXEL\r\r\r\r\r\r1023\r\r\r\r\r\r", 1024, 10, 2);
  dialog.Run();
  EXPECT_EQ(dialog.exit_code, -1);
  EXPECT_NE(dialog.Transcript().find("Wat is de laatste rij [10]: \n"
                                     "Vergroting is 1,2,3,...\n"
                                     "En maximum = maximum kolommen * vergroting < 1024\n"
                                     "Wat is de eerste kolom [1] :\n"
                                     "Wat is de laatste kolom [1024] :1023\n"),
            std::string::npos);
  EXPECT_EQ(dialog.settings.LastColumn, 1023);
}

TEST(DestinationDialog, InverseIsAskedOnlyForMonochromePictures) {
  struct Case {
    std::string answer;
    bool inverse;
  };
  const Case cases[] = {{"\r", false}, {"nee\r", false}, {"n\r", false},
                        {"ja\r", true}, {"x\r", true}, {"\x1b", true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.answer);
    Dialog dialog("SCHERM\r\r\r\r\r" + test.answer, 64, 64, 2, true);
    dialog.Run();
    EXPECT_EQ(dialog.exit_code, -1);
    EXPECT_NE(dialog.Transcript().find("Invers [nee]? "), std::string::npos);
    EXPECT_EQ(dialog.settings.Inverse, test.inverse);
    EXPECT_EQ(dialog.settings.DestinationKind, DestinationKind::Screen);
  }
  Dialog colour("PCX\r\r\r\r\r", 64, 64, 2, false);
  colour.Run();
  EXPECT_EQ(colour.Transcript().find("Invers"), std::string::npos);
}

TEST(DestinationDialog, OtherDestinationsKeepTheLastMsxModeAndResetMagnification) {
  Dialog dialog("PCX\r\r\r\r\r");
  dialog.settings.MsxMode = MsxMode::Screen8;
  dialog.settings.MsxCopyForm = true;
  dialog.settings.HorizontalMagnification = 3;
  dialog.Run();
  EXPECT_EQ(dialog.settings.MsxMode, MsxMode::Screen8);
  EXPECT_TRUE(dialog.settings.MsxCopyForm);
  EXPECT_EQ(dialog.settings.HorizontalMagnification, 1);
  EXPECT_EQ(dialog.settings.SixelDevice, SixelDevice::None);
}

}  // namespace
}  // namespace murv
