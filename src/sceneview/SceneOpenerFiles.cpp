// The scene opener's scene files, opened through the scene and frame pickers.
#include <QFileInfo>
#include <QMutexLocker>
#include <QQuickWindow>
#include <QStringList>

#include <sstream>

#include "Logger.h"
#include "PickerDialog.h"
#include "RecordsManager.h"
#include "SceneFormatHandler.h"
#include "SceneLoader.h"
#include "SceneOpener.h"
#include "SceneView.h"
#include "StringHelper.h"
#include "ZeltAnalytics.h"
#include "kvg/SDBReader.h"

namespace {
// The fixed start of every window title; the scene file's base name, the frameset title and the
// frame number are appended after it.
const char* const kProductTitle = "Mavolin Quonix Virtual Reality";

// The fixed text of a failure, then the reader's own detail on a line of its own.
std::string withDetail(const std::string& text, const std::string& detail) {
  // An empty detail returns the text alone, keeping its trailing space; otherwise the detail
  // follows on a new line, e.g. "Cannot open file. \n/abs/path".
  return detail.empty() ? text : text + "\n" + detail;
}

// The path a file was looked for at, absolute: a relative one was taken from the working folder.
std::string lookedFor(const std::wstring& path) {
  // The wide path is narrowed through StringHelper first, then QFileInfo resolves a relative path
  // against the current working directory.
  return QFileInfo(QString::fromStdString(StringHelper::toString(path))).absoluteFilePath().toStdString();
}

// A picker dismissed leaves nothing open: the file goes, and its name leaves the window title.
const QString kPickerDismissed = QStringLiteral("sceneView.reset();");

// The scene file's name without folder and extensions, as UTF-8.
std::string baseNameOf(const QUrl& url) { return QFileInfo(url.toLocalFile()).baseName().toStdString(); }
}  // namespace

// GUI thread. Returns the reason of a failure, empty on success.
std::string SceneOpener::openSceneFile(const std::wstring& path) {
  // The status is shown before the format is even detected, so the window reads "loading..."
  // through detection, unzipping and the reader's open.
  showStatus(kProductTitle, "loading...");

  // Collects the detector's notes; only the unknown-format case reports them.
  std::ostringstream diagnostics;
  std::wstring workingPath;
  // The detected format decides which path the reader opens: a plain scene is read in place, a
  // zipped one from the converted path. Every other outcome returns its reason at once, before any
  // reader exists.
  switch (SceneFormatHandler::detectSceneFormat(path, diagnostics)) {
    case SceneFormatHandler::FileMissing: return withDetail("File does not exist. ", lookedFor(path));
    case SceneFormatHandler::CannotOpen: return withDetail("Cannot open file. ", lookedFor(path));
    case SceneFormatHandler::ZippedScene: {
      std::string reason;
      // An empty returned path is the converter's failure signal; the reason it fills in becomes
      // the detail line.
      workingPath = SceneFormatHandler::convertZippedScene(path, reason);
      if (workingPath.empty()) return withDetail("Could not open specified path. ", reason);
      break;
    }
    case SceneFormatHandler::PlainScene: workingPath = path; break;
    default: return "Unknown file format. " + diagnostics.str();
  }

  // A new reader replaces any earlier one before opening, so a failed open leaves no records
  // manager behind.
  _sceneReader.reset(new kvg::SDBReader);
  const int opened = _sceneReader->open(workingPath);
  // The being-written result is tested before the general failure so that it gets its own message
  // without the reader's error text.
  if (opened == kvg::SDBReader::BeingWritten) return "File is being written, try to open it later.";
  if (opened != kvg::SDBReader::Opened)
    return withDetail("Could not open specified path. ", _sceneReader->getLastError());

  // Only logged when an analytics instance exists. The size is taken from the path the user chose,
  // not from workingPath.
  if (ZeltAnalytics* analytics = ZeltAnalytics::has()) {
    // The size of the file the user chose, before any unpacking.
    const float bytes = float(QFileInfo(QString::fromStdString(StringHelper::toString(path))).size());
    Properties event;
    // Bytes to MiB, e.g. 3145728 bytes times 1/1048576 gives 3.0.
    event.set("File_Size_In_MiB", double(bytes * (1.0f / 1048576.0f)));
    analytics->logEvent("OPEN_FILE", event);
  }

  // The manager is given the reader's raw pointer, so the reader has to outlive it; closeSceneFile
  // releases them in that order.
  _recordsManager.reset(new RecordsManager(_sceneReader.get()));
  // The name comes from _sceneUrl, which openFile sets before calling here, and an empty status
  // clears the loading text.
  showStatus(std::string(kProductTitle) + " - " + baseNameOf(_sceneUrl), std::string());
  return std::string();
}

