/*
 * Maps a device readout to named settings and back through one table of Field entries. Each entry
 * ties a section and key to a member of DeviceReadout through two member pointers, and carries
 * model masks for where it is shown and where it is written. ReadoutToJson and ReadoutToLines walk
 * the table in section order to print what the device sent. ApplyAssignments resolves
 * "section.key" or bare-key names with FindField, checks each text with ParseValue, and commits a
 * copy only when no error arose. AssignmentsFromJson turns a saved JSON object back into such
 * assignments, and the remaining functions answer name and value questions from the same table.
 */
#include "DeviceFields.h"

#include "FieldValueNames.h"

#include <FieldRules.h>
#include <GbkText.h>
#include <Unit_ProFun.h>

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <functional>

namespace {

// Bit flags combined into a field's shown and written masks; FieldBit picks the single bit a
// readout is matched against.
enum Models : unsigned { OnZ2 = 1, OnZ3 = 2, OnZ1 = 4 };

// Decides how ParseValue checks a text and what it stores: Int a qint64, Bool a bool, IPv4 and
// Text bytes, Mac the normalised MAC text, and Data GBK bytes that are checked later against their
// hex flag.
enum class Kind { Int, Bool, Text, IPv4, Mac, Data };

// One key of a section: how to print it, how to check and store a new value, and for which
// models it is shown (`shown`) and written back (`written`).
struct Field {
    QString section;
    QString key;
    Kind kind = Kind::Int;
    FieldId id = FieldId::FlagBit1; // the shared value rule (Int, Text, IPv4, Data)
    unsigned shown = 0;
    // A Models mask; 0, as for FlagBit1, HeartTarget and RegSendMode, means the field is never
    // written back for any model.
    unsigned written = 0;
    // get and set reach the member through the pointers MakeField captured, so one table entry
    // serves every readout.
    std::function<QJsonValue(const DeviceReadout &)> get;
    std::function<void(DeviceReadout &, const QVariant &)> set;
};

QJsonValue ToJson(qint32 v) {
    return QJsonValue(v);
}
// Widened to int so the JSON holds a plain number.
QJsonValue ToJson(quint8 v) {
    return QJsonValue(int(v));
}
QJsonValue ToJson(bool v) {
    return QJsonValue(v);
}
QJsonValue ToJson(const QByteArray &v) {
    return QJsonValue(GbkToUnicode(v));
}

void Assign(qint32 &dst, const QVariant &v) {
    dst = qint32(v.toLongLong());
}
// Only the low 8 bits of the number are kept.
void Assign(quint8 &dst, const QVariant &v) {
    dst = quint8(v.toInt());
}
void Assign(bool &dst, const QVariant &v) {
    dst = v.toBool();
}
void Assign(QByteArray &dst, const QVariant &v) {
    dst = v.toByteArray();
}

// A field without a value rule: a Boolean or the MAC.
template <typename Rec, typename T>
Field MakeField(const char *section, const char *key, Rec DeviceReadout::*rec, T Rec::*member,
                Kind kind, unsigned shown, unsigned written) {
    // (r.*rec).*member: rec picks the sub-record of the readout (base, port, cloud, ...) and
    // member the value within it; the member's type selects the ToJson and Assign overloads.
    Field f;
    f.section = QString::fromLatin1(section);
    f.key = QString::fromLatin1(key);
    f.kind = kind;
    f.shown = shown;
    f.written = written;
    f.get = [rec, member](const DeviceReadout &r) {
        return ToJson((r.*rec).*member);
    };
    f.set = [rec, member](DeviceReadout &r, const QVariant &v) {
        Assign((r.*rec).*member, v);
    };
    return f;
}

// The same field, plus the FieldId whose rule ParseValue applies to it.
template <typename Rec, typename T>
Field MakeField(const char *section, const char *key, Rec DeviceReadout::*rec, T Rec::*member,
                Kind kind, FieldId id, unsigned shown, unsigned written) {
    Field f = MakeField(section, key, rec, member, kind, shown, written);
    f.id = id;
    return f;
}

// Fields shown or written on both Z2 and Z3.
constexpr unsigned Z23 = OnZ2 | OnZ3;

// The table's order is the order of ReadoutFieldNames, AllFieldNames and FieldCandidates; JSON
// objects keep their keys sorted regardless.
QList<Field> BuildFields() {
    using R = DeviceReadout;
    using B = TBaseParam;
    using P = TPortParam;
    const Kind I = Kind::Int, Bo = Kind::Bool, T = Kind::Text, IP = Kind::IPv4;
    QList<Field> f;
    // base: Z2 and Z3 pages; HeartTarget, RegSendMode and FlagBit1 travel back as read.
    f << MakeField("base", "FlagBit1", &R::base, &B::FlagBit1, I, FieldId::FlagBit1, OnZ2, 0)
      << MakeField("base", "AddrType", &R::base, &B::AddrType, I, FieldId::AddrType, Z23, Z23)
      << MakeField("base", "HeartTarget", &R::base, &B::HeartTarget, I, FieldId::HeartTarget, OnZ2,
                   0)
      << MakeField("base", "RegSendMode", &R::base, &B::RegSendMode, I, FieldId::RegSendMode, OnZ2,
                   0)
      << MakeField("base", "LocationURLPort", &R::base, &B::LocationURLPort, I,
                   FieldId::LocationURLPort, Z23, Z23)
      << MakeField("base", "HTTPServerPort", &R::base, &B::HTTPServerPort, I,
                   FieldId::HTTPServerPort, Z23, Z23)
      << MakeField("base", "StaticIP", &R::base, &B::StaticIP, IP, FieldId::StaticIP, Z23, Z23)
      << MakeField("base", "GatewayIP", &R::base, &B::GatewayIP, IP, FieldId::GatewayIP, Z23, Z23)
      << MakeField("base", "SubnetMask", &R::base, &B::SubnetMask, IP, FieldId::SubnetMask, Z23,
                   Z23)
      << MakeField("base", "ModName", &R::base, &B::ModName, T, FieldId::ModName, Z23, Z23)
      << MakeField("base", "UserName", &R::base, &B::UserName, T, FieldId::UserName, Z23, Z23)
      << MakeField("base", "Password", &R::base, &B::Password, T, FieldId::Password, Z23, Z23)
      << MakeField("base", "ExtFlags", &R::base, &B::ExtFlags, I, FieldId::ExtFlags, Z23, Z23)
      << MakeField("base", "ClearCache", &R::base, &B::ClearCache, Bo, OnZ2, OnZ2)
      << MakeField("base", "ShortConn", &R::base, &B::ShortConn, Bo, OnZ2, OnZ2)
      << MakeField("base", "UserMAC", &R::base, &B::UserMAC, Kind::Mac, Z23, Z23)
      << MakeField("base", "DNS", &R::base, &B::DNS, IP, FieldId::DNS, OnZ2, OnZ2)
      << MakeField("base", "ShortTime", &R::base, &B::ShortTime, I, FieldId::ShortTime, OnZ2, OnZ2);
    // port: bytes 52..58 mean different things on Z2 and Z3.
    f << MakeField("port", "BaudRate", &R::port, &P::BaudRate, I, FieldId::BaudRate, Z23, Z23)
      << MakeField("port", "DataBits", &R::port, &P::DataBits, I, FieldId::DataBits, Z23, Z23)
      << MakeField("port", "Parity", &R::port, &P::Parity, I, FieldId::Parity, Z23, Z23)
      << MakeField("port", "StopBits", &R::port, &P::StopBits, I, FieldId::StopBits, Z23, Z23)
      << MakeField("port", "FlowControl", &R::port, &P::FlowControl, I, FieldId::FlowControl, Z23,
                   Z23)
      << MakeField("port", "LocalPort", &R::port, &P::LocalPort, I, FieldId::LocalPort, Z23, Z23)
      << MakeField("port", "RemotePort", &R::port, &P::RemotePort, I, FieldId::RemotePort, Z23, Z23)
      << MakeField("port", "RemoteIP", &R::port, &P::RemoteIP, T, FieldId::RemoteIP, Z23, Z23)
      << MakeField("port", "ModbusTCP", &R::port, &P::ModbusTCP, I, FieldId::ModbusTCP, Z23, Z23)
      << MakeField("port", "BaudSync", &R::port, &P::BaudSync, I, FieldId::BaudSync, Z23, Z23)
      << MakeField("port", "CloudEnable", &R::port, &P::CloudEnable, I, FieldId::CloudEnable, OnZ2,
                   OnZ2)
      << MakeField("port", "WorkMode", &R::port, &P::WorkMode, I, FieldId::WorkMode, Z23, Z23)
      << MakeField("port", "UARTLength", &R::port, &P::UARTLength, I, FieldId::UARTLength, OnZ3,
                   OnZ3)
      << MakeField("port", "TCPSvrCount", &R::port, &P::TCPSvrCount, I, FieldId::TCPSvrCount, Z23,
                   Z23)
      << MakeField("port", "ResetTime", &R::port, &P::ResetTime, I, FieldId::ResetTime, OnZ2, OnZ2)
      << MakeField("port", "TCPStyle", &R::port, &P::TCPStyle, I, FieldId::TCPStyle, Z23, OnZ3)
      << MakeField("port", "HttpdMethod", &R::port, &P::HttpdMethod, I, FieldId::HttpdMethod, OnZ2,
                   OnZ2)
      << MakeField("port", "MacReg", &R::port, &P::MacReg, Bo, OnZ2, OnZ2)
      << MakeField("port", "KickOld", &R::port, &P::KickOld, Bo, OnZ2, OnZ2)
      << MakeField("port", "CustomReg", &R::port, &P::CustomReg, Bo, OnZ2, OnZ2);
    // cloud, heartreg, httpd and modbus fields carry OnZ2 alone, so these sections show nothing
    // for Z3 or Z1 readouts.
    f << MakeField("cloud", "DeviceID", &R::cloud, &TCloudParam::DeviceID, T, FieldId::DeviceID,
                   OnZ2, OnZ2)
      << MakeField("cloud", "CommPassword", &R::cloud, &TCloudParam::CommPassword, T,
                   FieldId::CommPassword, OnZ2, OnZ2);
    using H = HeartRegValues;
    f << MakeField("heartreg", "NetHeart", &R::heartreg, &H::NetHeart, Bo, OnZ2, OnZ2)
      << MakeField("heartreg", "UartHeart", &R::heartreg, &H::UartHeart, Bo, OnZ2, OnZ2)
      << MakeField("heartreg", "ConnectWith", &R::heartreg, &H::ConnectWith, Bo, OnZ2, OnZ2)
      << MakeField("heartreg", "DataWith", &R::heartreg, &H::DataWith, Bo, OnZ2, OnZ2)
      << MakeField("heartreg", "RemoveHttpdHead", &R::heartreg, &H::RemoveHttpdHead, Bo, OnZ2, OnZ2)
      << MakeField("heartreg", "UartSetParam", &R::heartreg, &H::UartSetParam, Bo, OnZ2, OnZ2)
      << MakeField("heartreg", "HeartHex", &R::heartreg, &H::HeartHex, Bo, OnZ2, OnZ2)
      << MakeField("heartreg", "RegHex", &R::heartreg, &H::RegHex, Bo, OnZ2, OnZ2)
      << MakeField("heartreg", "HeartTime", &R::heartreg, &H::HeartTime, I, FieldId::HeartTime,
                   OnZ2, OnZ2)
      << MakeField("heartreg", "HeartData", &R::heartreg, &H::HeartData, Kind::Data,
                   FieldId::HeartData, OnZ2, OnZ2)
      << MakeField("heartreg", "RegData", &R::heartreg, &H::RegData, Kind::Data, FieldId::RegData,
                   OnZ2, OnZ2);
    f << MakeField("httpd", "URL", &R::httpd, &HttpdTexts::URL, T, FieldId::HttpdURL, OnZ2, OnZ2)
      << MakeField("httpd", "Header", &R::httpd, &HttpdTexts::Header, T, FieldId::HttpdHeader, OnZ2,
                   OnZ2);
    // modbus.ModbusTCP shares its key with port.ModbusTCP; since both are shown on Z2, a bare
    // "ModbusTCP" is ambiguous there.
    f << MakeField("modbus", "ModbusTCP", &R::modbus, &ModbusValues::ModbusTCP, Bo, OnZ2, OnZ2)
      << MakeField("modbus", "PollEnable", &R::modbus, &ModbusValues::PollEnable, Bo, OnZ2, OnZ2)
      << MakeField("modbus", "PollTime", &R::modbus, &ModbusValues::PollTime, I, FieldId::PollTime,
                   OnZ2, OnZ2);
    using Z = Z1Values;
    // Only these entries carry OnZ1, so a readout in Z1 form shows no field of the other sections.
    f << MakeField("z1", "DeIP", &R::z1, &Z::DeIP, IP, FieldId::Z1DeIP, OnZ1, OnZ1)
      << MakeField("z1", "DePort", &R::z1, &Z::DePort, I, FieldId::Z1DePort, OnZ1, OnZ1)
      << MakeField("z1", "ModuleIP", &R::z1, &Z::ModuleIP, IP, FieldId::Z1ModuleIP, OnZ1, OnZ1)
      << MakeField("z1", "ModulePort", &R::z1, &Z::ModulePort, I, FieldId::Z1ModulePort, OnZ1, OnZ1)
      << MakeField("z1", "Gateway", &R::z1, &Z::Gateway, IP, FieldId::Z1Gateway, OnZ1, OnZ1)
      << MakeField("z1", "WorkMode", &R::z1, &Z::WorkMode, I, FieldId::Z1WorkMode, OnZ1, OnZ1)
      << MakeField("z1", "BaudRate", &R::z1, &Z::BaudRate, I, FieldId::Z1BaudRate, OnZ1, OnZ1)
      << MakeField("z1", "Parity", &R::z1, &Z::Parity, I, FieldId::Z1Parity, OnZ1, OnZ1)
      << MakeField("z1", "DataBits", &R::z1, &Z::DataBits, I, FieldId::Z1DataBits, OnZ1, OnZ1)
      << MakeField("z1", "StopBits", &R::z1, &Z::StopBits, I, FieldId::Z1StopBits, OnZ1, OnZ1)
      << MakeField("z1", "ID", &R::z1, &Z::ID, I, FieldId::Z1ID, OnZ1, OnZ1)
      << MakeField("z1", "Flags", &R::z1, &Z::Flags, I, FieldId::Z1Flags, OnZ1, OnZ1)
      << MakeField("z1", "Mask", &R::z1, &Z::Mask, IP, FieldId::Z1Mask, OnZ1, OnZ1);
    return f;
}

// Built once on first use. Later calls return the same list, so the Field pointers that FindField
// and fieldByFullName hand out stay valid.
const QList<Field> &Fields() {
    static const QList<Field> table = BuildFields();
    return table;
}

// An unknown model gives 0, so no field is shown or written for it.
unsigned ModelBit(int model) {
    switch (model) {
    case ModelZ2:
        return OnZ2;
    case ModelZ3:
        return OnZ3;
    case ModelZ1:
        return OnZ1;
    default:
        return 0;
    }
}

// The fields a readout carries: those of its model, or the Z1 block's.
unsigned FieldBit(const DeviceReadout &r) {
    return r.z1Form ? OnZ1 : ModelBit(r.model);
}

// Whether the device sent the reply a section comes from; base and port share one reply. An
// unknown section name gives false.
bool SectionPresent(const DeviceReadout &r, const QString &section) {
    if (section == "base" || section == "port")
        return r.hasParam;
    if (section == "cloud")
        return r.hasCloud;
    if (section == "heartreg")
        return r.hasHeartReg;
    if (section == "httpd")
        return r.hasHttpd;
    if (section == "modbus")
        return r.modbusLength > 0;
    if (section == "z1")
        return r.hasZ1;
    return false;
}

// The order of sections in the JSON output and in the field name lists.
const QStringList &SectionOrder() {
    static const QStringList order{"base", "port", "cloud", "heartreg", "httpd", "modbus", "z1"};
    return order;
}

// Checks `text` against a field and returns the value to store; an empty QVariant with
// `why` filled when it does not fit.
QVariant ParseValue(const Field &f, const QString &text, int model, QString &why) {
    // Numbers, Booleans, addresses and MACs are checked trimmed; Text and Data keep the blanks of
    // the untrimmed text.
    const QString t = text.trimmed();
    switch (f.kind) {
    case Kind::Int: {
        // FieldProblem gives its verdict first; only then is the number parsed, and the parsed
        // qint64 is what gets stored.
        why = FieldProblem(f.id, model, t.toLatin1());
        qint64 v = 0;
        if (!why.isEmpty() || !ParseFieldNumber(t.toLatin1(), v))
            return {};
        return v;
    }
    case Kind::Bool: {
        const QString l = t.toLower();
        // Case-insensitive: "1", "TRUE", "Yes" and "on" all give true.
        if (l == "1" || l == "true" || l == "yes" || l == "on")
            return true;
        if (l == "0" || l == "false" || l == "no" || l == "off")
            return false;
        why = QStringLiteral("must be true or false (1 or 0)");
        return {};
    }
    case Kind::IPv4:
        why = FieldProblem(f.id, model, t.toLatin1());
        if (!why.isEmpty())
            return {};
        return t.toLatin1();
    case Kind::Mac: {
        // Separators are dropped first, so "aa:bb:cc:dd:ee:ff" and "AABB-CCDD-EEFF" both pass and
        // are stored in the one form BytesToMacText gives.
        const QByteArray hex = MacDigitsOf(t);
        if (hex.isEmpty()) {
            why = QStringLiteral("must be a MAC address of twelve hex digits");
            return {};
        }
        return BytesToMacText(QByteArray::fromHex(hex));
    }
    case Kind::Text: {
        // Converted to GBK before the check, so the rule sees the bytes that would be stored.
        const QByteArray gbk = UnicodeToGbk(text);
        why = FieldProblem(f.id, model, gbk);
        if (!why.isEmpty())
            return {};
        return gbk;
    }
    case Kind::Data: {
        // Checked as text or as hex digits once its hex flag is known (checkDataText).
        const QByteArray gbk = UnicodeToGbk(text);
        // Whether the text is plain or hex is not known yet, but a zero byte is refused in either
        // case.
        if (gbk.contains('\0')) {
            why = QStringLiteral("must not contain zero bytes");
            return {};
        }
        return gbk;
    }
    }
    return {};
}

// A key given without its section is looked up among the sections of the device's model.
const Field *FindField(const QString &name, unsigned modelMask, QString &why) {
    // "port.WorkMode" names one field. "WorkMode" alone matches both port and z1, and the model
    // decides: a readout in Z1 form gets z1.WorkMode.
    const int dot = name.indexOf('.');
    const QString section = dot >= 0 ? name.left(dot) : QString();
    const QString key = dot >= 0 ? name.mid(dot + 1) : name;
    QList<const Field *> hits;
    for (const Field &f : Fields())
        if (f.key == key && (section.isEmpty() || f.section == section))
            hits << &f;
    // Narrowing applies only to bare keys, and only when some hit is shown for the model;
    // otherwise every hit is kept and the name is reported as ambiguous.
    if (section.isEmpty() && hits.size() > 1) {
        QList<const Field *> ofModel;
        for (const Field *f : std::as_const(hits))
            if (f->shown & modelMask)
                ofModel << f;
        if (!ofModel.isEmpty())
            hits = ofModel;
    }
    if (hits.isEmpty()) {
        why = QStringLiteral("unknown field");
        return nullptr;
    }
    if (hits.size() > 1) {
        QStringList names;
        for (const Field *f : hits)
            names << f->section + '.' + f->key;
        why = QStringLiteral("ambiguous, say ") + names.join(QStringLiteral(" or "));
        return nullptr;
    }
    return hits.first();
}

// A data text of the heartbeat image: as text, or hex digits (two per byte) when its hex flag
// is set.
bool CheckDataText(const QByteArray &text, bool hex, FieldId asText, FieldId asHex, QString &why) {
    // The rule is looked up for ModelZ2, the only model that shows the heartreg section.
    why = FieldProblem(hex ? asHex : asText, ModelZ2, text);
    return why.isEmpty();
}

// The text form used both for printing and for comparing a given value with the current one.
// Numbers print as integers, and an object, array or null value gives an empty text.
QString JsonText(const QJsonValue &v) {
    if (v.isBool())
        return QString::fromLatin1(v.toBool() ? "true" : "false");
    if (v.isDouble())
        return QString::number(v.toInteger());
    return v.toString();
}

} // namespace

