#pragma once
// A DeviceReadout on the LAN: what a read operation returned taken into it, and the write
// sequence that puts its values on the device. n6ctl and the fleet engines share these, so a
// device written from a sheet gets the same bytes as one written with `n6ctl write`.

#include "DeviceFields.h"

#include <LanSequencer.h>
#include <WriteSequence.h>

#include <QByteArray>
#include <QString>

enum class DeviceReadResult { Ok, Timeout, PasswordRefused, DeviceError };

// A device's code reply as a word: "ACK", "password refused", "error", "checksum complaint
// (device expected ..)".
QString LanAnswerWord(const TLanAnswer &answer);

// Where the device's commands go (its binding and MAC) and at which port (1500; Z3: 1901).
LanTarget DeviceTarget(const DeviceReadout &dev);
quint16 DeviceCommandPort(const DeviceReadout &dev);

// A read operation's outcome into `dev`; `deviceError` gets the device's complaint for
// DeviceError. `dev` keeps what it had where the read failed.
DeviceReadResult TakeReadOutcome(DeviceReadout &dev, const TLanOutcome &outcome,
                                 QString &deviceError);
// A Z1 device's settings come with its search record: decoded into `dev`, nothing is sent.
void TakeZ1Record(DeviceReadout &dev);

// The model's write sequence for the values of `dev` (a Z2 or Z3 device), encoded on top of
// `images` (those of its last read), every step carrying `user` and `password`.
WriteSequence DeviceWriteSequence(const DeviceReadout &dev, const TLastImages &images,
                                  const QByteArray &user, const QByteArray &password);
