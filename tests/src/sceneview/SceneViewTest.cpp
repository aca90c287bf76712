// The scene view's settings record, share mask, about text and analytics set-up, without a
// window (the window side runs in the end-to-end tests).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStringList>
#include <QTimer>

#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <cwchar>

#include "Configuration.h"
#include "SceneLoader.h"
#include "SceneView.h"
#include "StringHelper.h"
#include "ZeltAnalytics.h"
#include "ZeltVersion.h"
#include "ZeltviewSiteSettings.h"

namespace {
// The suite builds one offscreen Qt application for all tests. Each test gets a fresh temporary
// base directory holding its own config.ini.
class SceneViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The platform must be set before the application object is built, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // argc is static because Qt requires the argc it is given to stay valid for the application's
    // whole life.
    static int argc = 0;
    app = new QGuiApplication(argc, nullptr);
  }
  static void TearDownTestSuite() {
    delete app;
    app = nullptr;
  }
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/quonix-sceneview-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    setenv("QUONIX_BASE_DIR", dir.c_str(), 1);
    // These three keys are read back by the construction test: particle count 77, HUD distance
    // 0.5, and the default texture name.
    std::ofstream(dir + "/config.ini") << "particleCount = 77\nhudDist = 0.5\ndefaultTexFileName = floor.png\n";
    // The configuration is re-read after the file is written, so each test sees its own values.
    reloadConfigForTesting();
  }
  void TearDown() override {
    unsetenv("QUONIX_BASE_DIR");
    ZeltAnalytics::reset();
    // The error_code overload keeps a failed removal from throwing in TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // settings() with the dialog's defaults, the given limits and scales.
  static void applyDialog(SceneView& view, const QString& minification, const QString& magnification,
                          const QString& floorScale = "1.0", const QString& ceilScale = "1.0",
                          const QString& floorFile = "file:///tmp/floor.png",
                          const QString& ceilFile = "file:///tmp/ceil.png") {
    // The argument order, as the settings test reads it back: quality, floor scale, ceiling scale,
    // accurate clipping, floor file, ceiling file, swap left/right, preserve orientation, iso
    // opacity, snapping angle, minification text, magnification text.
    view.settings(0.7, floorScale, ceilScale, true, floorFile, ceilFile, true, true, 0.3, 12.0, minification,
                  magnification);
  }

  std::string dir;
  static QGuiApplication* app;
};
QGuiApplication* SceneViewTest::app = nullptr;
}  // namespace

// A new view takes built-in defaults, plus the count, distance and texture name from the fixture's
// config.ini.
TEST_F(SceneViewTest, ConstructionTakesDefaultsAndConfiguration) {
  SceneView view;
  const SceneViewSettings s = view.settingsSnapshot();
  EXPECT_DOUBLE_EQ(s.volumeRenderingQuality, 0.5);
  EXPECT_FALSE(s.accurateVolumeClipping);
  EXPECT_FALSE(s.swapLeftRight);
  EXPECT_FALSE(s.preserveOrientation);
  EXPECT_DOUBLE_EQ(s.floorTexScale, 1.0);
  EXPECT_DOUBLE_EQ(s.ceilTexScale, 1.0);
  EXPECT_EQ(s.particleCount, 77);
  EXPECT_EQ(s.particlesPerFrame, 1);
  EXPECT_DOUBLE_EQ(s.hudSize, 0.35);
  EXPECT_DOUBLE_EQ(s.hudDist, 0.5);
  EXPECT_DOUBLE_EQ(s.isoSurfaceOpacity, 0.1);
  EXPECT_DOUBLE_EQ(s.snappingAngle, 15.0);
  // The zoom limits start at the settings dialog's defaults: zooming works before it runs.
  EXPECT_DOUBLE_EQ(s.sceneMinificationFactor, 1.0 / 20.0);
  EXPECT_DOUBLE_EQ(s.sceneMagnificationLimit, 20000.0);
  // The texture path is the base directory, then /vrassets/, then the configured name. The ceiling
  // uses the same default name.
  EXPECT_EQ(s.floorTexFileName, dir + "/vrassets/floor.png");
  EXPECT_EQ(s.ceilTexFileName, dir + "/vrassets/floor.png");
}