// After blanks, ':' and '-' are removed, the text must be exactly twelve hex digits; the result is
// those digits in upper case, or empty bytes when it does not fit.
QByteArray MacDigitsOf(const QString &text) {
    QString hex = text;
    hex.remove(QRegularExpression(QStringLiteral("[\\s:-]")));
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{12}$"));
    return re.match(hex).hasMatch() ? hex.toUpper().toLatin1() : QByteArray();
}

// A model without a name prints as "none".
QString CtlModelName(int model) {
    const QString name = ModelName(model);
    return name.isEmpty() ? QStringLiteral("none") : name;
}

// The device block comes first in every result. Each section the device sent follows with the
// fields shown for its model; modbus also gets Length, which AssignmentsFromJson skips when the
// file is read back.
QJsonObject ReadoutToJson(const DeviceReadout &r) {
    QJsonObject root;
    QJsonObject device;
    device["IP"] = r.ip;
    device["Name"] = GbkToUnicode(r.name);
    device["MAC"] = r.mac;
    device["Version"] = r.version;
    device["Model"] = CtlModelName(r.model);
    device["BindIndex"] = r.bindIndex;
    root["device"] = device;
    const unsigned bit = FieldBit(r);
    for (const QString &section : SectionOrder()) {
        if (!SectionPresent(r, section))
            continue;
        QJsonObject obj;
        for (const Field &f : Fields())
            if (f.section == section && (f.shown & bit))
                obj[f.key] = f.get(r);
        if (section == "modbus")
            obj["Length"] = r.modbusLength;
        root[section] = obj;
    }
    return root;
}

