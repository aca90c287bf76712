#pragma once
// The server's journal of what it received: one line per command (and per socket event), written
// and flushed at once so that a test can read it while the server runs.
//
// Line format (fields separated by one tab):
//   <connection id> TAB <name> TAB <arguments>
// connection id: the 64-bit value the command socket was given (decimal).
// name: the command name, or a socket event starting with ':':
//   ":command-socket"  a command socket was greeted (arguments: the greeting)
//   ":notify-socket"   a notification socket was attached to the connection
//   ":disconnect"      the command socket ended
// arguments: the command's property set on one line, readable with Properties::fromText
//   (entries separated by ", ", nested sets as "key { ... }"); empty when there are none.
//
// Lines are written by a writer thread in the order write and post were called, so the order
// and content are the same whichever of the two a caller uses.
//
// Threads: any thread may write or post; _mutex guards the file and its writer.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "LineWriter.h"
#include "Properties.h"

class CommandJournal {
 public:
  CommandJournal() = default;
  ~CommandJournal();
  CommandJournal(const CommandJournal&) = delete;
  CommandJournal& operator=(const CommandJournal&) = delete;

  // Creates (truncates) the file; without a successful open, write() does nothing.
  bool open(const std::string& path, std::string& error);
  // Returns once the line is in the file (a command's line is there before its answer).
  void write(int64_t connectionId, const std::string& name, const Properties& arguments);
  // Queues the line and returns at once: for a caller that holds a lock others wait for.
  void post(int64_t connectionId, const std::string& name, const Properties& arguments);
  // Writes what was posted and closes the file.
  void close();

  // The property set on one line, as the journal writes it.
  static std::string oneLine(const Properties& props);

 private:
  // The line as the file gets it.
  static std::string lineOf(int64_t connectionId, const std::string& name, const Properties& arguments);
  // Queues the line; the writer it went to (for a wait), null without an open file.
  std::shared_ptr<LineWriter> postLine(const std::string& line, uint64_t& number);

  std::mutex _mutex;
  std::FILE* _file = nullptr;
  std::shared_ptr<LineWriter> _writer;
};
