/*
 * Tests for reading scene files: detecting a file's kind, opening it with SDBReader, listing frame
 * sets and frames through RecordsManager, and loading one frame's record into a DrawableSession
 * through a RendererNodeStream. Most tests open a corpus file, pick a frame with a FrameSet/Frame
 * record and inspect the nodes the session's registry holds afterwards, or the reader's last error
 * when loading is refused. Later tests write their own VTK data files and scene text into a
 * temporary folder, then check that unusable points and cells are dropped with a logged warning
 * while the rest of the surface stays. The last test loads one frame into several sessions and
 * checks which VTK arrays they share and when a file is read again.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include <vtkCellArray.h>
#include <vtkCellType.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLImageDataWriter.h>
#include <vtkXMLPolyDataWriter.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include "Logger.h"
#include "RecordsManager.h"
#include "SceneCorpus.h"
#include "SceneFormatHandler.h"
#include "kvg/DrawableSession.h"
#include "kvg/RendererObjectRegistryBase.h"
#include "kvg/SDBReader.h"
#include "kvg/ImageDataNode.h"
#include "kvg/PolyDataNode.h"
#include "kvg/SceneCanvas.h"
#include "kvg/SceneRecordBuilder.h"

namespace {

// Each test that loads builds its own session so node counts and generations start from nothing.
// The handle comes from the registry's handle counter; the second argument is passed as it stands.
std::unique_ptr<kvg::DrawableSession> newSession() {
  return std::make_unique<kvg::DrawableSession>(kvg::RendererObjectRegistryBase::getNextHandle(0), -1);
}

// The record the reader uses to pick a frame: the frame set index under "FrameSet" and the frame
// index within that set under "Frame".
Properties record(int frameset, int frame) {
  Properties r;
  r.set("FrameSet", frameset);
  r.set("Frame", frame);
  return r;
}

}  // namespace

// Each case gives the file, the expected kind and a piece of text the diagnostics must contain. An
// empty expected text is found in any stream, so those cases check only the kind.
TEST(SceneFormatHandler, DetectsEachKindOfFile) {
  const struct {
    std::string path;
    int result;
    const char* diagnostics;
  } cases[] = {
      {corpus("no_such_file.sce"), SceneFormatHandler::FileMissing, ""},
      {corpus(""), SceneFormatHandler::CannotOpen, ""},  // the folder itself
      {corpus("compressed.sce"), SceneFormatHandler::ZippedScene, ""},
      {corpus("compressed.tar.gz"), SceneFormatHandler::ZippedScene, ""},
      {corpus("one_set_one_frame.sce"), SceneFormatHandler::PlainScene, ""},
      {corpus("syntax_error.sce"), SceneFormatHandler::PlainScene, ""},
      {corpus("garbage.sce"), SceneFormatHandler::UnknownFormat, "binary data"},
      {corpus("not_a_scene.sce"), SceneFormatHandler::UnknownFormat, "does not begin with 'format = quonix-scene'"},
      {corpus("empty.sce"), SceneFormatHandler::UnknownFormat, "empty"},
  };
  for (const auto& c : cases) {
    std::ostringstream diagnostics;
    // wide() turns the narrow path into the wide string the handler takes.
    EXPECT_EQ(SceneFormatHandler::detectSceneFormat(wide(c.path), diagnostics), c.result) << c.path;
    EXPECT_NE(diagnostics.str().find(c.diagnostics), std::string::npos) << c.path << ": " << diagnostics.str();
  }
}

// Comments before the "format" line may be longer than any fixed head: the file is still a scene.
TEST(SceneFormatHandler, LongCommentsBeforeTheFormatLineStillMakeAScene) {
  // mkdtemp replaces the XXXXXX in place, so the array must be writable and the resulting name is
  // read back from it.
  char folder[] = "/tmp/quonix-head-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::ifstream in(corpus("one_set_one_frame.sce"));
  std::ostringstream original;
  original << in.rdbuf();
  // Each comment line is 1003 bytes: "# ", 1000 letters and a newline. 200 of them put the
  // "format" line about 200,600 bytes into the file.
  const std::string comment = "# " + std::string(1000, 'c') + "\n";
  const struct {
    const char* before;
    int result;
  } cases[] = {
      {"", SceneFormatHandler::PlainScene},
      {"not = scene\n", SceneFormatHandler::UnknownFormat},
  };
  const std::string path = std::string(folder) + "/long.sce";
  // The same path is rewritten for each case, and the ofstream is opened in truncating mode.
  for (const auto& c : cases) {
    {
      // The inner block closes the stream so the whole file is flushed before detection reads it.
      std::ofstream out(path);
      for (int i = 0; i < 200; ++i) out << comment;  // 200 KiB of comments
      out << c.before << original.str();
    }
    std::ostringstream diagnostics;
    EXPECT_EQ(SceneFormatHandler::detectSceneFormat(wide(path), diagnostics), c.result) << diagnostics.str();
  }
  std::remove(path.c_str());
  rmdir(folder);
}

// Open reports a result code and keeps a human-readable reason in getLastError. isOpen must hold
// exactly when the code is Opened. An empty expected message matches any text, including an empty
// one.
TEST(SDBReader, OpenAnswersWithTheResultCodeAndAReason) {
  const struct {
    const char* file;
    int result;
    const char* message;
  } cases[] = {
      {"one_set_one_frame.sce", kvg::SDBReader::Opened, ""},
      {"zero_sets.sce", kvg::SDBReader::Opened, ""},
      {"being_written.sce", kvg::SDBReader::BeingWritten, "being written"},
      {"being_written_partial.sce", kvg::SDBReader::BeingWritten, "being written"},
      {"no_such_file.sce", kvg::SDBReader::CannotRead, "does not exist"},
      {"garbage.sce", kvg::SDBReader::NotAScene, "binary data"},
      {"not_a_scene.sce", kvg::SDBReader::NotAScene, "format = quonix-scene"},
      {"unsupported_version.sce", kvg::SDBReader::UnsupportedVersion, "format version 2"},
      {"syntax_error.sce", kvg::SDBReader::InvalidScene, "Syntax error at line 5"},
      {"duplicate_key.sce", kvg::SDBReader::InvalidScene, "'s0' is given twice"},
      {"bad_structure.sce", kvg::SDBReader::InvalidScene, "'frames' must be a block"},
      {"bad_canvas_key.sce", kvg::SDBReader::InvalidScene, "SceneCanvas_"},
  };
  // A fresh reader for each case, so no error text or open state carries over from the case
  // before.
  for (const auto& c : cases) {
    kvg::SDBReader reader;
    EXPECT_EQ(reader.open(wide(corpus(c.file))), c.result) << c.file;
    EXPECT_EQ(reader.isOpen(), c.result == kvg::SDBReader::Opened) << c.file;
    EXPECT_NE(reader.getLastError().find(c.message), std::string::npos) << c.file << ": " << reader.getLastError();
  }
}

TEST(RecordsManager, FramesCarryTheSetTitleAndTheirOwnDescription) {
  kvg::SDBReader reader;
  // Opening is checked against 0 here, where the table above names the code Opened.
  ASSERT_EQ(reader.open(wide(corpus("sets_1_and_3_frames.sce"))), 0) << reader.getLastError();
  // RecordsManager is built here from a pointer to the reader; other tests pass the reader itself,
  // and one passes nullptr.
  RecordsManager records(&reader);
  ASSERT_EQ(records.framesetsCount(), 2);
  EXPECT_EQ(records.framesCount(0), 1);
  EXPECT_EQ(records.framesCount(1), 3);
  // Every frame carries its set's title under "Title". "Description" is present only when the
  // frame gives one, so the lone frame of set 0 has none.
  Properties only = records.getFrame(0, 0);
  EXPECT_EQ(only.getString("Title"), "One frame");
  EXPECT_FALSE(only.hasName("Description"));
  // nullptr marks the middle frame, which has no description, so hasName must be false for it.
  const char* descriptions[] = {"First frame", nullptr, "Third frame"};
  for (int f = 0; f < 3; ++f) {
    Properties frame = records.getFrame(1, f);
    EXPECT_EQ(frame.getString("Title"), "Three frames");
    EXPECT_EQ(frame.hasName("Description"), descriptions[f] != nullptr);
    if (descriptions[f]) {
      EXPECT_EQ(frame.getString("Description"), descriptions[f]);
    }
    // Frame records also carry the FrameSet and Frame indices, so the same Properties can be
    // handed back to SDBReader::loadRecord.
    EXPECT_EQ(frame.getInt("FrameSet"), 1);
    EXPECT_EQ(frame.getInt("Frame"), f);
  }
}

TEST(RecordsManager, TitlesKeepQuotesBackslashesAndNonAsciiLetters) {
  kvg::SDBReader reader;
  ASSERT_EQ(reader.open(wide(corpus("special_titles.sce"))), 0) << reader.getLastError();
  // Quotes, backslashes and multibyte UTF-8 text in titles and descriptions must come through byte
  // for byte, with the file's escapes resolved.
  RecordsManager records(reader);
  ASSERT_EQ(records.framesetsCount(), 4);
  EXPECT_EQ(records.getFrame(0, 0).getString("Title"), "Say \"hello\"");
  EXPECT_EQ(records.getFrame(0, 0).getString("Description"), "Frame with \"quotes\", \\ and \xC3\xBC");
  EXPECT_EQ(records.getFrame(1, 0).getString("Title"), "C:\\data\\run 7");
  EXPECT_EQ(records.getFrame(2, 0).getString("Title"), "Str\xC3\xB6mung \xC3\xBC" "ber \xC3\x98rsted \xE2\x80\x93 \xCE\xA9");
  // A title made of quote, parenthesis and semicolon characters is kept as plain text.
  EXPECT_EQ(records.getFrame(3, 0).getString("Title"), "x\"); Qt.quit(); (\"");
}

// Frame set 0 ("Empty set") has no frames. Every index pair below lies outside what the file
// holds: the empty set's frame 0, negative set or frame indices, set 2 when there are only sets 0
// and 1, and set 1's frame 1.
TEST(RecordsManager, IndicesOutOfRangeAndEmptySetsGiveEmptyAnswers) {
  kvg::SDBReader reader;
  ASSERT_EQ(reader.open(wide(corpus("set_without_frames.sce"))), 0) << reader.getLastError();
  RecordsManager records(reader);
  ASSERT_EQ(records.framesetsCount(), 2);
  EXPECT_EQ(records.framesCount(0), 0);
  EXPECT_EQ(records.getFramesetTitle(0), "Empty set");
  for (auto index : {std::make_pair(0, 0), std::make_pair(-1, 0), std::make_pair(2, 0), std::make_pair(1, 1),
                     std::make_pair(1, -1)})
    EXPECT_TRUE(records.getFrame(index.first, index.second).empty()) << index.first << "," << index.second;
  // framesCount also answers 0 instead of failing for a set index that is negative or past the
  // end.
  EXPECT_EQ(records.framesCount(-1), 0);
  EXPECT_EQ(records.framesCount(7), 0);
  // A manager without a reader reports no frame sets.
  RecordsManager none(nullptr);
  EXPECT_EQ(none.framesetsCount(), 0);
}

// Each refused record must leave the stream finished and the fresh session's registry empty, and
// getLastError must say why. The first case is a record with neither key.
TEST(SDBReader, RecordsNamingNoFrameAreRefusedWithTheReadersError) {
  kvg::SDBReader reader;
  ASSERT_EQ(reader.open(wide(corpus("set_without_frames.sce"))), 0);
  const struct {
    Properties record;
    const char* message;
  } cases[] = {{Properties(), "names no frame"},
               {record(0, 0), "'Empty set' has no frames"},
               {record(5, 0), "no frame set 5"},
               {record(-1, 0), "no frame set -1"},
               {record(1, 3), "'Full set' has no frame 3"}};
  for (const auto& c : cases) {
    // A new session per case, so a node left behind by an earlier case cannot hide a failure.
    auto session = newSession();
    kvg::RendererNodeStream stream(*session);
    EXPECT_FALSE(reader.loadRecord(c.record, stream)) << c.message;
    EXPECT_NE(reader.getLastError().find(c.message), std::string::npos) << reader.getLastError();
    EXPECT_TRUE(stream.isFinished());
    EXPECT_EQ(session->getNodeRegistry().size(), 0u);
  }
  // A reader that was never opened refuses any record with a fixed message.
  kvg::SDBReader closed;
  auto session = newSession();
  kvg::RendererNodeStream stream(*session);
  EXPECT_FALSE(closed.loadRecord(record(0, 0), stream));
  EXPECT_EQ(closed.getLastError(), "No scene file is open.");
}

// Frame 0 of broken_record.sce loads. Frames 1 to 5 each fail at a different point: a missing
// file, an unreadable file, an unknown drawable type, a path outside the scene's folder, and a
// cell naming point 9. The error must name both the cause and the frame.
TEST(SDBReader, ARecordFailingHalfWayLeavesTheSessionAsItWas) {
  kvg::SDBReader reader;
  ASSERT_EQ(reader.open(wide(corpus("broken_record.sce"))), 0) << reader.getLastError();
  auto session = newSession();
  {
    kvg::RendererNodeStream stream(*session);
    ASSERT_TRUE(reader.loadRecord(record(0, 0), stream)) << reader.getLastError();
  }
  // Taken after the good load, so the failed loads are compared against a session that already
  // holds nodes rather than an empty one.
  const size_t nodes = session->getNodeRegistry().size();
  const uint64_t generation = session->getNodeRegistry().getGeneration();
  ASSERT_GT(nodes, 0u);
  const char* messages[] = {"'broken_record_data/missing.vtp' does not exist",
                            "'broken_record_data/corrupt.vtp' cannot be read", "unknown type 'Teapot'",
                            "outside the scene's folder", "names point 9"};
  // frame runs from 1 to 5, and messages[frame - 1] is that frame's expected cause.
  for (int frame = 1; frame <= 5; ++frame) {
    kvg::RendererNodeStream stream(*session);
    EXPECT_FALSE(reader.loadRecord(record(0, frame), stream)) << frame;
    EXPECT_NE(reader.getLastError().find(messages[frame - 1]), std::string::npos) << reader.getLastError();
    EXPECT_NE(reader.getLastError().find("frame " + std::to_string(frame)), std::string::npos);
    EXPECT_EQ(session->getNodeRegistry().size(), nodes);
    // Checking the generation as well as the size catches nodes that were added and then removed,
    // which would leave the count unchanged.
    EXPECT_EQ(session->getNodeRegistry().getGeneration(), generation);
  }
}

// A canvas key given in the file ("SceneCanvas_7") fixes the canvas's index and becomes the key of
// the canvas node the load creates.
TEST(SDBReader, CanvasKeyBecomesTheSceneKeyOfTheLoadedCanvas) {
  kvg::SDBReader reader;
  ASSERT_EQ(reader.open(wide(corpus("every_class.sce"))), 0) << reader.getLastError();
  EXPECT_EQ(reader.getCanvasInfo().key, "SceneCanvas_7");
  EXPECT_EQ(reader.getCanvasInfo().index, 7);
  EXPECT_EQ(reader.getCanvasInfo().title, "Every class");
  auto session = newSession();
  kvg::RendererNodeStream stream(*session);
  ASSERT_TRUE(reader.loadRecord(record(0, 0), stream)) << reader.getLastError();
  EXPECT_TRUE(session->getNodeRegistry().findNode("SceneCanvas_7").isValid());
  kvg::SDBReader plain;
  ASSERT_EQ(plain.open(wide(corpus("one_set_one_frame.sce"))), 0);
  // A scene that gives no canvas key gets "SceneCanvas_1".
  EXPECT_EQ(plain.getCanvasInfo().key, "SceneCanvas_1");
}

// The example in docs/scene-format.md must open and load as written. The source folder comes from
// QUONIX_SOURCE_DIR, and the test fails outright when that variable is missing.
TEST(SceneFormat, TheDocumentedExampleOpensAndLoads) {
  const char* source = std::getenv("QUONIX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream doc(std::string(source) + "/docs/scene-format.md");
  std::stringstream text;
  text << doc.rdbuf();
  const std::string all = text.str();
  const size_t section = all.find("## Example");
  ASSERT_NE(section, std::string::npos);
  // The example is the first fenced block after the "## Example" heading. Adding 4 skips the
  // opening fence and its newline, so the text runs from there up to the closing fence.
  const size_t open = all.find("```\n", section);
  const size_t close = all.find("```\n", open + 4);
  ASSERT_NE(close, std::string::npos);
  const std::string example = all.substr(open + 4, close - open - 4);
  char folder[] = "/tmp/quonix-doc-example-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/square.sce";
  // The temporary stream is destroyed at the end of this statement, which closes and flushes the
  // file before it is opened.
  std::ofstream(path) << example;

  kvg::SDBReader reader;
  ASSERT_EQ(reader.open(wide(path)), 0) << reader.getLastError();
  RecordsManager records(reader);
  ASSERT_EQ(records.framesetsCount(), 1);
  EXPECT_EQ(records.getFrame(0, 0).getString("Title"), "A square");
  auto session = newSession();
  kvg::RendererNodeStream stream(*session);
  EXPECT_TRUE(reader.loadRecord(records.getFrame(0, 0), stream)) << reader.getLastError();
  // The example's single frame must put two drawables under its canvas.
  EXPECT_EQ(session->getNodeRegistry().findNodesOfClass<kvg::SceneCanvas>().at(0)->getDrawables()->getNumberOfNodes(),
            2u);
  ::unlink(path.c_str());
  ::rmdir(folder);
}

// A self-contained record embeds a frame's data instead of naming data files. It is checked
// against the same frame loaded from files, for a sample from the build folder, a corpus scene and
// an unpacked compressed scene.
TEST(SDBReader, SelfContainedRecordsBuildTheSameNodesWithoutTheFiles) {
  for (const std::string& file : {binDir() + "/sample_vr.sce", corpus("every_class.sce"), corpus("compressed.sce")}) {
    std::wstring path = wide(file);
    // A compressed scene is unpacked first, and the reader opens the unpacked path that is
    // returned.
    if (file.find("compressed") != std::string::npos) path = SceneFormatHandler::convertZippedScene(path);
    kvg::SDBReader reader;
    ASSERT_EQ(reader.open(path), 0) << file << ": " << reader.getLastError();
    Properties record;
    ASSERT_TRUE(reader.makeSelfContainedRecord(0, 0, record)) << reader.getLastError();
    // Finding no ".vt" substring in the text means no .vtp, .vtu or .vti file name is left in the
    // record.
    EXPECT_EQ(record.toText().find(".vt"), std::string::npos) << file << ": a data file is still named";
    auto fromFiles = newSession(), fromRecord = newSession();
    kvg::RendererNodeStream a(*fromFiles), b(*fromRecord);
    ASSERT_TRUE(reader.loadRecord(record, a)) << reader.getLastError();
    // Sent elsewhere as text, built with no folder beside it.
    Properties received;
    // The record is turned to text and parsed back, as it would be after being sent elsewhere.
    ASSERT_TRUE(Properties::fromText(record.toText(), received));
    // The builder's folder does not exist, so any attempt to read a data file would fail and the
    // build must come from the record alone.
    kvg::SceneRecordBuilder builder(b, "/nonexistent");
    ASSERT_TRUE(builder.buildRecord(received)) << builder.getError();
    b.commit();
    const auto& left = fromFiles->getNodeRegistry().getNodes();
    const auto& right = fromRecord->getNodeRegistry().getNodes();
    ASSERT_EQ(left.size(), right.size()) << file;
    // Both registries must list the same node keys in the same order.
    for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r) EXPECT_EQ(l->first, r->first);
    // Volumes must also keep their full voxel data: each built image is compared with the
    // file-loaded one by point count.
    auto volumes = fromRecord->getNodeRegistry().findNodesOfClass<kvg::ImageDataNode>();
    auto originals = fromFiles->getNodeRegistry().findNodesOfClass<kvg::ImageDataNode>();
    ASSERT_EQ(volumes.size(), originals.size());
    for (size_t i = 0; i < volumes.size(); ++i)
      EXPECT_EQ(volumes[i]->getImageData()->GetNumberOfPoints(), originals[i]->getImageData()->GetNumberOfPoints());
  }
  // Deletes the scenes unpacked by convertZippedScene above.
  SceneFormatHandler::removeUnpackedScenes();
  kvg::SDBReader reader;
  ASSERT_EQ(reader.open(wide(corpus("broken_record.sce"))), 0);
  Properties record;
  // Making a self-contained record reads the frame's files, so broken_record's frame 1 fails and
  // names the file it could not find. A frame set index that does not exist also fails.
  EXPECT_FALSE(reader.makeSelfContainedRecord(0, 1, record));
  EXPECT_NE(reader.getLastError().find("missing.vtp"), std::string::npos);
  EXPECT_FALSE(reader.makeSelfContainedRecord(3, 0, record));
}

namespace {
// A Logger output that appends everything written to a string owned by the caller. That string
// must outlive the time this object is the logger's output.
class CapturedWarnings : public Logger::Output {
 public:
  explicit CapturedWarnings(std::string& text) : _text(text) {}
  void write(const std::string& text) override { _text += text; }
  void writeLine(const std::string& text) override { _text += text + "\n"; }

 private:
  std::string& _text;
};

// Writes data with VTK's XML writer W; true when written.
template <class W>
bool writeXml(vtkDataObject* data, const std::string& path) {
  auto writer = vtkSmartPointer<W>::New();
  writer->SetInputData(data);
  writer->SetFileName(path.c_str());
  return writer->Write() == 1;
}

// The surfaces of the first frame of dir/scene.sce, loaded into a new session that the caller
// keeps; the log's output goes to log meanwhile. Empty when the scene does not load.
std::vector<kvg::PolyDataNode*> loadFirstFrameSurfaces(const std::string& dir, std::string& log,
                                                    std::unique_ptr<kvg::DrawableSession>& session) {
  // Warnings are captured only while the scene opens and loads; the logger's output is reset to
  // nullptr before the result is checked.
  Logger::getSingleton().setOutput(new CapturedWarnings(log));
  kvg::SDBReader reader;
  // The session is handed back through the reference because the returned node pointers belong to
  // it and are used only while the caller keeps it.
  session = newSession();
  bool loaded = reader.open(wide(dir + "/scene.sce")) == 0;
  if (loaded) {
    kvg::RendererNodeStream stream(*session);
    loaded = reader.loadRecord(record(0, 0), stream);
  }
  Logger::getSingleton().setOutput(nullptr);
  EXPECT_TRUE(loaded) << reader.getLastError();
  // On failure the EXPECT above has already recorded the reader's error, and the caller's size
  // assertion then fails on the empty vector.
  if (!loaded) return {};
  return session->getNodeRegistry().findNodesOfClass<kvg::PolyDataNode>();
}
}  // namespace

// One unusable point (infinite in a data file, far beyond any drawable size inline) takes only
// the cells that use it: the rest of the surface stays, with finite bounds, and the log names
// where the points came from.
TEST(SDBReader, PointsThatAreNotFiniteGoWithTheirCellsAndTheRestStays) {
  // Both sources are checked: an infinite coordinate in a .vtp file and a coordinate of -1e308
  // given inline, which is finite but far beyond any drawable size.
  char folder[] = "/tmp/quonix-nonfinite-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  {
    // Two squares side by side, and a triangle reaching one point to infinity.
    auto points = vtkSmartPointer<vtkPoints>::New();
    const double inf = std::numeric_limits<double>::infinity();
    // Point 6 is the infinite one. Squares a and b stay, and triangle c, which uses point 6, must
    // go, leaving 2 cells from the file.
    const double xyz[][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {inf, 0, 0}};
    for (const auto& p : xyz) points->InsertNextPoint(p);
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    const vtkIdType a[] = {0, 1, 2, 3}, b[] = {1, 4, 5, 2}, c[] = {4, 6, 5};
    polys->InsertNextCell(4, a);
    polys->InsertNextCell(4, b);
    polys->InsertNextCell(3, c);
    auto poly = vtkSmartPointer<vtkPolyData>::New();
    poly->SetPoints(points);
    poly->SetPolys(polys);
    ASSERT_TRUE(writeXml<vtkXMLPolyDataWriter>(poly, dir + "/surface.vtp"));
  }
  // The inline surface has 4 points, the last with x = -1e308, and two triangles. The second
  // triangle (0, 2, 3) uses that point and is dropped, leaving 1 cell.
  std::ofstream(dir + "/scene.sce") << R"(format = quonix-scene
version = 1
frameSets {
  s { title = "S", frames { f { drawables {
    fromFile { type = Surface, name = "From file", data = "surface.vtp" }
    inline { type = Surface, name = "Inline"
      data { points = [0, 0, 1,  1, 0, 1,  1, 1, 1,  -1e308, 0, 1], polys = [3, 0, 1, 2,  3, 0, 2, 3] } }
  } } } }
}
)";
  std::string log;
  std::unique_ptr<kvg::DrawableSession> session;
  auto surfaces = loadFirstFrameSurfaces(dir, log, session);
  ASSERT_EQ(surfaces.size(), 2u);
  vtkIdType cells = 0;
  for (auto& surface : surfaces) {
    vtkPolyData* data = surface->getPolyData();
    ASSERT_NE(data, nullptr);
    cells += data->GetNumberOfCells();
    double bounds[6];
    data->GetBounds(bounds);
    // Every remaining point has coordinates between 0 and 2, so each bound must be finite and no
    // larger than 2 in size.
    for (double v : bounds) EXPECT_TRUE(std::isfinite(v) && std::fabs(v) <= 2) << v;
  }
  EXPECT_EQ(cells, 2 + 1);  // both squares of the file, the inline triangle without the far point
  EXPECT_NE(log.find("'surface.vtp' has 1 points that are not finite"), std::string::npos) << log;
  // find and rfind give different positions only when the phrase occurs at least twice, so the
  // inline surface must also have logged its own warning.
  EXPECT_NE(log.find("has 1 points that are not finite"), log.rfind("has 1 points that are not finite")) << log;
  // The folder holds several files, so it is removed as a whole through the shell.
  std::system(("rm -rf '" + dir + "'").c_str());
}

// A data file whose cells name points it does not have (a damaged or hand-made file: VTK's
// readers take it as it stands) loses just those cells, with a warning naming the file; the
// surface and the grid keep the rest instead of reading beyond their points.
TEST(SDBReader, CellsNamingMissingPointsGoAndTheRestStays) {
  char folder[] = "/tmp/quonix-badcells-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    const double xyz[][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto& p : xyz) points->InsertNextPoint(p);
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    // Triangle c names point 1000000 and triangle d names point -5, both outside the 5 points, so
    // 2 of the 4 triangles must go.
    const vtkIdType a[] = {0, 1, 2}, b[] = {0, 2, 3}, c[] = {0, 3, 1000000}, d[] = {-5, 1, 2};
    for (const vtkIdType* cell : {a, b, c, d}) polys->InsertNextCell(3, cell);
    auto poly = vtkSmartPointer<vtkPolyData>::New();
    poly->SetPoints(points);
    poly->SetPolys(polys);
    ASSERT_TRUE(writeXml<vtkXMLPolyDataWriter>(poly, dir + "/surface.vtp"));

    // The grid shares the same 5 points. Its second tetrahedron names point 7000000, so only the
    // first is valid.
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    grid->SetPoints(points);
    const vtkIdType good[] = {0, 1, 3, 4}, bad[] = {0, 1, 2, 7000000};
    grid->InsertNextCell(VTK_TETRA, 4, good);
    grid->InsertNextCell(VTK_TETRA, 4, bad);
    ASSERT_TRUE(writeXml<vtkXMLUnstructuredGridWriter>(grid, dir + "/grid.vtu"));
  }
  // The grid is loaded with type Surface, so it arrives as a PolyDataNode holding the outer faces
  // of its cells.
  std::ofstream(dir + "/scene.sce") << R"(format = quonix-scene
version = 1
frameSets {
  s { title = "S", frames { f { drawables {
    surface { type = Surface, name = "Surface", data = "surface.vtp" }
    grid { type = Surface, name = "Grid", data = "grid.vtu" }
  } } } }
}
)";
  std::string log;
  std::unique_ptr<kvg::DrawableSession> session;
  auto surfaces = loadFirstFrameSurfaces(dir, log, session);
  ASSERT_EQ(surfaces.size(), 2u);
  vtkIdType cells = 0;
  for (auto& surface : surfaces) {
    vtkPolyData* data = surface->getPolyData();
    ASSERT_NE(data, nullptr);
    cells += data->GetNumberOfCells();
    const vtkIdType n = data->GetNumberOfPoints();
    auto ids = vtkSmartPointer<vtkIdList>::New();
    // Every id of every remaining cell must lie between 0 and the point count, so no cell can read
    // beyond its points.
    for (vtkIdType c = 0; c < data->GetNumberOfCells(); ++c) {
      data->GetCellPoints(c, ids);
      for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k) EXPECT_TRUE(ids->GetId(k) >= 0 && ids->GetId(k) < n);
    }
  }
  // 2 triangles from the surface file plus the 4 triangular faces of the one valid tetrahedron
  // gives 6.
  EXPECT_EQ(cells, 2 + 4);  // the file's two good triangles, the good tetrahedron's faces
  EXPECT_NE(log.find("'surface.vtp' has 2 cells naming points that do not exist"), std::string::npos) << log;
  EXPECT_NE(log.find("'grid.vtu' has 1 cells naming points that do not exist"), std::string::npos) << log;
  std::system(("rm -rf '" + dir + "'").c_str());
}

// A surface large enough for its points and ids to be scanned on every core loses just what it
// lost when small: the far point (float and double coordinates alike) with its three triangles,
// and the triangle naming a point the file does not have, each sitting in the last share.
TEST(SDBReader, LargeSurfacesLoseOnlyTheirUnusablePointsAndCells) {
  char folder[] = "/tmp/quonix-largebad-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  // Cell k joins points k, k+1 and k+2 for k from 0 to n-3, giving n-2 = 100000 triangles.
  const vtkIdType n = 100002;  // a strip of n - 2 triangles: 300,000 ids, 300,006 coordinates
  const struct {
    const char* file;
    int type;
    double far;
  } cases[] = {{"float.vtp", VTK_FLOAT, NAN}, {"double.vtp", VTK_DOUBLE, 1e31}};
  for (const auto& c : cases) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataType(c.type);
    points->SetNumberOfPoints(n);
    // x runs from 0 up to just under 1 and y alternates between 0 and 1, so every usable point
    // lies within a bound of 2.
    for (vtkIdType i = 0; i < n; ++i) points->SetPoint(i, double(i) / n, double(i % 2), 0);
    // Point n-3 = 99999 is used by the triangles with k = 99997, 99998 and 99999, so 3 triangles
    // go with it.
    points->SetPoint(n - 3, 0, c.far, 0);
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    for (vtkIdType k = 0; k + 2 < n; ++k) {
      // Triangle 99000 names point n+10, which the file does not have; it is a different triangle
      // from the 3 that use the far point.
      const vtkIdType ids[] = {k, k + 1, k == 99000 ? n + 10 : k + 2};
      polys->InsertNextCell(3, ids);
    }
    auto poly = vtkSmartPointer<vtkPolyData>::New();
    poly->SetPoints(points);
    poly->SetPolys(polys);
    ASSERT_TRUE(writeXml<vtkXMLPolyDataWriter>(poly, dir + "/" + c.file));
  }
  std::ofstream(dir + "/scene.sce") << R"(format = quonix-scene
version = 1
frameSets {
  s { title = "S", frames { f { drawables {
    a { type = Surface, name = "Float", data = "float.vtp" }
    b { type = Surface, name = "Double", data = "double.vtp" }
  } } } }
}
)";
  std::string log;
  std::unique_ptr<kvg::DrawableSession> session;
  auto surfaces = loadFirstFrameSurfaces(dir, log, session);
  ASSERT_EQ(surfaces.size(), 2u);
  for (auto& surface : surfaces) {
    vtkPolyData* data = surface->getPolyData();
    ASSERT_NE(data, nullptr);
    // 100000 triangles, less 3 for the far point and 1 for the missing point, leaves 99996 in both
    // files.
    EXPECT_EQ(data->GetNumberOfCells(), n - 2 - 3 - 1);
    double bounds[6];
    data->GetBounds(bounds);
    for (double v : bounds) EXPECT_TRUE(std::isfinite(v) && std::fabs(v) <= 2) << v;
  }
  for (const auto& c : cases) {
    // Each file is named in its own warning, with a count of 1 for the far point and 1 for the bad
    // cell.
    const std::string name = std::string("'") + c.file + "' has 1 ";
    EXPECT_NE(log.find(name + "points that are not finite"), std::string::npos) << log;
    EXPECT_NE(log.find(name + "cells naming points that do not exist"), std::string::npos) << log;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The two drawable sessions of one frame: the second load shares the first's arrays (the
// unstructured grid's surface is extracted once), each session keeps its own data objects, and
// a file changed on disk or no longer held by any node is read again.
TEST(SDBReader, ASecondLoadOfAFrameSharesItsDataUntilAFileChanges) {
  char folder[] = "/tmp/quonix-shared-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  // Each tetrahedron gets its own 4 points, so no faces are shared. One tetrahedron gives 4 outer
  // triangles and two give 8.
  auto writeGrid = [&](int tetras) {
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (int t = 0; t < tetras; ++t) {
      const vtkIdType ids[4] = {points->InsertNextPoint(t, 0, 0), points->InsertNextPoint(t + 1, 0, 0),
                                points->InsertNextPoint(t, 1, 0), points->InsertNextPoint(t, 0, 1)};
      grid->InsertNextCell(VTK_TETRA, 4, ids);
    }
    grid->SetPoints(points);
    auto writer = vtkSmartPointer<vtkXMLUnstructuredGridWriter>::New();
    writer->SetInputData(grid);
    writer->SetFileName((dir + "/grid.vtu").c_str());
    ASSERT_EQ(writer->Write(), 1);
  };
  writeGrid(1);
  {
    auto image = vtkSmartPointer<vtkImageData>::New();
    // 3 x 3 x 3 gives 27 points, with one float scalar per point named "p" so the Volume drawable
    // can select it.
    image->SetDimensions(3, 3, 3);
    image->AllocateScalars(VTK_FLOAT, 1);
    image->GetPointData()->GetScalars()->SetName("p");
    auto writer = vtkSmartPointer<vtkXMLImageDataWriter>::New();
    writer->SetInputData(image);
    writer->SetFileName((dir + "/block.vti").c_str());
    ASSERT_EQ(writer->Write(), 1);
  }
  std::ofstream(dir + "/shared.sce") << R"(format = quonix-scene
version = 1
frameSets {
  s {
    title = "S"
    frames {
      f {
        drawables {
          grid { type = Surface, name = "Grid", data = "grid.vtu" }
          block { type = Volume, name = "Block", scalars = "p", data = "block.vti" }
        }
      }
    }
  }
}
)";
  kvg::SDBReader reader;
  ASSERT_EQ(reader.open(wide(dir + "/shared.sce")), 0) << reader.getLastError();
  // Every load uses the same open reader, and every session is loaded with frame 0 of set 0.
  auto load = [&](kvg::DrawableSession& session) {
    kvg::RendererNodeStream stream(session);
    EXPECT_TRUE(reader.loadRecord(record(0, 0), stream)) << reader.getLastError();
  };
  auto surface = [](kvg::DrawableSession& s) {
    return s.getNodeRegistry().findNodesOfClass<kvg::PolyDataNode>().at(0)->getPolyData();
  };
  auto volume = [](kvg::DrawableSession& s) {
    return s.getNodeRegistry().findNodesOfClass<kvg::ImageDataNode>().at(0)->getImageData();
  };
  auto first = newSession(), second = newSession();
  load(*first);
  load(*second);
  // Each session gets its own vtkPolyData and vtkImageData, while the points array, the polygon
  // cell array and the volume scalars must be the same objects in both.
  EXPECT_NE(surface(*first), surface(*second));
  EXPECT_EQ(surface(*first)->GetPoints()->GetData(), surface(*second)->GetPoints()->GetData());
  EXPECT_EQ(surface(*first)->GetPolys(), surface(*second)->GetPolys());
  // A single tetrahedron gives 4 polygons, and the second session sees them through the data
  // shared with the first.
  EXPECT_EQ(surface(*second)->GetNumberOfPolys(), 4);
  EXPECT_NE(volume(*first), volume(*second));
  EXPECT_EQ(volume(*first)->GetPointData()->GetScalars(), volume(*second)->GetPointData()->GetScalars());

  // A file rewritten on disk is read again (the size differs, whatever the clock's resolution).
  writeGrid(2);
  auto third = newSession();
  load(*third);
  // The rewritten grid is read again, so it gives 8 polygons in a new points array. The image file
  // did not change, so the third session still shares the first session's scalars.
  EXPECT_EQ(surface(*third)->GetNumberOfPolys(), 8);
  EXPECT_NE(surface(*third)->GetPoints()->GetData(), surface(*first)->GetPoints()->GetData());
  EXPECT_EQ(volume(*third)->GetPointData()->GetScalars(), volume(*first)->GetPointData()->GetScalars());

  // Data no session holds any more is read from the file.
  first.reset();
  second.reset();
  third.reset();
  auto fourth = newSession();
  load(*fourth);
  // The volume read afresh still has all 27 points of the 3 x 3 x 3 image.
  EXPECT_EQ(volume(*fourth)->GetNumberOfPoints(), 27);
  for (const char* name : {"/grid.vtu", "/block.vti", "/shared.sce"}) ::unlink((dir + name).c_str());
  ::rmdir(folder);
}