// One "section.key = value" line per JSON entry: device first, then the sections in order, with
// keys in the JSON object's sorted order.
QStringList ReadoutToLines(const DeviceReadout &r) {
    QStringList lines;
    const QJsonObject root = ReadoutToJson(r);
    QStringList sections{"device"};
    sections << SectionOrder();
    for (const QString &section : sections) {
        const QJsonObject obj = root.value(section).toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            QString line = section + '.' + it.key() + " = " + JsonText(it.value());
            // A list field's code is followed by its name, as the page lists it.
            const QString name = it.value().isDouble() ? CtlValueName(section, it.key(), r.model,
                                                                      it.value().toInteger())
                                                       : QString();
            if (!name.isEmpty())
                line += " (" + name + ')';
            lines << line;
        }
    }
    return lines;
}

// All or nothing: the assignments go to a copy, every error is collected, and r changes only when
// there were none. changedSections lists each section whose value really changed, once, in the
// order of its first change.
bool ApplyAssignments(DeviceReadout &r, const QList<QPair<QString, QString>> &assignments,
                      QStringList &errors, QStringList &changedSections) {
    DeviceReadout out = r;
    const unsigned bit = FieldBit(r);
    const QString model = CtlModelName(r.model);
    bool heartChanged = false;
    for (const auto &a : assignments) {
        QString why;
        const Field *f = FindField(a.first, bit, why);
        // A field that is not written may still be given with the value it has (a file saved
        // by `read --json` and fed back).
        if (f && !(f->written & bit) && SectionPresent(r, f->section) && (f->shown & bit) &&
            JsonText(f->get(r)) == a.second.trimmed())
            continue;
        // The reasons are checked in order: an unknown or ambiguous name, as FindField set it,
        // then a field not written for this model, then a section the device did not send. Only
        // then is the value parsed.
        if (f && !(f->written & bit))
            why = QStringLiteral("is not written to %1 devices").arg(model);
        else if (f && !SectionPresent(r, f->section))
            why = QStringLiteral("the device sent no %1 reply").arg(f->section);
        QVariant value;
        if (why.isEmpty())
            value = ParseValue(*f, a.second, r.model, why);
        if (!why.isEmpty()) {
            errors << QStringLiteral("%1=%2: %3").arg(a.first, a.second, why);
            continue;
        }
        // The values are compared as JSON, against the copy with earlier assignments applied, so
        // setting a value it already has marks no section as changed.
        const QJsonValue before = f->get(out);
        f->set(out, value);
        if (f->get(out) != before && !changedSections.contains(f->section))
            changedSections << f->section;
        // Any accepted heartreg assignment, changed or not, triggers the data checks below.
        heartChanged = heartChanged || f->section == "heartreg";
        // The registration list shows one type; choosing one clears the others.
        if (f->section == "port" && value.toBool() &&
            (f->key == "MacReg" || f->key == "CustomReg" || f->key == "CloudEnable")) {
            out.port.MacReg = f->key == "MacReg";
            out.port.CustomReg = f->key == "CustomReg";
            out.port.CloudEnable = f->key == "CloudEnable" ? 1 : 0;
        }
    }
    // Both data texts are checked after all assignments, because the hex flag may come in the same
    // batch; for example, HeartHex=true with HeartData=A1B2 is checked as hex.
    if (heartChanged) {
        QString why;
        if (!CheckDataText(out.heartreg.HeartData, out.heartreg.HeartHex, FieldId::HeartData,
                           FieldId::HeartDataHex, why))
            errors << QStringLiteral("heartreg.HeartData: ") + why;
        if (!CheckDataText(out.heartreg.RegData, out.heartreg.RegHex, FieldId::RegData,
                           FieldId::RegDataHex, why))
            errors << QStringLiteral("heartreg.RegData: ") + why;
    }
    if (!errors.isEmpty())
        return false;
    r = out;
    return true;
}

