#pragma once
// The names of the list fields' codes in `n6ctl read`'s text lines ("port.Parity = 2 (odd)"),
// as the device's page lists them. JSON output keeps the bare numbers.

#include <QString>

// The name of `value` for the field `section`.`key` of a device of `model`; empty when the
// field is no list or the value is none of its items.
QString CtlValueName(const QString &section, const QString &key, int model, qint64 value);
