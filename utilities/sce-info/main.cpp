// sce-info: what a scene file holds, or why it cannot be read.
//   sce-info [--quick] <scene file>
// Lists the frame sets and frames with their drawables and, unless --quick, loads every
// frame as the program would, summarises its data and prints a "warning:" line for each thing
// a drawable cannot show as it asks (the program logs the same); what cannot be read goes to
// standard error. Exit code 0 when everything reads (warnings or not), 1 when something does
// not, 2 for a wrong command line. --help prints the usage, --version the version.
#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include <vtkCellData.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include "CommandLineHelp.h"
#include "RecordsManager.h"
#include "SceneFormatHandler.h"
#include "StringHelper.h"
#include "ZeltVersion.h"
#include "kvg/CollectionNode.h"
#include "kvg/Drawable.h"
#include "kvg/DrawableSession.h"
#include "kvg/DrawableWarnings.h"
#include "kvg/ImageDataNode.h"
#include "kvg/PolyDataNode.h"
#include "kvg/RendererObjectRegistryBase.h"
#include "kvg/SDBReader.h"
#include "kvg/SceneCanvas.h"

namespace {

// Joins the names of the arrays in a field data with ", ", adding the component count in
// parentheses for arrays with more than one component, e.g. "Normals (3), Temperature"; arrays
// without a name are skipped, and an empty result tells callers to print no list at all.
std::string arrayNames(vtkFieldData* data) {
  std::string names;
  for (int i = 0; i < data->GetNumberOfArrays(); ++i) {
    const char* n = data->GetArrayName(i);
    if (!n) continue;
    // The separator goes in only once a name is already there, so the list never starts with a
    // comma.
    names += (names.empty() ? "" : ", ") + std::string(n);
    if (data->GetArray(i) && data->GetArray(i)->GetNumberOfComponents() > 1)
      names += " (" + std::to_string(data->GetArray(i)->GetNumberOfComponents()) + ")";
  }
  return names;
}

// Describes a data node by its kind: point and cell counts with their array lists for poly data,
// dimensions with scalar and vector names for image data, or a count for a collection. A
// collection also gets one indented line per member, built by calling itself, so nested
// collections print as nested lines. Any other object, including one that matches none of these
// kinds, gives "no data".
std::string summary(kvg::Object* data) {
  std::ostringstream out;
  if (auto* p = dynamic_cast<kvg::PolyDataNode*>(data)) {
    vtkPolyData* pd = p->getPolyData();
    out << pd->GetNumberOfPoints() << " points, " << pd->GetNumberOfCells() << " cells";
    std::string arrays = arrayNames(pd->GetPointData());
    if (!arrays.empty()) out << "; point arrays " << arrays;
    arrays = arrayNames(pd->GetCellData());
    if (!arrays.empty()) out << "; cell arrays " << arrays;
  } else if (auto* i = dynamic_cast<kvg::ImageDataNode*>(data)) {
    // The dimensions are point counts per axis, so a flat 10 by 20 image prints "10 x 20 x 1
    // points".
    int d[3];
    i->getImageData()->GetDimensions(d);
    out << d[0] << " x " << d[1] << " x " << d[2] << " points";
    if (!i->getScalarArrayName().empty()) out << "; scalars " << i->getScalarArrayName();
    if (!i->getVectorArrayName().empty()) out << "; vectors " << i->getVectorArrayName();
  } else if (auto* c = dynamic_cast<kvg::CollectionNode*>(data)) {
    out << c->getNumberOfNodes() << " data sets";
    kvg::CollectionNode::Iterator it(*c);
    while (it.traverse()) out << "\n        - " << summary(it.getNode().getObject());
  } else {
    out << "no data";
  }
  return out.str();
}

// Tells where a drawable's data comes from, read from the frame's raw content rather than from
// loaded nodes. A string "data" entry is returned as the file name, a string list as a count
// (three entries give "3 files"), and a nested entry as "inline data". Without content, or with
// any other type of entry or none, the result is empty and no source is printed.
std::string source(const Properties* frame, const std::string& blockName) {
  if (!frame) return std::string();
  Properties drawable = frame->getProperties("drawables").getProperties(blockName);
  switch (drawable.typeOf("data")) {
    case Properties::Type::String: return drawable.getString("data");
    case Properties::Type::StringList: {
      std::vector<std::string> files;
      drawable.get("data", files);
      return std::to_string(files.size()) + " files";
    }
    case Properties::Type::Nested: return "inline data";
    default: return std::string();
  }
}

// Loads the frame into a session of its own and prints its drawables; false when it fails.
bool describeFrame(kvg::SDBReader& reader, const Properties& record, const Properties* content, bool load) {
  // Block names are taken in content order and are empty when the frame has no content, so quick
  // mode then lists nothing and loaded drawables get no source.
  std::vector<std::string> blocks = content ? content->getProperties("drawables").names() : std::vector<std::string>();
  // Quick mode lists only the raw content, with the type padded to 14 columns; nothing is loaded,
  // so this path always reports success.
  if (!load) {
    for (const std::string& b : blocks) {
      Properties d = content->getProperties("drawables").getProperties(b);
      std::cout << "    " << std::left << std::setw(14) << d.getString("type") << " " << b;
      std::string s = source(content, b);
      if (!s.empty()) std::cout << ": " << s;
      std::cout << "\n";
    }
    return true;
  }
  // A fresh session per frame means the registry's node count printed at the end covers this frame
  // alone.
  kvg::DrawableSession session(kvg::RendererObjectRegistryBase::getNextHandle(0), -1);
  kvg::RendererNodeStream stream(session);
  if (!reader.loadRecord(record, stream)) {
    // Flushing standard output first keeps the error below what was already listed when both
    // streams reach one terminal.
    std::cout << std::flush;
    std::cerr << "    cannot be loaded: " << reader.getLastError() << "\n";
    return false;
  }
  // Only the first canvas is listed; a frame that loads but has no canvas succeeds and prints
  // nothing more, not even the node count.
  std::vector<kvg::SceneCanvas*> canvases = session.getNodeRegistry().findNodesOfClass<kvg::SceneCanvas>();
  if (canvases.empty()) return true;
  size_t index = 0;
  // Drawables are paired with content blocks by position. The index advances only for nodes that
  // are drawables, so other nodes do not use up a block, and drawables past the last block get no
  // source.
  for (const kvg::Ptr<kvg::Node>& node : canvases.front()->getDrawables()->getNodes()) {
    kvg::Drawable* d = node.get() ? dynamic_cast<kvg::Drawable*>(node.get()) : nullptr;
    if (!d) continue;
    std::string className = d->getNodeClassName();
    std::cout << "    " << std::left << std::setw(22) << className << " \"" << d->getName() << "\"";
    std::string s = index < blocks.size() ? source(content, blocks[index]) : std::string();
    ++index;
    // A data summary is printed only when the drawable has a data node; the source goes in front
    // only when it is known.
    if (d->getDataNode()) std::cout << "\n        " << (s.empty() ? "" : s + ": ") << summary(d->getDataNode().getObject());
    std::cout << "\n";
    for (const std::string& warning : kvg::DrawableWarnings::of(*d)) std::cout << "        warning: " << warning << "\n";
  }
  // The count covers every node in the session's registry, not only the drawables listed above.
  std::cout << "    " << session.getNodeRegistry().size() << " scene-graph nodes\n";
  return true;
}

// The options, declared once for the parser and its help text.
void declare(QCommandLineParser& parser) {
  parser.setApplicationDescription("Lists a scene file's frame sets, frames and data.");
  parser.addOptions({{"quick", "Skip loading the data."}, {{"h", "help"}, "Print this text."}, {"version", "Print the version."}});
  parser.addPositionalArgument("scene file", "A scene file (.sce) or a compressed scene.", "<scene file>");
}


std::string usage(const QCommandLineParser& parser) { return commandLineHelp(parser, "sce-info").toStdString(); }

// What cannot be read, on standard error after what was listed so far.
int fail(const std::string& message) {
  std::cout << std::flush;
  std::cerr << "Error:      " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCommandLineParser parser;
  declare(parser);
  QStringList words;
  for (int i = 0; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
  // Parsing fails on unknown options or a missing option value; the error and the usage go to
  // standard error with exit code 2.
  if (!parser.parse(words)) {
    std::cerr << "sce-info: " << parser.errorText().toStdString() << "\n" << usage(parser);
    return 2;
  }
  if (parser.isSet("help")) {
    std::cout << usage(parser);
    return 0;
  }
  if (parser.isSet("version")) {
    std::cout << ZeltVersion::getSingleton().versionLine("sce-info") << "\n";
    return 0;
  }
  // Without --quick, each frame is loaded through the reader.
  const bool load = !parser.isSet("quick");
  const QStringList files = parser.positionalArguments();
  if (files.size() != 1) {
    std::cerr << "sce-info: " << (files.empty() ? "no scene file given" : "one scene file at a time") << "\n"
              << usage(parser);
    return 2;
  }
  // The path is converted back to local 8-bit, then to a wide string for the format handler and
  // the reader.
  const std::string path = files.front().toLocal8Bit().toStdString();

  std::cout << "Scene:      " << path << "\n";
  std::wstring widePath = StringHelper::toWString(path);
  std::ostringstream diagnostics;
  // The format check sorts the file into missing, unopenable, compressed or plain; for any other
  // result, the text collected in diagnostics is appended to the error.
  switch (SceneFormatHandler::detectSceneFormat(widePath, diagnostics)) {
    case SceneFormatHandler::FileMissing: return fail("File does not exist.");
    case SceneFormatHandler::CannotOpen: return fail("Cannot open file.");
    case SceneFormatHandler::ZippedScene: {
      std::string error;
      // Unpacking returns the path of the unpacked scene, which is read from here on; an empty
      // path means failure, with the reason in error.
      widePath = SceneFormatHandler::convertZippedScene(widePath, error);
      if (widePath.empty()) return fail("Compressed scene that cannot be unpacked: " + error);
      std::cout << "Format:     compressed scene, unpacked to " << StringHelper::toString(widePath) << "\n";
      break;
    }
    case SceneFormatHandler::PlainScene:
      std::cout << "Format:     scene file\n";
      break;
    default: return fail("Unknown file format. " + diagnostics.str());
  }

  kvg::SDBReader reader;
  // Besides success, only the being-written status gets its own message; every other status shares
  // the generic one.
  const int opened = reader.open(widePath);
  if (opened != kvg::SDBReader::Opened)
    return fail(std::string(opened == kvg::SDBReader::BeingWritten ? "File is being written, try to open it later. "
                                                                    : "Could not open specified path. ") +
                reader.getLastError());
  const kvg::SDBReader::CanvasInfo& canvas = reader.getCanvasInfo();
  RecordsManager records(reader);
  std::cout << "Canvas:     " << canvas.key << (canvas.title.empty() ? "" : " \"" + canvas.title + "\"") << "\n"
            << "Frame sets: " << records.framesetsCount() << "\n";

  bool ok = true;
  for (int s = 0; s < records.framesetsCount(); ++s) {
    const int frames = records.framesCount(s);
    std::cout << "\nFrame set " << s << ": \"" << records.getFramesetTitle(s) << "\", " << frames
              << (frames == 1 ? " frame" : " frames") << "\n";
    if (frames == 0) std::cout << "  (no frames: this frame set cannot be opened)\n";
    for (int f = 0; f < frames; ++f) {
      Properties record = records.getFrame(s, f);
      std::cout << "  Frame " << f;
      // The description is preferred over the time; a frame with neither is shown by its number
      // alone.
      if (!record.getString("Description").empty())
        std::cout << ", " << record.getString("Description");
      else if (record.hasName("Time"))
        std::cout << ", time " << record.getReal("Time");
      std::cout << "\n";
      // The frame is described before ok is tested, so a failed frame does not stop the later
      // frames from loading and printing.
      ok = describeFrame(reader, record, reader.getFrameContent(s, f), load) && ok;
    }
  }
  // Exit code 1 if any frame failed to load, even though every frame set was still listed.
  return ok ? 0 : 1;
}