// Each section object gives "section.key" pairs, and a top-level scalar gives a bare name for
// FindField to resolve later. Values become texts through JsonText, so true gives "true" and 5
// gives "5". Pairs are appended to what the list already holds, and those added before an error
// stay in it.
bool AssignmentsFromJson(const QByteArray &json, QList<QPair<QString, QString>> &assignments,
                         QString &error) {
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        error = pe.error != QJsonParseError::NoError ? pe.errorString()
                                                     : QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() == "device")
            continue; // what the search found; not a setting
        if (it.value().isObject()) {
            const QJsonObject obj = it.value().toObject();
            for (auto f = obj.begin(); f != obj.end(); ++f) {
                // Length is printed by ReadoutToJson but is not a field.
                if (it.key() == "modbus" && f.key() == "Length")
                    continue;
                assignments.append({it.key() + '.' + f.key(), JsonText(f.value())});
            }
        } else if (it.value().isArray() || it.value().isNull()) {
            error = QStringLiteral("%1: must be a section object or a value").arg(it.key());
            return false;
        } else {
            assignments.append({it.key(), JsonText(it.value())});
        }
    }
    return true;
}

namespace {

// Exact "section.key" lookup with no model narrowing; nullptr when no entry matches.
const Field *fieldByFullName(const QString &fullName) {
    for (const Field &f : Fields())
        if (f.section + '.' + f.key == fullName)
            return &f;
    return nullptr;
}

QString fullNameOf(const Field &f) {
    return f.section + '.' + f.key;
}

} // namespace

