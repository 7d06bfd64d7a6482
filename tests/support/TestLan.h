#pragma once
// The LAN endpoint's settings for a test or benchmark, from the N6_* variables the test set
// (qputenv("N6_BIND", ...)) as the program's edge reads them.

#include <LanOptions.h>
#include <Platform.h>

#include <QtGlobal>

inline TLanOptions TestLanOptions() {
    TLanOptions o;
    if (qEnvironmentVariableIsSet("N6_BIND"))
        o.bind = AddressList(qEnvironmentVariable("N6_BIND"));
    o.broadcast = qEnvironmentVariable("N6_BROADCAST").trimmed();
    o.receiveBufferBytes = qMax(0, qEnvironmentVariableIntValue("N6_RCVBUF"));
    o.receiveSockets = qMax(0, qEnvironmentVariableIntValue("N6_RCVSOCKETS"));
    return o;
}
