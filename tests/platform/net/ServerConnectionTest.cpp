/*
 * Tests ServerConnection against FakeServer threads that play the server through a FrameChannel:
 * each server greets, reads commands and then replies, stays silent or sends damaged bytes, and
 * each test connects with createCommandSocket before it sends. The tests pin the setters' ranges,
 * the retry loop and its failure message, the connection id taken from the greeting, and the Error
 * codes and messages put in the reply Properties. A time-out, a malformed reply or a lost server
 * is expected to leave the connection broken, so later commands fail at once, while a refused
 * command or oversized arguments leave it usable. A new command socket on the same object mends a
 * broken connection, and close() from another thread is expected to end a request that is waiting
 * for its reply.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "Error.h"
#include "FakeServer.h"
#include "ServerConnection.h"
#include "ServerProtocol.h"

namespace {

// A server that answers every command with its arguments plus "Command" = its name.
void echoServer(FrameChannel& channel) {
  // Returns at once when the greeting cannot be sent, so no command is read from a channel that
  // failed.
  if (!FakeServer::greetCommand(channel)) return;
  MessageFrame command;
  while (FakeServer::readCommand(channel, command)) {
    // Commands flagged NoResponse get no reply here, because the client does not wait for one.
    if (command.flags & MessageFrame::NoResponse) continue;
    Properties body = command.body;
    // Adding the command's name to the copied arguments lets a caller check both its own arguments
    // and which command was answered.
    body.set("Command", command.name);
    if (!FakeServer::reply(channel, command, body)) return;
  }
}

void connect(ServerConnection& c, int port) {
  Properties reply;
  // An ASSERT in a void helper returns only from this helper, so the calling test goes on after a
  // failed connect.
  ASSERT_TRUE(c.createCommandSocket("127.0.0.1", port, reply)) << reply.getString("message");
}

}  // namespace

TEST(ServerConnection, SettersCheckTheirValues) {
  ServerConnection c;
  EXPECT_TRUE(c.setNumTries(20));
  // Zero tries is refused and keeps the earlier 20, as the getter check below expects.
  EXPECT_FALSE(c.setNumTries(0));
  EXPECT_EQ(c.getNumTries(), 20);
  EXPECT_TRUE(c.setHost("127.0.0.1"));
  EXPECT_FALSE(c.setHost(""));
  EXPECT_TRUE(c.setPort(47827));
  EXPECT_FALSE(c.setPort(0));
  // Port 0 and port 65536 are both refused, so the accepted range is 1 to 65535.
  EXPECT_FALSE(c.setPort(65536));
  EXPECT_EQ(c.getHost(), "127.0.0.1");
  EXPECT_EQ(c.getPort(), 47827);
  EXPECT_EQ(c.getConnectionId(), 0);
  EXPECT_FALSE(c.hasCommandSocket());
}

TEST(ServerConnection, ConnectTriesAgainstNothingListeningEndWithAMessage) {
  ServerConnection c;
  c.setNumTries(3);
  c.setRetryDelay(5);
  Properties reply;
  // Nothing listens on this port, so each of the three tries is refused and the message is
  // expected to name the address, the refusal and the count of tries.
  int port = FakeServer::unusedPort();
  EXPECT_FALSE(c.createCommandSocket("127.0.0.1", port, reply));
  std::string message = reply.getString(ServerProtocol::SOCKET_MESSAGE);
  EXPECT_NE(message.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << message;
  EXPECT_NE(message.find("refused"), std::string::npos) << message;
  EXPECT_NE(message.find("(3 tries)"), std::string::npos) << message;
  EXPECT_FALSE(c.hasCommandSocket());
  EXPECT_EQ(c.getConnectionId(), 0);
  // Without a socket every command fails with the error keys, at once.
  EXPECT_FALSE(c.sendCommand("EnableVRMode", Properties(), reply));
  EXPECT_EQ(Error::getCode(reply), Error::NOT_CONNECTED);
}

TEST(ServerConnection, ConnectTriesReachAServerThatStartsLate) {
  int port = FakeServer::unusedPort();
  std::atomic<bool> served{false};
  std::thread late([&] {
    // The listener starts 150 ms late, so the first tries are refused and only a later retry can
    // reach it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ListenSocket listener;
    std::string error;
    if (!listener.listen("127.0.0.1", port, error)) return;  // port taken meanwhile: the test says so below
    Socket socket;
    if (listener.accept(socket, 5000, error) != Socket::Result::Ok) return;
    FrameChannel channel(std::move(socket));
    // Greets with connection id 42, which the client is expected to take from the greeting.
    served = FakeServer::greetCommand(channel, 42);
  });
  ServerConnection c;
  // Enough tries to outlast the listener's 150 ms head start.
  c.setNumTries(200);
  c.setRetryDelay(10);
  Properties reply;
  bool ok = c.createCommandSocket("127.0.0.1", port, reply);
  late.join();
  // A false served means the server side failed, because the port was taken or no accept came, so
  // the client is not tested further.
  ASSERT_TRUE(served) << "could not listen on the port in time";
  EXPECT_TRUE(ok) << reply.getString("message");
  EXPECT_EQ(c.getConnectionId(), 42);
}

TEST(ServerConnection, KeepsTheFullSixtyFourBitConnectionValue) {
  // This value has bits above 32, so an id kept in a narrower type would lose its high part.
  const int64_t value = 0x7123456789ABCDEFLL;
  FakeServer server([&](FrameChannel& ch) { FakeServer::greetCommand(ch, value); });
  ServerConnection c;
  connect(c, server.port());
  EXPECT_EQ(c.getConnectionId(), value);
  EXPECT_EQ(c.getHost(), "127.0.0.1");
  EXPECT_EQ(c.getPort(), server.port());
}

TEST(ServerConnection, RefusedGreetingPutsTheServersTextInMessage) {
  FakeServer server([](FrameChannel& ch) {
    Properties refusal;
    Error::set(refusal, Error::COMMAND_FAILED, "the server accepts no more VR clients");
    // Greets with an error instead of a connection, and the client is expected to copy the
    // server's text into its message and keep no socket.
    FakeServer::greet(ch, refusal);
  });
  ServerConnection c;
  Properties reply;
  EXPECT_FALSE(c.createCommandSocket("127.0.0.1", server.port(), reply));
  EXPECT_EQ(reply.getString("message"), "the server accepts no more VR clients");
  EXPECT_FALSE(c.hasCommandSocket());
}

TEST(ServerConnection, CommandRoundTripAndServerErrors) {
  FakeServer server([](FrameChannel& ch) {
    if (!FakeServer::greetCommand(ch)) return;
    MessageFrame command;
    while (FakeServer::readCommand(ch, command)) {
      Properties body;
      // Only the command named Fail is refused; every other command gets its arguments back.
      if (command.name == "Fail")
        Error::set(body, Error::COMMAND_FAILED, "no scene named 'x'");
      else
        body = command.body;
      FakeServer::reply(ch, command, body);
    }
  });
  ServerConnection c;
  connect(c, server.port());
  Properties args, reply;
  args.set("SceneName", "A \"scene\"");
  reply.set("Stale", 1);  // the reply replaces what the caller's set held
  EXPECT_TRUE(c.sendCommand("Echo", args, reply));
  // Equal to args alone, so the earlier Stale entry was replaced, not merged.
  EXPECT_EQ(reply, args);
  EXPECT_FALSE(c.sendCommand("Fail", args, reply));
  EXPECT_TRUE(Error::isError(reply));
  EXPECT_EQ(Error::getMessage(reply), "no scene named 'x'");
  // A refused command leaves the connection usable.
  EXPECT_FALSE(c.isBroken());
  EXPECT_TRUE(c.sendCommand("Echo", args, reply));
}

TEST(ServerConnection, SeveralThreadsOnOneConnectionGetTheirOwnReplies) {
  std::atomic<int> inFlight{0}, overlap{0};
  FakeServer server([&](FrameChannel& ch) {
    if (!FakeServer::greetCommand(ch)) return;
    std::mt19937 random(7);
    MessageFrame command;
    while (FakeServer::readCommand(ch, command)) {
      if (++inFlight > 1) ++overlap;
      // A random wait before each reply varies the timing between the threads, and the fixed seed
      // 7 repeats the same waits on each run.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
      Properties body = command.body;
      body.set("Command", command.name);
      --inFlight;
      if (!FakeServer::reply(ch, command, body)) return;
    }
  });
  ServerConnection c;
  connect(c, server.port());
  const int threads = 8, perThread = 25;
  std::atomic<int> wrong{0}, failed{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // Each thread puts its own number in the command name and its number and index in the
    // arguments, so a reply handed to the wrong waiter counts as wrong.
    workers.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        Properties args, reply;
        args.set("Thread", t);
        args.set("Index", i);
        if (!c.sendCommand("Cmd" + std::to_string(t), args, reply)) {
          ++failed;
          continue;
        }
        if (reply.getInt("Thread") != t || reply.getInt("Index") != i ||
            reply.getString("Command") != "Cmd" + std::to_string(t))
          ++wrong;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(overlap, 0);
}

TEST(ServerConnection, SilentServerTimesOutAndBreaksTheConnection) {
  FakeServer server([](FrameChannel& ch) {
    if (!FakeServer::greetCommand(ch)) return;
    MessageFrame command;
    while (FakeServer::readCommand(ch, command)) {
    }
  });
  // The greetings have the usual time-out (a loaded machine may take long to greet); the
  // command's reply has a short one.
  ServerConnection c;
  // Kept aside to restore it before reconnecting, so the second connect's greeting has the usual
  // time-out again.
  const int usualTimeout = c.getTimeout();
  connect(c, server.port());
  // Set after connect, so only the command's reply is limited to 100.
  c.setTimeout(100);
  Properties reply;
  // This server reads commands and never answers, so the request can only end by timing out.
  EXPECT_FALSE(c.sendCommand("SceneGraphExportImport.getSceneNames", Properties(), reply));
  EXPECT_EQ(Error::getCode(reply), Error::TIMED_OUT);
  EXPECT_NE(Error::getMessage(reply).find("no reply to SceneGraphExportImport.getSceneNames"), std::string::npos)
      << Error::getMessage(reply);
  EXPECT_TRUE(c.isBroken());
  // A late reply could be taken for the next one: later commands fail at once.
  EXPECT_FALSE(c.sendCommand("EnableVRMode", Properties(), reply));
  // A broken connection fails at once with CONNECTION_LOST and a message saying it is broken.
  EXPECT_EQ(Error::getCode(reply), Error::CONNECTION_LOST);
  EXPECT_NE(Error::getMessage(reply).find("broken"), std::string::npos);
  // A new command socket mends it.
  FakeServer echo(echoServer);
  c.setTimeout(usualTimeout);
  // Reconnecting the same ServerConnection to a new server clears its broken state.
  connect(c, echo.port());
  EXPECT_FALSE(c.isBroken());
  EXPECT_TRUE(c.sendCommand("EnableVRMode", Properties(), reply));
}

// Each case answers the first command with bad bytes; the client reports a protocol error.
TEST(ServerConnection, MalformedRepliesAreCleanErrors) {
  struct Case {
    const char* what;
    std::function<std::string(const MessageFrame&)> answer;
    bool closeAfter;
    int code;
    const char* expected;
  };
  // encode's error is ignored; the lambda returns the bytes of a well-formed frame that the cases
  // below then damage.
  auto encoded = [](MessageFrame frame) {
    std::string bytes, error;
    frame.encode(bytes, error);
    return bytes;
  };
  const std::vector<Case> cases = {
      {"garbage", [](const MessageFrame&) { return std::string("GARBAGE! this is no message of the protocol\n"); },
       false, Error::PROTOCOL_ERROR, "bad magic"},
      {"oversized",
       [](const MessageFrame& c) {
         MessageFrame::Header h;
         h.type = MessageFrame::Reply;
         h.requestId = c.requestId;
         // A header that promises a body of 0xFFFFFFF0 bytes and sends none; the client is
         // expected to refuse it as oversized rather than wait for it.
         h.bodyLength = 0xFFFFFFF0u;
         return MessageFrame::encodeHeader(h);
       },
       false, Error::PROTOCOL_ERROR, "oversized"},
      {"truncated, then the server dies",
       [&](const MessageFrame& c) {
         std::string b = encoded(MessageFrame(MessageFrame::Reply, c.name, Properties(), c.requestId));
         // Half of a valid frame, then the server closes, so the client sees a truncated reply.
         return b.substr(0, b.size() / 2);
       },
       true, Error::PROTOCOL_ERROR, "truncated"},
      {"other version",
       [&](const MessageFrame& c) {
         std::string b = encoded(MessageFrame(MessageFrame::Reply, c.name, Properties(), c.requestId));
         // Byte 4 is overwritten with 99, and the expected message names version 99.
         b[4] = char(99);
         return b;
       },
       false, Error::PROTOCOL_ERROR, "unsupported protocol version 99"},
      {"wrong request id",
       [&](const MessageFrame& c) {
         // The reply carries the next request id, not the one the client is waiting for.
         return encoded(MessageFrame(MessageFrame::Reply, c.name, Properties(), c.requestId + 1));
       },
       false, Error::PROTOCOL_ERROR, "expected the reply to Cmd"},
      {"a notification instead of a reply",
       [&](const MessageFrame& c) {
         return encoded(MessageFrame(MessageFrame::Notification, "Push", Properties(), c.requestId));
       },
       false, Error::PROTOCOL_ERROR, "got a notification"},
      {"closed without a reply", [](const MessageFrame&) { return std::string(); }, true, Error::CONNECTION_LOST,
       "closed the connection while Cmd was waiting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts its own server, and the lambda reads the case through the captured
    // reference c.
    FakeServer server([&](FrameChannel& ch) {
      if (!FakeServer::greetCommand(ch)) return;
      MessageFrame command;
      if (!FakeServer::readCommand(ch, command)) return;
      std::string error;
      std::string bytes = c.answer(command);
      // An empty answer writes nothing, so with closeAfter the client sees only the channel
      // closing.
      if (!bytes.empty()) ch.writeBytes(bytes, 1000, error);
      if (c.closeAfter) {
        ch.close();
        return;
      }
      // Reads until the client goes away, so that in the cases that do not close, the error comes
      // from the bad bytes alone and not from a closed channel.
      while (FakeServer::readCommand(ch, command)) {
      }
    });
    ServerConnection conn;
    connect(conn, server.port());  // the usual time-out for the greetings, a short one for the reply
    // A short reply time-out bounds any case in which the client would wait for bytes that never
    // come.
    conn.setTimeout(200);
    Properties reply;
    EXPECT_FALSE(conn.sendCommand("Cmd", Properties(), reply));
    EXPECT_EQ(Error::getCode(reply), c.code) << Error::getMessage(reply);
    EXPECT_NE(Error::getMessage(reply).find(c.expected), std::string::npos) << Error::getMessage(reply);
    EXPECT_TRUE(conn.isBroken());
  }
}

// close() from another thread ends a request that waits for its reply, also one whose reply has
// begun to come: the request says that the connection was closed, and blames no server for it.
TEST(ServerConnection, CloseFromAnotherThreadEndsAWaitingRequest) {
  for (const bool replyBegun : {false, true}) {
    SCOPED_TRACE(replyBegun ? "the reply's first byte came" : "no reply");
    std::atomic<bool> asked{false};
    FakeServer server([&](FrameChannel& ch) {
      if (!FakeServer::greetCommand(ch)) return;
      MessageFrame command;
      if (!FakeServer::readCommand(ch, command)) return;
      if (replyBegun) {
        std::string bytes, error;
        MessageFrame(MessageFrame::Reply, command.name, Properties(), command.requestId).encode(bytes, error);
        // Only the first byte of the reply is sent, so the client is in the middle of reading a
        // frame when close() comes.
        ch.writeBytes(bytes.substr(0, 1), 1000, error);
      }
      asked = true;
      while (FakeServer::readCommand(ch, command)) {
      }
    });
    ServerConnection c;
    c.setTimeout(60000);  // the test would stall if close() did not interrupt
    connect(c, server.port());
    bool result = true;
    Properties reply;
    std::thread sender([&] { result = c.sendCommand("NeverAnswered", Properties(), reply); });
    while (!asked) std::this_thread::yield();
    // Called only after the server has read the command, so the request is already waiting for its
    // reply.
    c.close();
    sender.join();
    EXPECT_FALSE(result);
    // NOT_CONNECTED rather than CONNECTION_LOST: the close is put down to the caller, not the
    // server.
    EXPECT_EQ(Error::getCode(reply), Error::NOT_CONNECTED) << Error::getMessage(reply);
    EXPECT_NE(Error::getMessage(reply).find("was closed"), std::string::npos) << Error::getMessage(reply);
    EXPECT_FALSE(c.hasCommandSocket());
  }
}

TEST(ServerConnection, NoResponseCommandDoesNotWait) {
  std::atomic<bool> flagged{false};
  FakeServer server([&](FrameChannel& ch) {
    if (!FakeServer::greetCommand(ch)) return;
    MessageFrame command;
    while (FakeServer::readCommand(ch, command)) {
      if (command.name == "ViewObject.closeView") {
        // Records whether the command came flagged NoResponse and with the caller's arguments.
        flagged = (command.flags & MessageFrame::NoResponse) != 0 && command.body.getString("ViewObject") == "K";
        continue;
      }
      FakeServer::reply(ch, command, Properties());
    }
  });
  ServerConnection c;
  connect(c, server.port());
  Properties args, reply;
  args.set("ViewObject", "K");
  reply.set("Stale", true);
  EXPECT_TRUE(c.sendNoResponseCommand("ViewObject.closeView", args, reply));
  // The reply set is emptied, not left holding the earlier Stale entry.
  EXPECT_TRUE(reply.empty());
  // The next request gets its own reply, not a stray one.
  EXPECT_TRUE(c.sendCommand("EnableVRMode", Properties(), reply));
  // Checked after EnableVRMode's reply, because the server handles commands in order, so closeView
  // was handled before that reply was sent.
  EXPECT_TRUE(flagged);
}

TEST(ServerConnection, OversizedArgumentsAreRefusedBeforeSendingAndKeepTheConnection) {
  FakeServer server(echoServer);
  ServerConnection c;
  // Set before connecting, so the 4096-byte blob below is well over the limit.
  c.setMaxMessageSize(1024);
  connect(c, server.port());
  Properties big, reply;
  big.set("Blob", std::string(4096, 'b'));
  EXPECT_FALSE(c.sendCommand("Big", big, reply));
  EXPECT_EQ(Error::getCode(reply), Error::PROTOCOL_ERROR);
  // The refusal comes before anything is written, so the connection is not broken and the next
  // command gets its own echo.
  EXPECT_FALSE(c.isBroken());
  EXPECT_TRUE(c.sendCommand("Small", Properties(), reply));
  EXPECT_EQ(reply.getString("Command"), "Small");
}
