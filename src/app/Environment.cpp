#include "Environment.h"

#include <QtGlobal>

TEnvironment ReadEnvironment() {
    TEnvironment env;
    bool ok = false;
    const int offset = qEnvironmentVariableIntValue("N6_UPGRADE_PORT_OFFSET", &ok);
    env.upgradePortOffset = ok ? offset : 0;
    return env;
}
