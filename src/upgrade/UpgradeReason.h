#pragma once
// What an upgrade session reports, as values: the step it reached and, for a refusal or a
// failure, why. Windows and the command line turn these into their own words (the window
// through its text table, n6ctl through its messages); the session itself has none.

#include <Platform.h>

#include <QMetaType>
#include <QString>

enum class UpgradeOutcome { Succeeded, TimedOut, Failed };

// A status line of the session.
enum class UpgradeStatus {
    NoTarget,      // the device's IP or MAC, or the local address, is missing or malformed
    NoFileName,    // no firmware file named
    NotSameSubnet, // the device and the local address are not in one /24 subnet (an alert)
    Searching,     // the trigger left; waiting for the boot request
    BootAnswered,  // the device's boot loader asked with the file's identifier
    Progress,      // blocks are being sent (reason.percent)
    Succeeded,     // the last block was acknowledged
    TimedOut,      // no boot request in time, or a block never acknowledged
    Failed,        // the file could not be served or a port not used (reason.kind says why)
    Mismatch,      // the boot loader reports hardware other than the file is for
};

// Why the session refused or failed; None for the other statuses.
enum class UpgradeFailure {
    None,
    AddressNotIPv4,    // subject: the text given as an address
    MacMalformed,      // subject: the text given as a MAC
    FileUnreadable,    // subject: the file; systemError: what the system said
    FileTooShort,      // subject: the file's name; size
    FileTooLarge,      // subject: the file's name; limit (bytes 65535 blocks carry)
    PortNotBound,      // port, subject: the local address; systemError; lowPortRight
    TriggerNotSent,    // systemError
    BootReplyNotBuilt, // the boot request's addresses did not convert
    BootReplyNotSent,  // systemError
    BlockNotSent,      // block; systemError
};

struct UpgradeReason {
    UpgradeFailure kind = UpgradeFailure::None;
    QString subject;
    quint16 port = 0;
    // The socket's or file's errorString(), as the system gave it.
    QString systemError;
    // A port below 1024 refused for want of a right: which one this system asks for.
    LowPortRight lowPortRight = LowPortRight::NotNeeded;
    qint64 size = 0;
    qint64 limit = 0;
    int block = 0;
    int percent = 0;
};

Q_DECLARE_METATYPE(UpgradeReason)
