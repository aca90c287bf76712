#include "MessageHandler.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Installing a null handler yields Qt's default one; done during static initialisation,
// before the start-up installs MessageHandler.
const QtMessageHandler g_previousHandler = qInstallMessageHandler(nullptr);

const char kWindowDestroyedPrefix[] = "External WM_DESTROY received for";
// Qt's word, from its event reader or from Xlib's fatal-error hook, just before it calls exit.
const char kDisplayLostPrefix[] = "The X11 connection broke";

bool startsWith(const QByteArray& text, const char* prefix) {
  const size_t length = std::strlen(prefix);
  return size_t(text.size()) >= length && std::memcmp(text.constData(), prefix, length) == 0;
}
}  // namespace

void MessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QByteArray text = message.toUtf8();
  if (startsWith(text, kWindowDestroyedPrefix)) std::exit(0);
  if (g_previousHandler) g_previousHandler(type, context, message);
  if (startsWith(text, kDisplayLostPrefix)) {
    // The exit that follows would run the static destructors under the render, loader and
    // headset threads, which still use what they destroy. Nothing can be drawn or shown any
    // more: the process ends here, with the failure Qt meant.
    std::fputs("The X display went away; quonixvr ends.\n", stderr);
    std::fflush(nullptr);
    std::_Exit(1);
  }
}
