/*
 * Walks a user's keyboard steps through the real program and measures frame pacing against the
 * simulated headset's frame log. FrameLogSteps records at each mark how many frame times the log
 * held, then slices the log between consecutive marks to get gap statistics per step. The two
 * walks answer pickers and press menu shortcuts, mark each step in order and wait for further
 * frames after it. Each returns empty on success, else a message naming the first step that did
 * not happen; answerPicker and waitForWindowTitle are their building blocks.
 */
#include "HeadsetFrameWalk.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "ProgramProcess.h"

namespace {
// The main window's title with nothing open; the walks expect scene details appended after " - ",
// and exactly this again after Close or Disconnect.
const std::string kTitle = "Mavolin Quonix Virtual Reality";

// Empty once the window's title is the text; else what it is, and the program's error output.
std::string titleError(Program& program, const std::string& window, const std::string& expected) {
  if (waitForWindowTitle(program, window, expected)) return std::string();
  return "the title did not become \"" + expected + "\": \"" + shell("xdotool getwindowname " + window) + "\"\n" +
         program.err();
}
}  // namespace

// Rereads the whole log on each call, so the count is the frames logged at that moment; marks keep
// their order, which gaps() relies on.
void FrameLogSteps::mark(const std::string& name) { _steps.emplace_back(name, readFrameTimes(_log).size()); }

size_t FrameLogSteps::frameAt(const std::string& name) const {
  // With duplicate names the earliest mark wins; an unknown name returns 0, the same as a mark
  // made on an empty log.
  for (const auto& step : _steps)
    if (step.first == name) return step.second;
  return 0;
}

std::string FrameLogSteps::text(const std::string& from) const {
  const size_t first = frameAt(from);
  std::ostringstream out;
  bool on = false;
  for (const auto& step : _steps) {
    on = on || step.first == from;
    // Counts are relative to the named mark: marks pickers@100, switch@160, close@400 give
    // text("switch") = " switch@0 close@240". An unknown name never turns `on`, so the text is
    // empty.
    if (on) out << " " << step.first << "@" << step.second - first;
  }
  return out.str();
}

std::vector<FrameLogSteps::Gaps> FrameLogSteps::gaps() const {
  const std::vector<double> times = readFrameTimes(_log);
  std::vector<Gaps> out;
  for (size_t s = 0; s < _steps.size(); ++s) {
    // Both ends are clamped to the log's length, so a mark beyond the frames read now gives an
    // empty step instead of indexing past the vector.
    const size_t begin = std::min(_steps[s].second, times.size());
    const size_t end = s + 1 < _steps.size() ? std::min(_steps[s + 1].second, times.size()) : times.size();
    Gaps g;
    g.step = _steps[s].first;
    g.frames = end - begin;
    std::vector<double> gaps;
    // Starting at begin rather than begin+1 puts the gap from the previous step's last frame into
    // this step; frame 0 has no predecessor, hence the max with 1.
    for (size_t i = std::max<size_t>(begin, 1); i < end; ++i) gaps.push_back(times[i] - times[i - 1]);
    if (!gaps.empty()) {
      std::sort(gaps.begin(), gaps.end());
      g.largest = gaps.back();
      // Nearest rank: with 150 gaps, ceil(148.5) = 149, so index 148, the second largest.
      g.percentile99 = gaps[size_t(std::ceil(0.99 * gaps.size())) - 1];
      // upper_bound counts only gaps strictly above 0.1 s; a gap of exactly 0.1 is not counted.
      g.overTenth = int(gaps.end() - std::upper_bound(gaps.begin(), gaps.end(), 0.1));
    }
    out.push_back(g);
  }
  return out;
}

std::string answerPicker(Program& program, const std::string& pickerTitle, const std::string& keys) {
  // The anchors make the title an exact match, read as a pattern.
  const std::string picker = program.waitForWindow("^" + pickerTitle + "$");
  if (picker.empty()) return "no picker \"" + pickerTitle + "\"\n" + program.err();
  Program::settle();
  Program::keys(picker, keys);
  if (!program.waitForWindowGone("^" + pickerTitle + "$")) return "the picker \"" + pickerTitle + "\" stayed";
  return std::string();
}

bool waitForWindowTitle(Program& program, const std::string& window, const std::string& expected, int seconds) {
  // Polling the program ends the wait early once it has exited, and the trailing check turns that
  // into failure even if the title had matched.
  return waitUntil([&] { return program.poll() || shell("xdotool getwindowname " + window) == expected; }, seconds,
                   100) &&
         !program.poll();
}

