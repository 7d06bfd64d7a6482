// Writes the seed corpora of the fuzz targets into the folder given (fuzz/corpus): the golden
// values the unit tests use, built with the same codec functions. Run by hand when a format
// changes (build-fuzz/fuzz/fuzz_make_seeds fuzz/corpus); the seeds are small and checked in.

#include "FuzzSupport.h"

#include <CmdListFile.h>
#include <LanPackets.h>
#include <LangFileFormat.h>
#include <SerialFrames.h>
#include <UpgradePackets.h>

#include <QDir>

namespace {

QString root;

void Seed(const char *target, const char *name, const QByteArray &bytes) {
    const QString dir = root + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(dir);
    if (!fuzz::WriteFile(dir + QLatin1Char('/') + QLatin1String(name), bytes))
        std::abort();
}

QByteArray BaseImage() {
    QByteArray image(BaseImageSize, '\0');
    TBaseParam b;
    b.AddrType = 1;
    b.LocationURLPort = 1900;
    b.HTTPServerPort = 80;
    b.StaticIP = "192.168.0.7";
    b.GatewayIP = "192.168.0.1";
    b.SubnetMask = "255.255.255.0";
    b.ModName = "N6-Z2";
    b.UserName = "vexol";
    b.Password = "vexol";
    b.ExtFlags = 0x30;
    b.UserMAC = "FF FF FF FF FF FF";
    b.DNS = "8.8.8.8";
    b.ShortTime = 3;
    EncodeBaseZ2(image, b, 0x01);
    return image;
}

QByteArray PortImage() {
    QByteArray image(PortImageSize, '\0');
    TPortParam p;
    p.BaudRate = 115200;
    p.DataBits = 8;
    p.Parity = 1;
    p.StopBits = 1;
    p.FlowControl = 1;
    p.LocalPort = 20108;
    p.RemotePort = 8234;
    p.RemoteIP = "192.168.0.201";
    p.WorkMode = 1;
    p.TCPSvrCount = 4;
    p.ResetTime = 3600;
    p.ModbusTCP = 1;
    EncodePortZ2(image, p, 0x00);
    return image;
}

QByteArray CloudImage() {
    QByteArray image(CloudImageSize, '\0');
    EncodeCloud(image, {"DEVICE-0001", "12345678"});
    return image;
}

QByteArray HeartRegImage(bool hex) {
    QByteArray image(HeartRegImageSize, '\0');
    HeartRegValues v;
    v.NetHeart = v.ConnectWith = true;
    v.HeartHex = hex;
    v.HeartTime = 30;
    v.HeartData = hex ? "FE01A5" : "ping";
    v.RegData = "reg-0001";
    EncodeHeartReg(image, v);
    return image;
}

QByteArray HttpdImage() {
    QByteArray image(HttpdImageSize, '\0');
    EncodeHttpdUrl(image, "/device/data?id=1");
    EncodeHttpdHeader(image, "Content-Type: text/plain\r\nX-Id: 7");
    return image;
}

// The datagram target reads its last byte as the peer's port: 0 port 1500, 1 port 1901.
QByteArray From(const QByteArray &datagram, char port = 0) {
    return datagram + port;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2)
        return 2;
    root = QString::fromLocal8Bit(argv[1]);

    const QByteArray z1Image = EncodeZ1Image(Z1FactoryValues());
    Seed("datagram", "search-reply-z2",
         From(MakeSearchReply("192.168.0.7", "00 11 22 33 44 55", 4017, "N6-Z2")));
    Seed("datagram", "search-reply-z3",
         From(MakeSearchReply("192.168.0.8", "00 11 22 33 44 56", 2002, "N6-Z3"), 1));
    Seed("datagram", "z1-record", From(MakeZ1SearchRecord("00 0E C6 01 02 03", 0x15, z1Image)));
    Seed("datagram", "param-image", From(BaseImage() + PortImage()));
    Seed("datagram", "cloud-image", From(CloudImage()));
    Seed("datagram", "heartreg-image", From(HeartRegImage(true)));
    Seed("datagram", "httpd-image", From(HttpdImage()));
    Seed("datagram", "ack", From(MakeCodeReply(CodeAck)));
    Seed("datagram", "password-error", From(MakeCodeReply(CodePswdErr), 1));
    Seed("datagram", "check-error", From(MakeCheckErrReply(0x3A)));
    Seed("datagram", "modbus-4", From(QByteArray::fromHex("0100001E")));
    Seed("datagram", "modbus-1", From(QByteArray::fromHex("01")));

