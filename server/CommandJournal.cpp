#include "CommandJournal.h"

#include <cerrno>
#include <cstring>
#include <sstream>

CommandJournal::~CommandJournal() { close(); }

bool CommandJournal::open(const std::string& path, std::string& error) {
  close();
  std::lock_guard<std::mutex> lock(_mutex);
  _file = std::fopen(path.c_str(), "w");
  if (!_file) {
    error = "cannot write the journal " + path + ": " + std::strerror(errno);
    return false;
  }
  _writer = std::make_shared<LineWriter>(_file);
  return true;
}

std::string CommandJournal::lineOf(int64_t connectionId, const std::string& name, const Properties& arguments) {
  std::string safeName = name;
  for (char& c : safeName)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';  // a name must not break the line format
  return std::to_string(connectionId) + "\t" + safeName + "\t" + oneLine(arguments) + "\n";
}

std::shared_ptr<LineWriter> CommandJournal::postLine(const std::string& line, uint64_t& number) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_writer) number = _writer->post(line);
  return _writer;
}

void CommandJournal::write(int64_t connectionId, const std::string& name, const Properties& arguments) {
  uint64_t number = 0;
  // The writer stays alive while this thread waits, even if close() comes meanwhile.
  if (std::shared_ptr<LineWriter> writer = postLine(lineOf(connectionId, name, arguments), number))
    writer->waitWritten(number);
}

void CommandJournal::post(int64_t connectionId, const std::string& name, const Properties& arguments) {
  uint64_t number = 0;
  postLine(lineOf(connectionId, name, arguments), number);
}

void CommandJournal::close() {
  std::shared_ptr<LineWriter> writer;
  std::FILE* file = nullptr;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    writer = std::move(_writer);
    file = _file;
    _file = nullptr;
  }
  if (writer) writer->finish();
  if (file) std::fclose(file);
}

std::string CommandJournal::oneLine(const Properties& props) {
  // The text form writes one entry per line, a nested set as "key {", its entries, "}". Strings are
  // quoted with their line ends escaped, so every line break here is structural.
  std::istringstream in(props.toText());
  std::string out, line, previous;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    line.erase(0, start);
    if (!out.empty()) {
      bool tight = previous.back() == '{' || line == "}";
      out += tight ? " " : ", ";
    }
    out += line;
    previous = line;
  }
  return out;
}
