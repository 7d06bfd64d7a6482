/*
 * Holds one rule per settable field and checks a GBK value against it. RuleOf picks the kind, the
 * range or byte limit, and the stored width, adjusting a few limits by model. FieldProblem checks
 * a value against what the page offers. FitsField checks against what the field stores, by
 * widening the rule before the same check. ProblemOf is the single checker both use. It is
 * declared before the public functions and defined after them, and it relies on ParseFieldNumber
 * for every Number rule.
 */
#include "FieldRules.h"

#include "Unit_ProFun.h"
#include "Unit_Public.h"

#include <QRegularExpression>

namespace {

// Each limit is the largest value its stored size holds: one bit, 8 bits, 16 bits, 24 bits, and
// the largest positive signed 32-bit value.
constexpr qint64 Bit1 = 1;
constexpr qint64 Byte = 255;
constexpr qint64 Word = 65535;
constexpr qint64 Int24 = 16777215;
constexpr qint64 Int31 = 0x7FFFFFFF;
constexpr int HeartRegData = 40; // bytes of each data field of the heartbeat/registration image

// Without an explicit width the width equals hi, so FitsField then checks against the same upper
// limit as the page.
FieldRule NumberRule(qint64 lo, qint64 hi, qint64 width = -1) {
    return {RuleKind::Number, lo, hi, width < 0 ? hi : width};
}
FieldRule AddressRule() {
    return {RuleKind::Address, 0, 0, 0};
}
// A text rule keeps its byte limit in hi; lo stays 0 and is never consulted for texts.
FieldRule TextRule(qint64 bytes, qint64 width = -1) {
    return {RuleKind::Text, 0, bytes, width < 0 ? bytes : width};
}

QString ProblemOf(FieldId field, const FieldRule &rule, const QByteArray &gbk);

} // namespace

FieldRule RuleOf(FieldId field, int model) {
    switch (field) {
    case FieldId::FlagBit1:
    case FieldId::AddrType:
    case FieldId::HeartTarget:
    case FieldId::RegSendMode:
    case FieldId::ModbusTCP:
    case FieldId::BaudSync:
    case FieldId::CloudEnable:
    case FieldId::HttpdMethod:
        return NumberRule(0, Bit1);
    case FieldId::LocationURLPort:
    case FieldId::HTTPServerPort:
    case FieldId::LocalPort:
    case FieldId::RemotePort:
    case FieldId::ResetTime:
    case FieldId::HeartTime:
    case FieldId::PollTime:
    case FieldId::Z1DePort:
    case FieldId::Z1ModulePort:
    case FieldId::Z1ID:
        return NumberRule(0, Word);
    case FieldId::StaticIP:
    case FieldId::GatewayIP:
    case FieldId::SubnetMask:
    case FieldId::DNS:
    case FieldId::Z1DeIP:
    case FieldId::Z1ModuleIP:
    case FieldId::Z1Gateway:
    case FieldId::Z1Mask:
        return AddressRule();
    case FieldId::ModName:
        // The image field is 16 bytes; the Z2 page has always offered 14.
        return TextRule(model == ModelZ2 ? 14 : 16, 16);
    case FieldId::UserName:
    case FieldId::Password:
        // The page limit and the stored width are both 6 bytes, so FitsField and FieldProblem
        // agree here.
        return {RuleKind::Credential, 0, 6, 6};
    case FieldId::ExtFlags:
        // On Z3 the page allows 0..3 but the width is Byte, so a value of 200 read back fails
        // FieldProblem yet passes FitsField.
        return NumberRule(0, model == ModelZ3 ? 3 : Byte, Byte);
    case FieldId::ShortTime:
    case FieldId::Z1Flags:
        return NumberRule(0, Byte);
    case FieldId::BaudRate:
    case FieldId::Z1BaudRate:
        return NumberRule(1, Int24);
    case FieldId::DataBits:
        return NumberRule(5, 8);
    case FieldId::Parity:
        return NumberRule(1, 5);
    case FieldId::StopBits:
        return NumberRule(1, 2);
    case FieldId::FlowControl:
        return NumberRule(1, 5);
    case FieldId::RemoteIP:
        return TextRule(30);
    case FieldId::WorkMode:
        return NumberRule(0, 4);
    case FieldId::UARTLength:
        return NumberRule(0, Int31);
    case FieldId::TCPSvrCount:
        // The page maximum is 8 on Z3 and 16 elsewhere, while the stored width is a full byte.
        return NumberRule(1, model == ModelZ3 ? 8 : 16, Byte);
    case FieldId::TCPStyle:
        return NumberRule(1, 3);
    case FieldId::DeviceID:
        return TextRule(20);
    case FieldId::CommPassword:
        return TextRule(8);
    case FieldId::HeartData:
    case FieldId::RegData:
        return TextRule(HeartRegData);
    case FieldId::HeartDataHex:
    case FieldId::RegDataHex:
        // hi counts decoded bytes; ProblemOf allows twice that many hex digits (80 for 40 bytes).
        return {RuleKind::HexData, 0, HeartRegData, HeartRegData};
    case FieldId::HttpdURL:
        return TextRule(100);
    case FieldId::HttpdHeader:
        return TextRule(200);
    case FieldId::Z1WorkMode:
        return NumberRule(0, 3);
    case FieldId::Z1Parity:
        return NumberRule(0, 4);
    case FieldId::Z1DataBits:
        return NumberRule(0, 3);
    case FieldId::Z1StopBits:
        return NumberRule(0, 1);
    }
    // Every FieldId enumerator returns above, so this is reached only for a value outside the
    // enum; the 0..0 range accepts just "0".
    return NumberRule(0, 0);
}

