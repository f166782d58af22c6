#pragma once
// A message bus of a test's own (dbus-daemon --session), so that no service of the machine's
// session answers; Address() is empty when the daemon did not start.
#include <QString>

#include "tests/common/child_process.h"

namespace tavtest {

class PrivateBus {
 public:
  PrivateBus() : fDaemon({"dbus-daemon", "--session", "--nofork", "--print-address=1"}) {
    fAddress = QString::fromStdString(fDaemon.ReadLine(5000)).trimmed();
  }
  const QString& Address() const { return fAddress; }

 private:
  ChildProcess fDaemon;
  QString fAddress;
};

}  // namespace tavtest