// Every entry with the key, and with the section when one is given, for any model; for example,
// "BaudRate" gives port.BaudRate and z1.BaudRate.
QStringList FieldCandidates(const QString &name) {
    const int dot = name.indexOf('.');
    const QString section = dot >= 0 ? name.left(dot) : QString();
    const QString key = dot >= 0 ? name.mid(dot + 1) : name;
    QStringList names;
    for (const Field &f : Fields())
        if (f.key == key && (dot < 0 || f.section == section))
            names << fullNameOf(f);
    return names;
}

// The full name FindField settles on for this readout's model, or an empty text with why set.
QString ResolveField(const DeviceReadout &r, const QString &name, QString &why) {
    const Field *f = FindField(name, FieldBit(r), why);
    return f ? fullNameOf(*f) : QString();
}

// The same fields ReadoutToJson prints, but in table order rather than sorted order.
QStringList ReadoutFieldNames(const DeviceReadout &r) {
    const unsigned bit = FieldBit(r);
    QStringList names;
    for (const QString &section : SectionOrder())
        if (SectionPresent(r, section))
            for (const Field &f : Fields())
                if (f.section == section && (f.shown & bit))
                    names << fullNameOf(f);
    return names;
}

// An empty text comes back when the field is unknown, its section was not sent, or the model does
// not show it, as well as for an empty value.
QString FieldText(const DeviceReadout &r, const QString &fullName) {
    const Field *f = fieldByFullName(fullName);
    if (!f || !SectionPresent(r, f->section) || !(f->shown & FieldBit(r)))
        return QString();
    return JsonText(f->get(r));
}