// GUI thread, from reset. The window title loses the scene's name with it.
void SceneOpener::closeSceneFile() {
  // The records manager goes first because it was built on the reader's pointer.
  _recordsManager.reset();
  _sceneReader.reset();
  if (QQuickWindow* w = _view.window()) w->setTitle(QString::fromUtf8(kProductTitle));
}

// Empty when no file is open; each position in the result is the frameset's index.
std::vector<std::string> SceneOpener::listFramesetTitles() const {
  std::vector<std::string> titles;
  if (!_recordsManager) return titles;
  for (int i = 0; i < _recordsManager->framesetsCount(); ++i) titles.push_back(_recordsManager->getFramesetTitle(i));
  return titles;
}

// Labels read "Frame 0" or, with a description, "Frame 2, Left wing"; an empty description adds no
// comma.
std::vector<std::string> SceneOpener::listFrames(int frameset) const {
  std::vector<std::string> labels;
  if (!_recordsManager) return labels;
  for (int j = 0; j < _recordsManager->framesCount(frameset); ++j) {
    const Properties frame = _recordsManager->getFrame(frameset, j);
    const std::string description = frame.hasName("Description") ? frame.getString("Description") : std::string();
    labels.push_back("Frame " + std::to_string(j) + (description.empty() ? std::string() : ", " + description));
  }
  return labels;
}

// On duplicate titles the first match wins; -1 means no match or no open file.
int SceneOpener::findFramesetByTitle(const std::string& title) const {
  const std::vector<std::string> titles = listFramesetTitles();
  for (size_t i = 0; i < titles.size(); ++i)
    if (titles[i] == title) return int(i);
  return -1;
}

// GUI thread.
void SceneOpener::failOpening(const QString& message) {
  // The view is reset before the message is logged and emitted, so a failed opening leaves no
  // partial scene.
  _view.reset();
  Logger::getSingleton().error(message.toStdString());
  emit _view.errorMessage(message);
}

// GUI thread.
QString SceneOpener::openFile(const QUrl& fileUrl) {
  // An empty return means no picker to show; callers treat it the same as a finished or failed
  // opening.
  if (refuseReentry("Opening a scene file")) return QString();
  QMutexLocker lock(&_viewMutex);
  // Clears whatever scene was open; the view mutex stays held through the whole opening, including
  // openFrameset.
  _view.reset();
  _sceneUrl = fileUrl;
  const std::string error = openSceneFile(SceneView::toWString(fileUrl.toLocalFile()));
  if (!error.empty()) {
    failOpening(QStringLiteral("Error loading file. ") + QString::fromStdString(error));
    return QString();
  }
  const std::vector<std::string> titles = listFramesetTitles();
  if (titles.empty()) {
    failOpening(QStringLiteral("No scenes found. "));
    return QString();
  }
  // A single frameset skips the scene picker and goes straight to its frames.
  if (titles.size() == 1) return openFrameset(0);
  // The returned QML builds a picker. Choosing a scene calls openFileContinuation2 with the label
  // and index, while dismissing it runs sceneView.reset().
  return PickerDialog::build(
      QStringLiteral("Select scene"), QStringLiteral("scenes"), titles,
      [](const QString& index, const QString& label) {
        // The window makes the next picker, so that it outlives this one.
        return QStringLiteral(
                   "var selectFrameDialog = sceneView.openFileContinuation2(%1, %2);  "
                   "appWindow.showPicker(selectFrameDialog, \"selectFrameDialog\");")
            .arg(label, index);
      },
      kPickerDismissed);
}

