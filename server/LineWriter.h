#pragma once
// Lines written to a file by a thread of their own, in the order they were posted, each batch
// flushed at once: a thread that holds a lock posts its line and goes on, and never waits for a
// disk or a full pipe while others wait for the lock.
//
// Threads: post, waitWritten and finish from any thread; the writer thread writes. _mutex guards
// the queue and the counts.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class LineWriter {
 public:
  // file is not owned and must stay open until finish (or the destructor) returns.
  explicit LineWriter(std::FILE* file) : _file(file) {}
  // Writes what was posted, then ends the thread.
  ~LineWriter() { finish(); }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Queues text (whole lines, each ending in '\n') and returns its number for waitWritten. The
  // thread starts with the first post; where none can start, the text is written at once.
  uint64_t post(std::string text);
  // Waits until the text of that number and everything posted before it is written.
  void waitWritten(uint64_t number);
  // Waits until everything posted so far is written.
  void drain();
  // Writes what was posted, then ends the thread; later posts are written at once.
  void finish();

 private:
  // Writer thread.
  void run();

  std::FILE* const _file;
  std::mutex _mutex;
  std::condition_variable _posted, _written;
  std::deque<std::string> _queue;
  uint64_t _postedCount = 0, _writtenCount = 0;
  bool _started = false, _running = false, _finishing = false;
  std::thread _thread;
};
