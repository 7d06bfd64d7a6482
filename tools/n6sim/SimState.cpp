/*
 * Reads and writes the --state JSON file that keeps each device's version and its stored and
 * running images across runs. Load keeps the whole "devices" object in m_devices and applies to
 * each simulated device the entry found under its MAC in upper-case hex. Save replaces only the
 * entries of the devices it is given and writes the merged object back, so entries of devices not
 * in this run survive. Images travel as hex text, and ImagesFromJson refuses a set unless every
 * image has its factory size.
 */
#include "SimState.h"

#include "FactoryImages.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

// Writes the six images as hex text under the same keys that ImagesFromJson reads back.
QJsonObject ImagesToJson(const SimImages &images) {
    QJsonObject o;
    o["param"] = QString::fromLatin1(images.param.toHex());
    o["cloud"] = QString::fromLatin1(images.cloud.toHex());
    o["heartReg"] = QString::fromLatin1(images.heartReg.toHex());
    o["httpd"] = QString::fromLatin1(images.httpd.toHex());
    o["modbus"] = QString::fromLatin1(images.modbus.toHex());
    o["z1"] = QString::fromLatin1(images.z1.toHex());
    return o;
}

// Takes the images from `o` only when each has the size of the factory image of its kind.
bool ImagesFromJson(const QJsonObject &o, const SimImages &factory, SimImages &out) {
    // Filled into a local copy, so `out` stays as it was when any one image has the wrong size.
    SimImages images;
    const struct {
        const char *key;
        QByteArray SimImages::*member;
    } fields[] = {{"param", &SimImages::param},       {"cloud", &SimImages::cloud},
                  {"heartReg", &SimImages::heartReg}, {"httpd", &SimImages::httpd},
                  {"modbus", &SimImages::modbus},     {"z1", &SimImages::z1}};
    for (const auto &field : fields) {
        const QByteArray bytes = QByteArray::fromHex(o.value(field.key).toString().toLatin1());
        // Size is the only check made, and the set of six is taken or refused as a whole.
        if (bytes.size() != (factory.*field.member).size())
            return false;
        images.*field.member = bytes;
    }
    out = images;
    return true;
}

} // namespace

SimState::SimState(QString path)
    : m_path(std::move(path)) {}

bool SimState::Load(std::vector<SimDevice> &devices, QString &error) {
    QFile file(m_path);
    // No file yet is not an error: the devices keep the settings they were given.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        error = QStringLiteral("%1: %2").arg(m_path, parseError.errorString());
        return false;
    }
    // Kept whole, so that Save writes back the entries of devices that are not simulated in this
    // run.
    m_devices = doc.object().value("devices").toObject();
    for (SimDevice &device : devices) {
        const QJsonObject entry =
            m_devices.value(QString::fromLatin1(device.Mac().toHex().toUpper())).toObject();
        if (entry.value("model").toString() != SimModelName(device.Model()))
            continue;
        // -1 when the key is absent. A Z1 version must fit one byte and the others two, so a
        // stored 70000 is passed over.
        const int version = entry.value("version").toInt(-1);
        const int highest = device.Model() == SimModel::Z1 ? 0xFF : 0xFFFF;
        // The version changes before the images are checked, so that the factory sizes they are
        // compared with are those of this version.
        if (version >= 0 && version <= highest && version != device.Version())
            ChangeFirmwareVersion(device, quint16(version));
        SimImages stored, running;
        // Both the stored and the running set must be valid, or the device keeps the images it
        // has.
        if (ImagesFromJson(entry.value("stored").toObject(), device.factory, stored) &&
            ImagesFromJson(entry.value("running").toObject(), device.factory, running)) {
            device.stored = stored;
            device.running = running;
        }
    }
    return true;
}

bool SimState::Save(const std::vector<SimDevice> &devices, QString &error) {
    for (const SimDevice &device : devices) {
        QJsonObject entry;
        entry["model"] = SimModelName(device.Model());
        entry["version"] = device.Version();
        entry["stored"] = ImagesToJson(device.stored);
        entry["running"] = ImagesToJson(device.running);
        // Overwrites only this device's entry; entries loaded for other MACs stay in m_devices.
        m_devices[QString::fromLatin1(device.Mac().toHex().toUpper())] = entry;
    }
    QJsonObject root;
    root["devices"] = m_devices;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}