// Blanks around the text are trimmed before the pattern test, so " 42 " parses as 42 while "4 2",
// "" and "0x1F" are rejected. A number beyond 63 bits passes the pattern but makes toLongLong
// report failure, and false is returned.
bool ParseFieldNumber(const QByteArray &gbk, qint64 &value) {
    bool ok = false;
    const QByteArray t = gbk.trimmed();
    // Only signs and digits: toLongLong would also take "0x1F" with base 0 and blanks inside.
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(QString::fromLatin1(t)).hasMatch())
        return false;
    value = t.toLongLong(&ok, 10);
    return ok;
}

QString FieldProblem(FieldId field, int model, const QByteArray &gbk) {
    return ProblemOf(field, RuleOf(field, model), gbk);
}

bool FitsField(FieldId field, int model, const QByteArray &gbk) {
    FieldRule rule = RuleOf(field, model);
    // Clamps lo to at most 0, so a device value of 0 passes where the page needs at least 1
    // (BaudRate's 1..16777215 becomes 0..16777215). Swapping hi for the width lets texts use the
    // full field width; address rules ignore both.
    rule.lo = qMin<qint64>(rule.lo, 0);
    rule.hi = rule.width;
    return ProblemOf(field, rule, gbk).isEmpty();
}

namespace {

QString ProblemOf(FieldId field, const FieldRule &rule, const QByteArray &gbk) {
    switch (rule.kind) {
    case RuleKind::Number: {
        qint64 v = 0;
        // A parse failure and an out-of-range value give the same message, which names the range
        // actually checked.
        if (!ParseFieldNumber(gbk, v) || v < rule.lo || v > rule.hi)
            return QStringLiteral("must be a whole number from %1 to %2").arg(rule.lo).arg(rule.hi);
        // The range 1..5 admits 2 and 4, so those are refused here. Under FitsField the range
        // becomes 0..5, and 0 is then refused by this test too.
        if (field == FieldId::FlowControl && v != 1 && v != 3 && v != 5)
            return QStringLiteral("must be 1 (none), 3 (hardware) or 5 (RS485)");
        return {};
    }
    case RuleKind::Address:
        // Only the trimmed text is tested, so blanks around an address are accepted.
        if (!IsDottedIPv4(QString::fromLatin1(gbk.trimmed())))
            return QStringLiteral("must be a dotted IPv4 address such as 192.168.0.7");
        return {};
    case RuleKind::Text:
    case RuleKind::Credential:
        // The length is counted in GBK bytes, so 8 Chinese characters already fill a 16-byte name.
        if (gbk.size() > rule.hi)
            return QStringLiteral("is %1 bytes long, at most %2 allowed")
                .arg(gbk.size())
                .arg(rule.hi);
        if (gbk.contains('\0'))
            return QStringLiteral("must not contain zero bytes");
        if (rule.kind == RuleKind::Credential && gbk.contains(' '))
            return QStringLiteral("must not contain blanks (commands carry it without them)");
        return {};
    case RuleKind::HexData: {
        static const QRegularExpression re(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
        // The pattern needs an even number of hex digits and matches empty text. The size test
        // counts characters, two per byte: 40 bytes allow 80 digits.
        if (!re.match(QString::fromLatin1(gbk)).hasMatch() || gbk.size() > 2 * rule.hi)
            return QStringLiteral("must be pairs of hex digits, at most %1 bytes, while its hex "
                                  "flag is set")
                .arg(rule.hi);
        return {};
    }
    }
    return {};
}

} // namespace