// A text is acceptable when any model that shows the field accepts it. Otherwise the reason is the
// one from the first model tried, in the order Z2, Z3, Z1.
QString FieldTextProblem(const QString &fullName, const QString &text) {
    const Field *f = fieldByFullName(fullName);
    if (!f)
        return QStringLiteral("unknown field");
    QString first;
    for (const int model : {ModelZ2, ModelZ3, ModelZ1}) {
        if (!(f->shown & ModelBit(model)))
            continue;
        QString why;
        ParseValue(*f, text, model, why);
        if (why.isEmpty())
            return QString();
        if (first.isEmpty())
            first = why;
    }
    return first;
}

QStringList AllFieldNames() {
    QStringList names;
    for (const Field &f : Fields())
        names << fullNameOf(f);
    return names;
}

// Only Int, Text and IPv4 fields have a rule to ask; Bool, Mac and Data fields give false. Text is
// measured as GBK bytes, the others as trimmed Latin-1.
bool FieldTextHoldable(const QString &fullName, const QString &text) {
    const Field *f = fieldByFullName(fullName);
    if (!f || (f->kind != Kind::Int && f->kind != Kind::Text && f->kind != Kind::IPv4))
        return false;
    const QByteArray bytes = f->kind == Kind::Text ? UnicodeToGbk(text) : text.trimmed().toLatin1();
    for (const int model : {ModelZ2, ModelZ3, ModelZ1})
        if ((f->shown & ModelBit(model)) && FitsField(f->id, model, bytes))
            return true;
    return false;
}