    Seed("serial", "z2-reply", MakeZ2ReplyFrame(BaseImage(), PortImage()));
    Seed("serial", "z2-ext-reply", MakeZ2ExtReplyFrame(CloudImage(), HeartRegImage(false)));
    Seed("serial", "z1-reply", MakeZ1ReplyFrame(z1Image));
    Seed("serial", "ack", QByteArray(1, char(scAck)));

    // Upgrade steps are read from the end of the input: the last byte picks the file, then
    // each step byte (and its parameter byte) comes before it. 4 boot request, 5 read request,
    // 6 acknowledgement (its block number before it), 7 the timer.
    Seed("upgrade", "two-blocks-acked", QByteArray::fromHex("02060106050401"));
    Seed("upgrade", "three-blocks-timeouts", QByteArray::fromHex("03060707020607010605040402"));
    Seed("upgrade", "mismatch-then-boot", QByteArray::fromHex("0605043400"));

    QList<TLangRow> rows = {
        {"lang_Hint_UpSuccess", QString::fromUtf8("升级成功"), "Upgrade succeeded"},
        {"lang_Hint_Two", QString::fromUtf8("第一行\r\n第二行"), "line one\r\nline two"},
        {"lang_Caption", "N6", "N6 Config"}};
    Seed("langfile", "gbk", EncodeLangFile(rows));
    Seed("langfile", "utf8-bom",
         "\xEF\xBB\xBF;comment\r\nlang_Hint_UpSuccess|" + QString::fromUtf8("升级成功").toUtf8() +
             "|Upgrade succeeded\r\nk|a///b|c");

    // A very long last line without its end.
    Seed("langfile", "long-line-no-end",
         "k|" + QByteArray(3000, 'a') + "|" + QByteArray(3000, 'b'));

    Seed("inifile", "long-value-no-end", "[Setting]\r\nCmdFilePath=" + QByteArray(4000, 'x'));
    Seed("inifile", "settings",
         "[System]\r\nFilePath=C:\\Tools\\x;y\r\n; a comment\r\n[Setting]\r\nLang=1\r\n"
         "CmdFilePath=\"C:\\My Files\\\"\r\nPort = 0x10 \r\n");
    Seed("inifile", "utf8-bom", "\xEF\xBB\xBF[ sYSTEM ]\nfilepath='x y'\n[Setting]\nLang=-1");

    QList<TCmdRow> cmds;
    cmds << TCmdRow{true, "Read", "AT+VER", false, "100"}
         << TCmdRow{false, "Hex", "FE 01 A5", true, ""}
         << TCmdRow{true, "a|b", "say \"hi\"", false, "20"};
    Seed("cmdlist", "rows", FormatCmdFile(cmds));
    Seed("cmdlist", "long-line-no-end", "true|long|" + QByteArray(4000, 'c') + "|false|5");
    cmds << TCmdRow{false, QString::fromUtf8("温度\u00e9"), "x", false, "1"};
    Seed("cmdlist", "utf8-bom", FormatCmdFile(cmds));

    // The n6ctl target reads its last byte as the mode: bit 0 JSON, bits 1..2 the model.
    Seed("ctlfields", "assignments-z2",
         QByteArray("base.StaticIP=192.168.0.9\nport.BaudRate=9600\nModName=dev\n") + char(0));
    Seed("ctlfields", "assignments-z1",
         QByteArray("z1.ModuleIP=192.168.0.8\nz1.Parity=2\n") + char(4));
    Seed("ctlfields", "json-z3",
         QByteArray(R"({"base":{"StaticIP":"10.0.0.2","AddrType":1},"port":{"WorkMode":3},)"
                    R"("LocalPort":20108,"device":{"IP":"x"}})") +
             char(3));

    // The receive view target reads its first byte as the number of chunks (1 + byte % 8).
    Seed("rxview", "echo-text", QByteArray(1, '\0') + "AT+VER\r\nOK\r\n");
    Seed("rxview", "gbk-and-controls",
         QByteArray(1, '\x02') + QByteArray("\xCE\xC2\xB6\xC8\x00\x7F\x1B[0m\xFF\x80\xA1", 13));
    Seed("rxview", "past-the-shown-length", QByteArray(1, '\x01') + QByteArray(5000, 'x'));
    return 0;
}
