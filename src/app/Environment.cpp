#include "Environment.h"

#include <cmath>

namespace {

QStringList PathList(const QString &value) {
    QStringList paths;
    for (const QString &path : value.split(u':', Qt::SkipEmptyParts))
        paths.append(path.trimmed());
    return paths;
}

} // namespace

TEnvironment EnvironmentFrom(const QProcessEnvironment &env) {
    TEnvironment e;
    bool ok = false;
    const double scale = env.value(QStringLiteral("N6_PAUSE_SCALE")).toDouble(&ok);
    if (ok && std::isfinite(scale) && scale >= 0)
        e.pauseScale = scale;
    e.filesDir = env.value(QStringLiteral("N6_FILES_DIR"));
    e.portsSet = env.contains(QStringLiteral("N6_PORTS"));
    e.ports = PathList(env.value(QStringLiteral("N6_PORTS")));
    e.extraPorts = PathList(env.value(QStringLiteral("N6_EXTRA_PORTS")));
    return e;
}

TEnvironment ReadEnvironment() {
    return EnvironmentFrom(QProcessEnvironment::systemEnvironment());
}
