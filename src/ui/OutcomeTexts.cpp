/*
 * Turns the outcomes of upgrades, firmware campaigns, test connections and command files into
 * texts in the chosen language. Each status or reason kind maps, by a table or a switch, to a
 * language key, and Fill puts the values into that key's %1..%9 in one pass. Reasons nest: an
 * upgrade failure's text goes in brackets after an upgrade status or stands as a campaign device's
 * reason, and a low-port hint is appended to a socket error when the port needs a right. Most
 * functions return an empty string for a kind they have no text for, and UpgradeStatusText and
 * CampaignReasonText test isEmpty before using such a reason.
 */
#include "OutcomeTexts.h"

#include <Unit_AppLang.h>
#include <Unit_Public.h>

#include <QFileInfo>

namespace {

// Puts values[n-1] in place of each %n (n 1..9) in one pass: a value is never searched for
// placeholders again, and a text that leaves out %2 still gets the third value at %3.
QString Fill(const QString &text, const QStringList &values) {
    // Example: Fill("%1 of %3", {"a","b","c"}) gives "a of c"; a value such as "50%1" is copied as
    // it stands, since the output is never scanned again.
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A '%' at the very end has no digit after it and is copied as is.
        if (c == QLatin1Char('%') && i + 1 < text.size()) {
            // digitValue is -1 for a non-digit and 0 for '0', so "%0" and "%x" stay literal; only
            // one digit is read, so "%12" becomes the first value followed by "2".
            const int n = text.at(i + 1).digitValue();
            // A placeholder beyond the values given, such as %3 with two values, is left in the
            // text untouched.
            if (n >= 1 && n <= values.size()) {
                out += values.at(n - 1);
                // Skips the digit that was just consumed.
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString N(qint64 value) {
    return QString::number(value);
}

// A reason of ours after a status text, in the language's brackets.
QString Bracketed(const QString &reason) {
    // The language text decides the brackets and where the reason goes, through its %1.
    return Fill(LangText("lang_Reason_Brackets"), {reason});
}

// A socket's failure: its code and, in brackets, the system's own text.
QString SocketErrorText(int code, const QString &systemError) {
    // Example: code 10 and "Connection refused" give "10 (Connection refused)".
    return Fill(QStringLiteral("%1 (%2)"), {N(code), systemError});
}

QString WithLowPortRight(QString text, LowPortRight right) {
    // NotNeeded gives an empty hint, so the text comes back unchanged.
    const QString hint = LowPortRightText(right);
    if (!hint.isEmpty())
        text += QStringLiteral("; ") + hint;
    return text;
}

// ---- The upgrade session -------------------------------------------------------------------

struct UpgradeStatusRow {
    UpgradeStatus status;
    const char *key;
};

// Each status is listed once; UpgradeStatusKey returns the key of the first match, and an empty
// key for a status not listed.
const UpgradeStatusRow UpgradeStatusRows[] = {
    {UpgradeStatus::NoTarget, "lang_Hint_UpNoClient"},
    {UpgradeStatus::NoFileName, "lang_Hint_UpNoFileName"},
    {UpgradeStatus::NotSameSubnet, "lang_Hint_UpNoSamNetwork"},
    {UpgradeStatus::Searching, "lang_Hint_UpSearching"},
    {UpgradeStatus::BootAnswered, "lang_Hint_UpReady"},
    {UpgradeStatus::Progress, "lang_Hint_UpProgress"},
    {UpgradeStatus::Succeeded, "lang_Hint_UpSuccess"},
    {UpgradeStatus::TimedOut, "lang_Hint_UpTimeOut"},
    {UpgradeStatus::Failed, "lang_Hint_Upfailed"},
    {UpgradeStatus::Mismatch, "lang_Hint_BinNotMatch"},
};

struct UpgradeFailureRow {
    UpgradeFailure kind;
    const char *key; // its placeholders: see UpgradeReasonText
};

// UpgradeFailure::None has no row, so UpgradeReasonText returns an empty string for it.
const UpgradeFailureRow UpgradeFailureRows[] = {
    {UpgradeFailure::AddressNotIPv4, "lang_Reason_NotIPv4"},
    {UpgradeFailure::MacMalformed, "lang_Reason_NotMac"},
    {UpgradeFailure::FileUnreadable, "lang_Reason_FileUnreadable"},
    {UpgradeFailure::FileTooShort, "lang_Reason_FileTooShort"},
    {UpgradeFailure::FileTooLarge, "lang_Reason_FileTooLarge"},
    {UpgradeFailure::PortNotBound, "lang_Reason_PortNotBound"},
    {UpgradeFailure::TriggerNotSent, "lang_Reason_TriggerNotSent"},
    {UpgradeFailure::BootReplyNotBuilt, "lang_Reason_BootReplyNotBuilt"},
    {UpgradeFailure::BootReplyNotSent, "lang_Reason_BootReplyNotSent"},
    {UpgradeFailure::BlockNotSent, "lang_Reason_BlockNotSent"},
};

// Finds the failure's key, then fills it with the values its kind carries; a kind without a row
// gives an empty string.
QString UpgradeReasonText(const UpgradeReason &r) {
    const char *key = nullptr;
    // The scan does not stop at a match, so with duplicate kinds the last row would win; each kind
    // is listed once.
    for (const UpgradeFailureRow &row : UpgradeFailureRows)
        if (row.kind == r.kind)
            key = row.key;
    if (!key)
        return QString();
    // The values below go in %1, %2, %3 order, matching the placeholders of each kind's key.
    const QString text = LangText(key);
    switch (r.kind) {
    case UpgradeFailure::AddressNotIPv4:
    case UpgradeFailure::MacMalformed:
        return Fill(text, {r.subject});
    case UpgradeFailure::FileUnreadable:
        return Fill(text, {r.subject, r.systemError});
    case UpgradeFailure::FileTooShort:
        return Fill(text, {r.subject, N(r.size)});
    case UpgradeFailure::FileTooLarge:
        return Fill(text, {r.subject, N(r.limit)});
    case UpgradeFailure::PortNotBound:
        // The system error carries the low-port hint after "; " when the port needs a right to be
        // bound.
        return Fill(text, {N(r.port), r.subject, WithLowPortRight(r.systemError, r.lowPortRight)});
    case UpgradeFailure::TriggerNotSent:
    case UpgradeFailure::BootReplyNotSent:
        return Fill(text, {r.systemError});
    case UpgradeFailure::BlockNotSent:
        return Fill(text, {N(r.block), r.systemError});
    // These kinds pass no values, so the key's text comes back unfilled.
    case UpgradeFailure::BootReplyNotBuilt:
    case UpgradeFailure::None:
        break;
    }
    return text;
}

// ---- The firmware campaign -----------------------------------------------------------------

} // namespace

QString CampaignStageText(const CampaignDevice &d) {
    switch (d.stage) {
    case CampaignStage::Waiting:
        return LangText("lang_Campaign_Stage_Waiting");
    case CampaignStage::Loading:
        // The percent fills %1: a percent of 42 puts "42" wherever the text has %1.
        return Fill(LangText("lang_Campaign_Stage_Loading"), {N(d.percent)});
    case CampaignStage::Restarting:
        return LangText("lang_Campaign_Stage_Restarting");
    case CampaignStage::Done:
        return LangText("lang_Campaign_Stage_Done");
    }
    // Reached only for a stage value outside the four listed.
    return QString();
}

QString CampaignOutcomeText(CampaignOutcome outcome) {
    switch (outcome) {
    case CampaignOutcome::None:
        break;
    case CampaignOutcome::Upgraded:
        return LangText("lang_Campaign_Upgraded");
    case CampaignOutcome::SameVersion:
        return LangText("lang_Campaign_SameVersion");
    case CampaignOutcome::Failed:
        return LangText("lang_Campaign_Failed");
    case CampaignOutcome::Skipped:
        return LangText("lang_Campaign_Skipped");
    case CampaignOutcome::NotStarted:
        return LangText("lang_Campaign_NotStarted");
    }
    return QString();
}

QString CampaignReasonText(const CampaignDevice &d) {
    switch (d.reason) {
    case CampaignReason::None:
        // A device left at the same version without a reason still gets a text naming its version
        // after the run; any other outcome without a reason gives an empty string.
        if (d.outcome == CampaignOutcome::SameVersion)
            return Fill(LangText("lang_Campaign_Reason_SameVersion"), {d.versionAfter});
        break;
    case CampaignReason::NoFile:
        return Fill(LangText("lang_Campaign_Reason_NoFile"), {ModelName(d.model)});
    case CampaignReason::AlreadyCurrent:
        return Fill(LangText("lang_Campaign_Reason_AlreadyCurrent"), {d.versionBefore});
    case CampaignReason::NoLocalAddress:
        return Fill(LangText("lang_Campaign_Reason_NoLocalAddress"), {d.address});
    case CampaignReason::NotFound:
        return LangText("lang_Campaign_Reason_NotFound");
    case CampaignReason::NoBootAnswer:
        return LangText("lang_Campaign_Reason_NoBootAnswer");
    case CampaignReason::TimedOut:
        return Fill(LangText("lang_Campaign_Reason_TimedOut"), {N(d.block)});
    case CampaignReason::Mismatch:
        // Only the file's name, without its folders, goes into the text.
        return Fill(LangText("lang_Campaign_Reason_Mismatch"), {QFileInfo(d.file).fileName()});
    case CampaignReason::SessionFailed: {
        const QString why = UpgradeReasonText(d.session);
        // A session reason of kind None, or one without a row, gives an empty text, so the general
        // upgrade failure hint stands in, trimmed of surrounding blanks.
        return why.isEmpty() ? LangText("lang_Hint_Upfailed").trimmed() : why;
    }
    case CampaignReason::NotBack:
        return LangText("lang_Campaign_Reason_NotBack");
    case CampaignReason::SearchNotBound:
        return LangText("lang_Campaign_Reason_SearchNotBound");
    case CampaignReason::Cancelled:
        return LangText("lang_Campaign_Reason_Cancelled");
    case CampaignReason::StoppedAtFailure:
        return LangText("lang_Campaign_Reason_Stopped");
    }
    return QString();
}

namespace {

// ---- The test connections ------------------------------------------------------------------

using Event = TTestConnection::Event;

// What follows an event's status text.
enum class Detail {
    None,
    Address,     // the peer or client
    SocketError, // code (system text)
    Reason,      // the reason key in brackets
    ReasonAlone, // the reason key is the whole text
};

struct TestConnRow {
    Event event;
    // nullptr means the reason text is the whole status, as for the rows with Detail::ReasonAlone.
    const char *key;       // the status text; nullptr: the reason stands alone
    const char *reasonKey; // its placeholders: see TestConnReasonText
    Detail detail;
};

// Only rows with Detail::Reason or Detail::ReasonAlone have a reason key, and only those details
// read it; three events share the IPPort status text and differ by their reason.
const TestConnRow TestConnRows[] = {
    {Event::UdpStarted, "lang_Hint_DataDebug_UDPStart", nullptr, Detail::None},
    {Event::UdpStopped, "lang_Hint_DataDebug_UDPStop", nullptr, Detail::None},
    {Event::ServerStarted, "lang_Hint_DataDebug_ServiceStart", nullptr, Detail::None},
    {Event::ServerStopped, "lang_Hint_DataDebug_ServiceStop", nullptr, Detail::None},
    {Event::ClientConnected, "lang_Hint_DataDebug_ClientConnect", nullptr, Detail::Address},
    {Event::ClientsGone, "lang_Hint_DataDebug_ClientDisconnect", nullptr, Detail::None},
    {Event::ClientError, "lang_Hint_DataDebug_ClientError", nullptr, Detail::SocketError},
    {Event::ServerConnected, "lang_Hint_DataDebug_ServerConnect", nullptr, Detail::Address},
    {Event::ServerDisconnected, "lang_Hint_DataDebug_ServerDisconnect", nullptr, Detail::Address},
    {Event::ServerError, "lang_Hint_DataDebug_ServerError", nullptr, Detail::SocketError},
    {Event::AddressPortMissing, "lang_Hint_DataDebug_IPPort", nullptr, Detail::None},
    {Event::PortInvalid, "lang_Hint_DataDebug_IPPort", "lang_Reason_DataDebug_BadPort",
     Detail::Reason},
    {Event::NotLocalAddress, nullptr, "lang_Reason_DataDebug_NotLocal", Detail::ReasonAlone},
    {Event::BindFailed, nullptr, "lang_Reason_DataDebug_UdpBind", Detail::ReasonAlone},
    {Event::ListenFailed, nullptr, "lang_Reason_DataDebug_TcpListen", Detail::ReasonAlone},
    {Event::DestinationInvalid, "lang_Hint_DataDebug_IPPort", "lang_Reason_DataDebug_BadDest",
     Detail::Reason},
    {Event::SendFailed, nullptr, "lang_Reason_DataDebug_UdpSend", Detail::ReasonAlone},
    {Event::ChosenClientGone, "lang_Hint_DataDebug_ClientGone", nullptr, Detail::Address},
};

// Returns a pointer into the static table, valid for the whole run; nullptr for an event without a
// row.
const TestConnRow *FindRow(Event event) {
    for (const TestConnRow &row : TestConnRows)
        if (row.event == event)
            return &row;
    return nullptr;
}

QString TestConnReasonText(const TestConnRow &row, const TestConnReason &r) {
    const QString text = LangText(row.reasonKey);
    // Built for every event, also for those whose reason does not use it.
    const QString error = SocketErrorText(r.socketError, r.systemError);
    switch (row.event) {
    case Event::PortInvalid:
        // The port goes in as the text it was given, the minimum port as digits.
        return Fill(text, {r.port, N(r.minPort)});
    case Event::NotLocalAddress:
        return Fill(text, {r.address});
    case Event::BindFailed:
        return Fill(text, {r.address, r.port, WithLowPortRight(error, r.lowPortRight)});
    case Event::ListenFailed:
        return Fill(text, {r.port, WithLowPortRight(error, r.lowPortRight)});
    case Event::DestinationInvalid:
        return Fill(text, {r.address, r.port});
    case Event::SendFailed:
        return Fill(text, {r.address, r.port, error});
    // Events not listed here get their reason text unfilled.
    default:
        return text;
    }
}

} // namespace

// The capability hint takes, as its %1, the text LowPortCapabilityCommand returns; NotNeeded gives
// an empty string.
QString LowPortRightText(LowPortRight right) {
    switch (right) {
    case LowPortRight::Root:
        return LangText("lang_Reason_LowPortRoot");
    case LowPortRight::RootOrCapability:
        return Fill(LangText("lang_Reason_LowPortCapability"), {LowPortCapabilityCommand()});
    case LowPortRight::NotNeeded:
        break;
    }
    return QString();
}

QString UpgradeStatusKey(UpgradeStatus status) {
    for (const UpgradeStatusRow &row : UpgradeStatusRows)
        if (row.status == status)
            return QLatin1String(row.key);
    return QString();
}

QString UpgradeStatusText(UpgradeStatus status, const UpgradeReason &reason) {
    QString text = LangText(UpgradeStatusKey(status));
    // Example: Progress with a percent of 42 appends "42%" directly after the status text.
    if (status == UpgradeStatus::Progress)
        text += QString::number(reason.percent) + QLatin1Char('%');
    const QString why = UpgradeReasonText(reason);
    // The bracketed reason is added only when there is one, so a status without a failure stays
    // bare.
    if (!why.isEmpty())
        text += Bracketed(why);
    return text;
}

QString TestConnStatusKey(TTestConnection::Event event) {
    const TestConnRow *row = FindRow(event);
    // Empty for an event without a row and for rows whose reason stands alone.
    return row && row->key ? QLatin1String(row->key) : QString();
}

QString TestConnStatusText(TTestConnection::Event event, const TestConnReason &reason) {
    const TestConnRow *row = FindRow(event);
    if (!row)
        return QString();
    const QString text = row->key ? LangText(row->key) : QString();
    switch (row->detail) {
    case Detail::None:
        return text;
    case Detail::Address:
        // The address is appended straight after the status text; any separator has to come from
        // the language text.
        return text + reason.address;
    case Detail::SocketError:
        return text + SocketErrorText(reason.socketError, reason.systemError);
    case Detail::Reason:
        return text + Bracketed(TestConnReasonText(*row, reason));
    case Detail::ReasonAlone:
        // No status text is used here: the filled reason alone is the whole text.
        return TestConnReasonText(*row, reason);
    }
    return text;
}

QString CycleIntervalText(const QString &interval) {
    // An empty interval gets its own reason; any other interval text is put into the bad-interval
    // reason as %1.
    return LangText("lang_DataDebug_lblCycleInternal") +
           Bracketed(interval.isEmpty()
                         ? LangText("lang_Reason_DataDebug_IntervalEmpty")
                         : Fill(LangText("lang_Reason_DataDebug_IntervalBad"), {interval}));
}

QString CmdFileReasonText(const CmdFileReason &reason) {
    using Kind = CmdFileReason::Kind;
    switch (reason.kind) {
    case Kind::Missing:
        // Missing takes no path into its text.
        return LangText("lang_Hint_DataDebug_FileNotExist");
    case Kind::IsFolder:
        return Fill(LangText("lang_Reason_CmdFile_IsFolder"), {reason.path});
    case Kind::TooLarge:
        return Fill(LangText("lang_Reason_CmdFile_TooLarge"), {reason.path, N(reason.limit)});
    case Kind::Unreadable:
        return Fill(LangText("lang_Reason_FileUnreadable"), {reason.path, reason.systemError});
    case Kind::Unwritable:
        return Fill(LangText("lang_Reason_CmdFile_Unwritable"), {reason.path, reason.systemError});
    case Kind::NoFileName:
    // These kinds give an empty string.
    case Kind::None:
        break;
    }
    return QString();
}

QString ConnectCaptionText(ConnectCaption caption) {
    switch (caption) {
    case ConnectCaption::Start:
        return LangText("lang_DataDebug_btnStart");
    case ConnectCaption::Stop:
        return LangText("lang_DataDebug_btnStop");
    case ConnectCaption::Connect:
        return LangText("lang_DataDebug_btnConnet");
    case ConnectCaption::Disconnect:
        return LangText("lang_DataDebug_disconnect");
    }
    // Reached only for a caption value outside the four listed.
    return QString();
}
