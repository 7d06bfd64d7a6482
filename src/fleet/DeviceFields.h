#pragma once
// The device field table: what `n6ctl read` prints, what `n6ctl write` and fleet sheets take.
// Every decoded field of a device's replies, grouped in sections named after the replies, each
// key named after its record field.
//
//   device    IP, Name, MAC, Version, Model, BindIndex                     (printed only)
//   base      TBaseParam                 port      TPortParam
//   cloud     TCloudParam                heartreg  HeartRegValues
//   httpd     URL, Header                modbus    ModbusValues (+ Length, printed only)
//   z1        Z1Values (Z1 devices: the block of their search record)
//
// A FIELD of `write` is "section.Key" or, where no other section has that key, just "Key".
// Values are checked against what the device's page accepts before anything is sent.

#include <ImageEncoders.h>
#include <Unit_Public.h>
#include <Z1Block.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

struct HttpdTexts {
    QByteArray URL;
    QByteArray Header;
};

// One device as found and read.
struct DeviceReadout {
    // From the search.
    QString ip;
    QByteArray name;
    QString mac;
    QString version;
    int model = ModelNone;
    int bindIndex = 0;
    QByteArray searchReply; // the stored reply (36 bytes; Z1: the 35-byte record)
    QString sourceAddress;  // where the device's datagrams come from (its operations' key)
    QString bindAddress;    // the local binding that heard it
    int bindPrefix = -1;    // that binding's subnet prefix; -1: unknown (DeviceFlags.h)

    // From the read (which replies arrived).
    bool hasParam = false;
    bool hasCloud = false;
    bool hasHeartReg = false;
    bool hasHttpd = false;
    int modbusLength = 0; // 0: no Modbus reply
    bool hasZ1 = false;
    // The settings came as the Z1 block: a Z1 device, or a Z3 device on the serial cable (which
    // answers in that form); the z1 section then holds them whatever the model.
    bool z1Form = false;

    TBaseParam base;
    TPortParam port;
    TCloudParam cloud;
    HeartRegValues heartreg;
    HttpdTexts httpd;
    ModbusValues modbus;
    Z1Values z1;
};

// A MAC text (blanks, colons or dashes between the pairs allowed) as twelve upper-case hex
// digits; empty when it is no MAC.
QByteArray MacDigitsOf(const QString &text);

// Model code as a word: "Z1", "Z2", "Z3", "none".
QString CtlModelName(int model);

// The sections that arrived, as one JSON object (see the table above).
QJsonObject ReadoutToJson(const DeviceReadout &r);
// The same as "section.Key = value" lines; a list field's code is followed by its name
// ("port.Parity = 2 (odd)").
QStringList ReadoutToLines(const DeviceReadout &r);

// Applies FIELD=VALUE assignments on top of a readout. Each failure is one message naming the
// field and why ("unknown field", "not written to Z3 devices", "must be 0..65535", ...);
// on any failure `r` is left unchanged. `changedSections` gets the sections
// whose values changed.
bool ApplyAssignments(DeviceReadout &r, const QList<QPair<QString, QString>> &assignments,
                      QStringList &errors, QStringList &changedSections);

// The assignments of a JSON file: an object shaped like ReadoutToJson (sections of keys) or a
// flat object of FIELD keys. Values may be strings, numbers or booleans. False with a message
// when the file cannot be read or is not such an object.
bool AssignmentsFromJson(const QByteArray &json, QList<QPair<QString, QString>> &assignments,
                         QString &error);

// Queries on the field table for sheets and comparisons. A field's full name is "section.Key".

// The full names a FIELD text may stand for: itself when it is a full name of the table, every
// section's field of that key when it is a short one; empty when the table has no such field.
QStringList FieldCandidates(const QString &name);

// The full name of the field that FIELD means on this device (a short key picks the section
// of the device's model); empty with `why` filled when none or several fit.
QString ResolveField(const DeviceReadout &r, const QString &name, QString &why);

// The full names of every field the readout carries (its model's, of the replies that
// arrived), in table order.
QStringList ReadoutFieldNames(const DeviceReadout &r);

// A field's value as `read --json` prints it, as text ("true", "8", "192.168.1.7"); empty
// when the readout does not carry the field.
QString FieldText(const DeviceReadout &r, const QString &fullName);

// Why `text` would not do for the field on any model it is shown for; empty when it does for
// at least one (the phrase of the shared field rules, "must be a whole number from 0 to 65535").
QString FieldTextProblem(const QString &fullName, const QString &text);

// The full names of every field of the table, in table order.
QStringList AllFieldNames();

// True when a device may hold `text` in the field although the page would not accept it (the
// field's full width, FitsField): such a value goes back unchanged where a sheet repeats it.
bool FieldTextHoldable(const QString &fullName, const QString &text);
