/*
 * Turns a process environment into a TEnvironment, one field per variable; a value that fails to
 * parse or is out of range leaves that field at its default. ReadEnvironment passes this process's
 * environment through the same EnvironmentFrom, so a built QProcessEnvironment gives the same
 * results.
 */
#include "Environment.h"

#include <Platform.h>

#include <cmath>

namespace {

QStringList PathList(const QString &value) {
    QStringList paths;
    for (const QString &path : value.split(u':', Qt::SkipEmptyParts))
        paths.append(path.trimmed());
    return paths;
}

int PositiveInt(const QProcessEnvironment &env, const char *name) {
    bool ok = false;
    // Base 0 follows the C rules: "0x10" reads as 16 and "010" as octal 8. Zero, a negative or
    // unparsable text gives 0.
    const int value = env.value(QLatin1String(name)).trimmed().toInt(&ok, 0);
    return ok && value > 0 ? value : 0;
}

} // namespace

TEnvironment EnvironmentFrom(const QProcessEnvironment &env) {
    TEnvironment e;
    bool ok = false;
    const double scale = env.value(QStringLiteral("N6_PAUSE_SCALE")).toDouble(&ok);
    // NaN, infinity and negatives keep the default 1.0; "0" is taken.
    if (ok && std::isfinite(scale) && scale >= 0)
        e.pauseScale = scale;
    e.filesDir = env.value(QStringLiteral("N6_FILES_DIR"));
    // Presence, not content, decides, so N6_PORTS set to nothing still replaces the list with an
    // empty one.
    e.portsSet = env.contains(QStringLiteral("N6_PORTS"));
    e.ports = PathList(env.value(QStringLiteral("N6_PORTS")));
    e.extraPorts = PathList(env.value(QStringLiteral("N6_EXTRA_PORTS")));
    if (env.contains(QStringLiteral("N6_BIND")))
        e.lan.bind = AddressList(env.value(QStringLiteral("N6_BIND")));
    e.lan.broadcast = env.value(QStringLiteral("N6_BROADCAST")).trimmed();
    e.lan.receiveBufferBytes = PositiveInt(env, "N6_RCVBUF");
    e.lan.receiveSockets = PositiveInt(env, "N6_RCVSOCKETS");
    const int offset = env.value(QStringLiteral("N6_UPGRADE_PORT_OFFSET")).trimmed().toInt(&ok, 0);
    // The same ok flag is reused; a negative offset is taken as it stands.
    e.upgradePortOffset = ok ? offset : 0;
    return e;
}

TEnvironment ReadEnvironment() {
    return EnvironmentFrom(QProcessEnvironment::systemEnvironment());
}
