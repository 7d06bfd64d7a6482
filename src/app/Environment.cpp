#include "Environment.h"

#include <Platform.h>

#include <QtGlobal>

namespace {

int PositiveInt(const char *name) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : 0;
}

} // namespace

TEnvironment ReadEnvironment() {
    TEnvironment e;
    if (qEnvironmentVariableIsSet("N6_BIND"))
        e.lan.bind = AddressList(qEnvironmentVariable("N6_BIND"));
    e.lan.broadcast = qEnvironmentVariable("N6_BROADCAST").trimmed();
    e.lan.receiveBufferBytes = PositiveInt("N6_RCVBUF");
    e.lan.receiveSockets = PositiveInt("N6_RCVSOCKETS");
    bool ok = false;
    const int offset = qEnvironmentVariableIntValue("N6_UPGRADE_PORT_OFFSET", &ok);
    e.upgradePortOffset = ok ? offset : 0;
    return e;
}