std::string walkSceneFilePickersOpeningAndClose(Program& program, const std::string& window, FrameLogSteps& steps,
                                                const std::function<void()>& opened) {
  const std::string& log = steps.log();
  auto titled = [&](const std::string& expected) { return titleError(program, window, expected); };
  std::string error;
  steps.mark("pickers");
  if (program.waitForWindow("^Select scene$").empty()) return "no scene picker at start-up\n" + program.err();
  // Waiting for 60 more frames while the modal picker is open shows the headset keeps submitting
  // frames behind it.
  if (!waitForMoreFrames(program, log, 60)) return "none while the scene picker waits at start-up";
  if (!(error = answerPicker(program, "Select scene", "Tab Tab space Return")).empty()) return error;
  if (!(error = answerPicker(program, "Select frame", "Tab Tab Tab space Return")).empty()) return error;
  if (!(error = titled(kTitle + " - sets_1_and_3_frames, Three frames, Frame: 2")).empty()) return error;
  if (!waitForMoreFrames(program, log, 30)) return "none after the first opening\n" + program.err();
  if (opened) opened();

  steps.mark("switch");
  // On a loaded machine the window can miss a key sent right after a picker closed, and a second
  // press is what a user would do.
  for (int attempt = 0; attempt < 2 && program.windows("^Select scene$").empty(); ++attempt) {
    Program::settle();
    Program::keys(window, "ctrl+s");  // File/Switch Scene
    waitUntil([&] { return !program.windows("^Select scene$").empty(); }, 15, 100);
  }
  if (program.windows("^Select scene$").empty()) return "Switch Scene showed no scene picker";
  if (!waitForMoreFrames(program, log, 60)) return "none while the scene picker waits";
  if (!(error = answerPicker(program, "Select scene", "Tab Tab space Return")).empty()) return error;
  if (program.waitForWindow("^Select frame$").empty()) return "no frame picker after the scene picker";
  if (!waitForMoreFrames(program, log, 60)) return "none while the frame picker waits";
  // Marked before the answer, so this step's gaps cover the whole opening of frame 0 up to the
  // title check.
  steps.mark("frame-chosen");
  if (!(error = answerPicker(program, "Select frame", "Return")).empty()) return error;
  if (!(error = titled(kTitle + " - sets_1_and_3_frames, Three frames, Frame: 0")).empty()) return error;
  steps.mark("opened");
  if (!waitForMoreFrames(program, log, 30)) return "none after the second opening\n" + program.err();
  if (opened) opened();

  steps.mark("close");
  Program::settle();
  Program::keys(window, "ctrl+F4");  // File/Close
  if (!(error = titled(kTitle)).empty()) return error;
  steps.mark("closed");
  if (!waitForMoreFrames(program, log, 60)) return "none after Close";
  return std::string();
}

std::string walkServerPickerOpeningAndDisconnect(Program& program, const std::string& window, const std::string& port,
                                                 const std::string& second, FrameLogSteps& steps) {
  const std::string& log = steps.log();
  // Every server scene's title starts with the local address and port; only the scene name
  // follows.
  const std::string prefix = kTitle + " - 127.0.0.1:" + port + ", ";
  auto titled = [&](const std::string& expected) { return titleError(program, window, expected); };
  std::string error;
  steps.mark("picker");
  if (program.waitForWindow("^Select scene$").empty()) return "no scene picker at start-up\n" + program.err();
  if (!waitForMoreFrames(program, log, 60)) return "none while the scene picker waits at start-up";
  if (!(error = answerPicker(program, "Select scene", "Return")).empty()) return error;  // the first is checked
  if (!(error = titled(prefix + "Orbit")).empty()) return error;
  if (!waitForMoreFrames(program, log, 30)) return "none after the first opening\n" + program.err();

  steps.mark("switch");
  Program::settle();
  Program::keys(window, "ctrl+s");  // File/Switch Scene
  if (program.waitForWindow("^Select scene$").empty()) return "Switch Scene showed no scene picker\n" + program.err();
  if (!waitForMoreFrames(program, log, 60)) return "none while the picker waits";
  steps.mark("picked");
  if (!(error = answerPicker(program, "Select scene", "Tab Tab space Return")).empty()) return error;
  if (!(error = titled(prefix + second)).empty()) return error;
  steps.mark("opened");
  if (!waitForMoreFrames(program, log, 30)) return "none after the second opening\n" + program.err();

  steps.mark("disconnect");
  Program::settle();
  Program::keys(window, "ctrl+d");  // File/Disconnect
  if (!(error = titled(kTitle)).empty()) return error;
  steps.mark("disconnected");
  if (!waitForMoreFrames(program, log, 60)) return "none after Disconnect";
  return std::string();
}