// GUI thread.
QString SceneOpener::chooseFrameset(const QString& title, int frameset) {
  if (refuseReentry("Choosing a scene")) return QString();
  QMutexLocker lock(&_viewMutex);
  if (!_recordsManager) {
    failOpening(QStringLiteral("No scene file is open. "));
    return QString();
  }
  // A non-negative index from the picker wins; the title is searched only when the index is
  // negative.
  const int index = frameset >= 0 ? frameset : findFramesetByTitle(title.toStdString());
  // The index is checked against the current count as well, since any number can arrive through
  // QML.
  if (index < 0 || index >= _recordsManager->framesetsCount()) {
    failOpening(QStringLiteral("Scene \"%1\" not found. ").arg(title));
    return QString();
  }
  return openFrameset(index);
}

// GUI thread, under the view mutex.
QString SceneOpener::openFrameset(int frameset) {
  // With no frames the opening fails. One frame opens at once and returns an empty string; several
  // frames return a picker.
  const std::vector<std::string> labels = listFrames(frameset);
  if (labels.empty()) {
    failOpening(QStringLiteral("No frames found. "));
    return QString();
  }
  if (labels.size() == 1) {
    openFrame(frameset, 0);
    return QString();
  }
  const QString title = QString::fromStdString(_recordsManager->getFramesetTitle(frameset));
  return PickerDialog::build(QStringLiteral("Select frame"), QStringLiteral("frames"), labels,
                             [&](const QString& index, const QString&) {
                               // The frameset index is written into each choice, so chooseFrame
                               // gets it directly and needs no title lookup.
                               return QStringLiteral("sceneView.openFileContinuation3(%1, %2, %3);")
                                   .arg(PickerDialog::stringLiteral(title), index, QString::number(frameset));
                             },
                             kPickerDismissed);
}

// GUI thread.
void SceneOpener::chooseFrame(const QString& title, int frame, int frameset) {
  if (refuseReentry("Choosing a frame")) return;
  QMutexLocker lock(&_viewMutex);
  if (!_recordsManager) {
    failOpening(QStringLiteral("No scene file is open. "));
    return;
  }
  const int index = frameset >= 0 ? frameset : findFramesetByTitle(title.toStdString());
  if (index < 0 || index >= _recordsManager->framesetsCount()) {
    failOpening(QStringLiteral("Scene \"%1\" not found. ").arg(title));
    return;
  }
  // The frame is range-checked against the chosen frameset's own count.
  if (frame < 0 || frame >= _recordsManager->framesCount(index)) {
    failOpening(QStringLiteral("Frame %1 not found. ").arg(frame));
    return;
  }
  openFrame(index, frame);
}

// GUI thread, under the view mutex: loads the frame into both sessions and prepares it for VR.
void SceneOpener::openFrame(int frameset, int frame) {
  Properties record;
  _recordsManager->getFrame(frameset, frame, record);
  const std::string setTitle = _recordsManager->getFramesetTitle(frameset);

  // Success is read afterwards from the loader's recordLoaded flag.
  startLoaderTask(setTitle, "loading scene", SceneLoader::LoadRecord, record);
  if (!_sceneLoader->recordLoaded) {
    // The reader may be absent, which leaves the reason empty and the message without a detail
    // line.
    const std::string reason = _sceneReader ? _sceneReader->getLastError() : std::string();
    failOpening(QString::fromStdString(withDetail("An error occurred loading the record. ", reason)));
    return;
  }

  // The scene key is cleared again by forgetScene.
  _sceneKey = _sceneReader->getCanvasInfo().key;
  const int setCount = _recordsManager->framesetsCount();
  const int frameCount = _recordsManager->framesCount(frameset);
  emit _view.openFileComplete();
  // Switching is offered only when something else can be chosen, e.g. one frameset with three
  // frames.
  if (setCount >= 2 || frameCount >= 2) emit _view.switchScenePossible();

  // With 2 framesets and 3 frames the title reads "… - name, SetTitle, Frame: 1"; a single set or
  // frame leaves its part out.
  std::string windowTitle = std::string(kProductTitle) + " - " + baseNameOf(_sceneUrl);
  if (setCount > 1) windowTitle += ", " + setTitle;
  if (frameCount > 1) windowTitle += ", Frame: " + std::to_string(frame);
  startLoaderTask(windowTitle, "initializing", SceneLoader::RunUpdater);

  if (QQuickWindow* w = _view.window()) {
    // The window's clearing is turned off while a scene draws; reset turns it back on.
    w->setClearBeforeRendering(false);
    w->update();
  }
}
