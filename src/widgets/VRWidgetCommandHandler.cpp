/*
 * Sends server commands from a thread of its own, one at a time and in queue order, and ends that
 * thread within a bounded time. start clears the finished flag and launches a Thread that runs
 * run(). run sends each popped command, keeps refused ones for takeRefusals, and sets _finished
 * when it pops the end marker. stopThread queues that marker behind the pending commands, waits up
 * to the stop time-out, interrupts the sender if run has not finished, then joins.
 */
#include "VRWidgetCommandHandler.h"

#include <chrono>

#include "Error.h"
#include "Logger.h"
#include "ServerConnectionSender.h"
#include "Thread.h"

namespace {
// Any queued command with this name ends run instead of being sent.
const char* const kEndCommand = "NOOP";
}

VRWidgetCommandHandler::VRWidgetCommandHandler(ServerConnection* connection)
    : _ownSender(std::make_unique<ServerConnectionSender>(connection)), _sender(_ownSender.get()) {}

VRWidgetCommandHandler::VRWidgetCommandHandler(ServerCommandSender* sender) : _sender(sender) {}

VRWidgetCommandHandler::~VRWidgetCommandHandler() { stopThread(); }

bool VRWidgetCommandHandler::start() {
  // A second start while a thread exists does nothing; stopThread resets _thread, after which
  // start may run again.
  if (_thread) return false;
  {
    std::lock_guard<std::mutex> lock(_endMutex);
    // Cleared before the thread starts, so the next stopThread waits for this run's end and not an
    // earlier one.
    _finished = false;
  }
  _thread = std::make_unique<Thread>(this, "VRCommands");
  return _thread->start();
}

void VRWidgetCommandHandler::stopThread() {
  if (!_thread) return;
  _queue.push(ServerCommand{kEndCommand, Properties()});
  bool ended;
  {
    std::unique_lock<std::mutex> lock(_endMutex);
    // False only when _finished is still false at the time-out; a time-out of 0 checks once
    // without waiting.
    ended = _ended.wait_for(lock, std::chrono::milliseconds(_stopTimeoutMs), [this] { return _finished; });
  }
  // A server that stopped answering holds the send under way: make it, and the rest, fail.
  if (!ended && _sender) _sender->interrupt();
  _thread->join();
  _thread.reset();
}

void VRWidgetCommandHandler::detachConnection() {
  if (_sender) _sender->forgetConnection();
}

bool VRWidgetCommandHandler::isRunning() const { return _thread && _thread->isRunning(); }

// Render thread.
std::vector<VRWidgetCommandHandler::Refusal> VRWidgetCommandHandler::takeRefusals() {
  std::lock_guard<std::mutex> lock(_refusedMutex);
  std::vector<Refusal> refusals;
  refusals.swap(_refusals);
  return refusals;
}

ServerConnection* VRWidgetCommandHandler::getServerConnection() const {
  return _sender ? _sender->getServerConnection() : nullptr;
}

// Command thread.
void VRWidgetCommandHandler::run() {
  for (;;) {
    const ServerCommand entry = _queue.pop();
    if (entry.command == kEndCommand) break;
    // Without a sender, commands are popped and dropped until the end marker.
    if (!_sender) continue;
    Properties reply;
    _sender->sendCommand(entry.command, entry.arguments, reply);
    if (!reply.hasName(Error::ERROR_TAG)) continue;
    const std::string why = reply.hasName(Error::MESSAGE_TAG) ? reply.getString(Error::MESSAGE_TAG) : "no reason given";
    {
      std::lock_guard<std::mutex> lock(_refusedMutex);
      _refusals.push_back(
          {entry.command, entry.arguments.hasName("Part") ? entry.arguments.getString("Part") : "", why, entry.arguments});
    }
    Logger::getSingleton().error("The server refused " + entry.command + ": " + why);
  }
  std::lock_guard<std::mutex> lock(_endMutex);
  // Set under _endMutex so the predicate in stopThread sees it.
  _finished = true;
  _ended.notify_all();
}
