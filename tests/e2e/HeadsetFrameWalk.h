#pragma once
// What a user does around a shown scene, walked on the real program by keyboard, with the
// simulated headset's frame log (QUONIX_VRSIM_FRAME_LOG) marked where each step begins: the
// Switch Scene pickers, an opening, Close or Disconnect. The end-to-end tests bound the gaps
// between submitted frames over a walk; bench_frame_gaps prints them step by step.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class Program;

// Marks in a frame log: each step's name and the frames the log held when it began.
class FrameLogSteps {
 public:
  explicit FrameLogSteps(std::string log) : _log(std::move(log)) {}

  const std::string& log() const { return _log; }
  void mark(const std::string& name);
  // The frames the log held when the named step began; 0 when no step has that name.
  size_t frameAt(const std::string& name) const;
  // " name@frame" for each step from the one named on, frames counted from its mark.
  std::string text(const std::string& from) const;

  struct Gaps {
    std::string step;
    size_t frames = 0;      // submitted in the step
    double largest = 0;     // seconds
    double percentile99 = 0;
    int overTenth = 0;      // gaps over 0.1 s
  };
  // Per step, the gaps between consecutive frames from its first frame to the next step's first
  // (a gap that spans a mark counts in the step it ends in); the last step runs to the log's end.
  std::vector<Gaps> gaps() const;

 private:
  std::string _log;
  std::vector<std::pair<std::string, size_t>> _steps;
};

// Answers the picker with that title by keys (xdotool key syntax) once it shows and waits for it to
// go; empty when it went, else what did not happen.
std::string answerPicker(Program& program, const std::string& pickerTitle, const std::string& keys);
// Waits until the window's title is exactly the text; false when the program ended or time ran out.
bool waitForWindowTitle(Program& program, const std::string& window, const std::string& expected, int seconds = 60);

// On a program started on the test corpus's sets_1_and_3_frames.sce (main window `window`): its
// start-up pickers, waited in (start-up frames), then answered (the second set, frame 2), then Switch Scene, both pickers waited in, frame 0
// opened, File/Close and the frames after it. Steps "pickers", "switch", "frame-chosen", "opened",
// "close", "closed"; `opened` runs once each frame has opened and shown its first frames. Empty
// when every step came, else what did not.
std::string walkSceneFilePickersOpeningAndClose(Program& program, const std::string& window, FrameLogSteps& steps,
                                                const std::function<void()>& opened = {});

// On a program started on the stand-in server at `port` holding the scenes "Orbit" and then
// `second`: the start-up picker, waited in (start-up frames), then answered (Orbit), Switch Scene with its picker waited in, `second` opened,
// File/Disconnect and the frames after it. Steps "picker", "switch", "picked", "opened",
// "disconnect", "disconnected". Empty when every step came, else what did not.
std::string walkServerPickerOpeningAndDisconnect(Program& program, const std::string& window, const std::string& port,
                                                 const std::string& second, FrameLogSteps& steps);
