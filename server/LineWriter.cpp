#include "LineWriter.h"

#include <system_error>
#include <vector>

namespace {

void writeNow(std::FILE* file, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
}

}  // namespace

// Any thread.
uint64_t LineWriter::post(std::string text) {
  std::lock_guard<std::mutex> lock(_mutex);
  const uint64_t number = ++_postedCount;
  if (!_started && !_finishing) {
    _started = true;
    try {
      _thread = std::thread([this] { run(); });
      _running = true;
    } catch (const std::system_error&) {
      // No thread: every line is written by its poster, as without the writer.
    }
  }
  if (!_running) {
    // Nothing is queued (the thread wrote it all before it ended, or none ever ran).
    writeNow(_file, text);
    _writtenCount = number;
    return number;
  }
  _queue.push_back(std::move(text));
  _posted.notify_one();
  return number;
}

// Any thread.
void LineWriter::waitWritten(uint64_t number) {
  std::unique_lock<std::mutex> lock(_mutex);
  _written.wait(lock, [&] { return _writtenCount >= number; });
}

// Any thread.
void LineWriter::drain() {
  uint64_t last;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    last = _postedCount;
  }
  waitWritten(last);
}

// Any thread.
void LineWriter::finish() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _finishing = true;
    _posted.notify_one();
    thread = std::move(_thread);
  }
  if (thread.joinable()) thread.join();
}

// Writer thread: takes what is queued at once and writes it in one go, outside the lock.
void LineWriter::run() {
  std::unique_lock<std::mutex> lock(_mutex);
  std::vector<std::string> batch;
  for (;;) {
    _posted.wait(lock, [&] { return !_queue.empty() || _finishing; });
    if (_queue.empty()) {
      _running = false;  // from now on posters write their own lines
      return;
    }
    batch.assign(std::make_move_iterator(_queue.begin()), std::make_move_iterator(_queue.end()));
    _queue.clear();
    lock.unlock();
    for (const std::string& text : batch) std::fwrite(text.data(), 1, text.size(), _file);
    std::fflush(_file);
    lock.lock();
    _writtenCount += batch.size();
    _written.notify_all();
  }
}
