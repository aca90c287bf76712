// The test of a server reply that the server-scene opening turns into its error box text.
#include <gtest/gtest.h>

#include "Error.h"
#include "SceneView.h"

// Each case is a reply and the outcome checkServerReply must give it. The return value tells
// whether the reply passes, and the out-string receives the error text.
TEST(SceneViewServer, CheckServerReplyReadsTheErrorKeys) {
  const std::string hint = ". Possible version mismatch or server connection mode is not set to 'Collaboration'.";
  Properties withMessage, withoutMessage, fine;
  // Error::set puts both an error code and a message in the reply. The failure text is that
  // message followed by the hint.
  Error::set(withMessage, Error::COMMAND_FAILED, "no scene named 'X' on this server");
  // An error code with no message fails with empty text. A message with no error code passes, and
  // so does an empty reply.
  withoutMessage.set(Error::ERROR_TAG, Error::COMMAND_FAILED);
  fine.set("SceneKey", "SceneCanvas_1");
  fine.set(Error::MESSAGE_TAG, "a message alone is no error");
  struct Case {
    const char* what;
    Properties reply;
    bool passes;
    std::string error;
  } cases[] = {
      {"error with message", withMessage, false, "no scene named 'X' on this server" + hint},
      {"error without message", withoutMessage, false, ""},
      {"no error key", fine, true, ""},
      {"empty reply", Properties(), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_EQ(SceneOpener::checkServerReply(c.reply, error), c.passes);
    EXPECT_EQ(error, c.error);
  }
}