TEST_F(SceneViewTest, SettingsStoresTheDialogValues) {
  SceneView view;
  // The file URLs become local paths, and the minification text "20.0" becomes the factor 1/20.
  applyDialog(view, "20.0", "20000.0", "2.5", "0.25");
  const SceneViewSettings s = view.settingsSnapshot();
  EXPECT_DOUBLE_EQ(s.volumeRenderingQuality, 0.7);
  EXPECT_TRUE(s.accurateVolumeClipping);
  EXPECT_TRUE(s.swapLeftRight);
  EXPECT_TRUE(s.preserveOrientation);
  EXPECT_DOUBLE_EQ(s.isoSurfaceOpacity, 0.3);
  EXPECT_DOUBLE_EQ(s.snappingAngle, 12.0);
  EXPECT_DOUBLE_EQ(s.sceneMinificationFactor, 1.0 / 20.0);
  EXPECT_DOUBLE_EQ(s.sceneMagnificationLimit, 20000.0);
  EXPECT_DOUBLE_EQ(s.floorTexScale, 2.5);
  EXPECT_DOUBLE_EQ(s.ceilTexScale, 0.25);
  EXPECT_EQ(s.floorTexFileName, "/tmp/floor.png");
  EXPECT_EQ(s.ceilTexFileName, "/tmp/ceil.png");
}

// Limits below 1 become 1, and text that does not parse reads as 0 and so also becomes 1.
// Minification "4" is inverted to a factor of 0.25. A texture scale of zero, below zero, not a
// number or infinite is ignored, so the start value 1.0 stays.
TEST_F(SceneViewTest, SettingsBoundsLimitsAndIgnoresUnusableScales) {
  struct Case {
    QString minification, magnification, scale;
    double factor, limit, expectedScale;
  };
  const Case cases[] = {
      {"0.5", "0.5", "0", 1.0, 1.0, 1.0},     // limits below one become one; a zero scale is ignored
      {"abc", "", "x", 1.0, 1.0, 1.0},        // invalid texts read as 0
      {"4", "8", "-2", 0.25, 8.0, 1.0},       // a negative scale is ignored
      {"1", "1e3", "inf", 1.0, 1000.0, 1.0},  // so is one that is not finite
  };
  for (const Case& c : cases) {
    // Each case uses a new view, so an ignored scale shows the start value and not a value left
    // over from an earlier case.
    SceneView view;
    applyDialog(view, c.minification, c.magnification, c.scale, c.scale);
    const SceneViewSettings s = view.settingsSnapshot();
    EXPECT_DOUBLE_EQ(s.sceneMinificationFactor, c.factor) << c.minification.toStdString();
    EXPECT_DOUBLE_EQ(s.sceneMagnificationLimit, c.limit) << c.magnification.toStdString();
    EXPECT_DOUBLE_EQ(s.floorTexScale, c.expectedScale) << c.scale.toStdString();
    EXPECT_DOUBLE_EQ(s.ceilTexScale, c.expectedScale) << c.scale.toStdString();
  }
}

TEST_F(SceneViewTest, TextureTextThatIsNotAFileUrlGivesAnEmptyPath) {
  SceneView view;
  // Text that is not a file URL, and empty text, both give an empty path. Percent-escapes in a
  // file URL are decoded, so %20 becomes a space and %C3%A4 becomes its two UTF-8 bytes.
  applyDialog(view, "20", "20", "1", "1", "hex-texture.png", "");
  EXPECT_EQ(view.settingsSnapshot().floorTexFileName, "");
  EXPECT_EQ(view.settingsSnapshot().ceilTexFileName, "");
  applyDialog(view, "20", "20", "1", "1", "file:///tmp/a%20b.png", "file:///tmp/%C3%A4.png");
  EXPECT_EQ(view.settingsSnapshot().floorTexFileName, "/tmp/a b.png");
  EXPECT_EQ(view.settingsSnapshot().ceilTexFileName, "/tmp/\xC3\xA4.png");
}

// The six boxes map in argument order to bits 1, 2, 4, 8, 16 and 32, so all six checked give 63.
TEST_F(SceneViewTest, ShareMaskFollowsTheSixBoxes) {
  SceneView view;
  view.collaborativeSettings(true, true, true, true, true, true);
  EXPECT_EQ(view.collaborativeShareMask(), 63);
  view.collaborativeSettings(true, false, true, false, false, true);
  EXPECT_EQ(view.collaborativeShareMask(), 1 | 4 | 32);
  view.collaborativeSettings(false, true, false, false, true, false);
  EXPECT_EQ(view.collaborativeShareMask(), 2 | 16);
}

TEST_F(SceneViewTest, ReadingTheDialogsWithoutAWindowKeepsTheDefaults) {
  SceneView view;
  view.collaborativeSettings(true, true, true, true, true, true);
  testing::internal::CaptureStdout();
  // Without a window the dialog fields are missing. The values keep their defaults, and the share
  // mask falls to 0 even though all six boxes were set before.
  view.readSettingsDialog();
  // Both texture fields are missing, so showing the default texture in them fails.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "object is null\nobject is null\n");
  const SceneViewSettings s = view.settingsSnapshot();
  EXPECT_DOUBLE_EQ(s.volumeRenderingQuality, 0.5);
  EXPECT_EQ(s.floorTexFileName, dir + "/vrassets/floor.png");
  EXPECT_DOUBLE_EQ(s.sceneMagnificationLimit, 20000.0);
  EXPECT_EQ(view.collaborativeShareMask(), 0);  // missing boxes count as unchecked
}

TEST_F(SceneViewTest, AboutTextBeforeAnyControllerNamesAnUnknownVendor) {
  SceneView view;
  const std::string text = view.getUpdatedAboutDialogText().toStdString();
  const std::string head = "<html><head / ><body><p align = 'center'> Mavolin Quonix Virtual Reality " +
                           ZeltVersion::_presentationVersion +
                           (ZeltVersion::getSingleton().isDevelopmentVersion() ? ".Development" : "") + " (" +
                           ZeltVersion::_releaseNumber + ")</p>";
  const std::string tail = "VR hardware vendor: unknown<br / >";
  // The text must begin with this exact head: the product line, the version, a development suffix
  // only for development builds, and the release number in brackets.
  EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
  const size_t vendor = text.find(tail);
  ASSERT_NE(vendor, std::string::npos) << text;
  // The text must also end with the closing tags and hold at least one link.
  EXPECT_EQ(text.substr(text.size() - std::string("</p></body></html>").size()), "</p></body></html>");
  EXPECT_NE(text.find("href="), std::string::npos);
}

// While an opening waits (the view processes events), no controller has been seen yet: the
// about text says so instead of an unknown vendor.
TEST_F(SceneViewTest, AboutTextDuringAnOpeningSaysTheHeadsetIsStarting) {
  SceneView view;
  std::string text;
  // The zero-delay timer fires inside processViewEvents, as it would during an opening. The loop
  // runs at most 1000 passes and stops once the text is filled.
  QTimer::singleShot(0, &view, [&] { text = view.getUpdatedAboutDialogText().toStdString(); });
  for (int i = 0; i < 1000 && text.empty(); ++i) view.opener().processViewEvents(QEventLoop::AllEvents);
  EXPECT_NE(text.find("VR hardware vendor: not known yet, the headset is starting<br / >"), std::string::npos) << text;
}

TEST_F(SceneViewTest, AnalyticsFollowTheSiteSettingAndEndWithTheView) {
  struct Case {
    const char* siteIni;
    bool enabled;
  };
  // Without a site.ini, or with the program set to 0, analytics exist but are off. The values 1
  // and 2 turn them on.
  const Case cases[] = {{nullptr, false}, {"QualityFeedbackProgram = 0\n", false},
                        {"QualityFeedbackProgram = 1\n", true}, {"QualityFeedbackProgram = 2\n", true}};
  for (const Case& c : cases) {
    // The previous case's file is removed first, so the case without one really has none.
    std::remove((dir + "/site.ini").c_str());
    if (c.siteIni) std::ofstream(dir + "/site.ini") << c.siteIni;
    // The application home is pointed at the temporary directory, so site.ini is read from there.
    ZeltviewSiteSettings::getSingleton().setApplicationHome(StringHelper::toWString(dir));
    {
      SceneView view;
      view.setUpAnalytics();
      ZeltAnalytics* analytics = ZeltAnalytics::has();
      ASSERT_NE(analytics, nullptr);
      EXPECT_EQ(analytics->productId(), "QUONIX.VIRTUALREALITY");
      EXPECT_EQ(analytics->isEnabled(), c.enabled) << (c.siteIni ? c.siteIni : "no site.ini");
    }
    // The analytics object ends with the view's scope.
    EXPECT_EQ(ZeltAnalytics::has(), nullptr);
  }
}

// With nothing open, these calls raise no error and no completion signal, and they leave no event
// processing or loader running.
TEST_F(SceneViewTest, ResetAndCloseWithNothingOpenAreHarmless) {
  SceneView view;
  QStringList errors;
  int opened = 0;
  QObject::connect(&view, &SceneView::errorMessage, [&](const QString& e) { errors << e; });
  QObject::connect(&view, &SceneView::openFileComplete, [&] { ++opened; });
  QObject::connect(&view, &SceneView::openServerComplete, [&] { ++opened; });
  QObject::connect(&view, &SceneView::switchScenePossible, [&] { ++opened; });
  view.closeServerScene();
  view.reset();
  view.reset();
  view.switchScene();
  view.quickStart();  // no window to open the sample scene in
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(view.opener().isProcessingViewEvents());
  EXPECT_FALSE(view.opener().sceneLoader().isRunning());
  // Nothing was left half done: an opening afterwards runs and reports its own failure.
  view.openFileContinuation1(QUrl::fromLocalFile(QString::fromStdString(dir + "/missing.sce")));
  ASSERT_EQ(errors.size(), 1);
  // The box names the path it looked for.
  EXPECT_EQ(errors[0].toStdString(), "Error loading file. File does not exist. \n" + dir + "/missing.sce");
  EXPECT_EQ(opened, 0);
}

// Leading blanks and a plus sign are accepted, and trailing text after the digits is ignored. The
// full int range parses. Values outside int, empty text, text without digits, and a sign followed
// by a blank all fail.
TEST(PortArgument, ParsesAsADecimalIntegerWithoutThrowing) {
  struct Case {
    const wchar_t* text;
    bool ok;
    int port;
  };
  const Case cases[] = {
      {L"47827", true, 47827},  {L"  +80", true, 80},        {L"-5", true, -5},
      {L"8080abc", true, 8080}, {L"2147483647", true, 2147483647}, {L"-2147483648", true, -2147483647 - 1},
      {L"2147483648", false, 0}, {L"99999999999999999999", false, 0}, {L"", false, 0},
      {L"abc", false, 0},       {L"+", false, 0},          {L" - 1", false, 0},
  };
  for (const Case& c : cases) {
    int port = 0;
    // The wide text is narrowed one character at a time for the failure message, which is enough
    // for these ASCII cases. The port is compared only when parsing succeeds.
    EXPECT_EQ(ParsePortArgument(c.text, port), c.ok) << std::string(c.text, c.text + wcslen(c.text));
    if (c.ok) {
      EXPECT_EQ(port, c.port);
    }
  }
}
