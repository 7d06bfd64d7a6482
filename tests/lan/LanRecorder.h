/*
 * Connects a TUdpSvr's signals to handlers that append each signal's arguments to lists in arrival
 * order, so a test can wait for a list to fill and then check what came. Lists filled by the same
 * signal grow together and share indexes: sent with sentPorts, status with statusText, params with
 * paramModels and baseFlagsAtParamRead, urls with headers, modbus with modbusLengths. Each
 * datagram received is also handed to images, which the later signals of the same datagram can
 * then read. The handlers capture this and use udp as their context, so a recorder must not be
 * destroyed while udp can still emit.
 */
#pragma once
// Records every signal of a TUdpSvr, in order, for the endpoint and flow tests.

#include <Unit_Udp.h>

#include <QByteArray>
#include <QList>
#include <QString>

struct FoundDevice {
    QString ip;
    QByteArray name;
    QString mac;
    QString version;
    int model = 0;
    int bindIndex = 0;
};

struct LanRecorder {
    QList<QByteArray> sent;     // OnDataSent data
    QList<int> sentPorts;       // OnDataSent destination port
    QList<QByteArray> received; // OnDataRecv data
    QList<FoundDevice> found;
    QList<int> status;
    QList<QString> statusText;
    QList<TBaseParam> params;
    QList<int> paramModels;
    QList<TCloudParam> clouds;
    QList<QByteArray> heartRegs;
    QList<QByteArray> urls;
    QList<QByteArray> headers;
    QList<TModbusParam> modbus;
    QList<int> modbusLengths;
    // The images as a page keeps them: every image that arrived, by kind (from OnDataRecv, which
    // comes before the image's own signal).
    TLastImages images;
    // LastBaseFlags of those images as the OnParamRead handler saw it.
    QList<quint8> baseFlagsAtParamRead;

    explicit LanRecorder(TUdpSvr &udp) {
        QObject::connect(
            &udp, &TUdpSvr::OnDataSent, &udp,
            [this](const QByteArray &d, const QString &, const QString &, int port, int) {
                sent << d;
                sentPorts << port;
            });
        QObject::connect(&udp, &TUdpSvr::OnDataRecv, &udp,
                         [this](const QByteArray &d, const QString &, const QString &, int, int) {
                             received << d;
                             // Kept here because OnDataRecv comes before the image's own signal,
                             // so images already holds the new image when OnParamRead fires.
                             images.Keep(d);
                         });
        QObject::connect(&udp, &TUdpSvr::OnDevFound, &udp,
                         [this](const QString &ip, const QByteArray &name, const QString &mac,
                                const QString &version, int model, int bindIndex) {
                             found << FoundDevice{ip, name, mac, version, model, bindIndex};
                         });
        QObject::connect(&udp, &TUdpSvr::OnStatus, &udp, [this](int code, const QString &text) {
            status << code;
            statusText << text;
        });
        QObject::connect(&udp, &TUdpSvr::OnParamRead, &udp,
                         [this](const TBaseParam &b, const TarrComParam &, bool, int model) {
                             params << b;
                             paramModels << model;
                             // Taken at the moment of OnParamRead, after images.Keep has taken the
                             // parameter datagram.
                             baseFlagsAtParamRead << images.LastBaseFlags;
                         });
        QObject::connect(&udp, &TUdpSvr::OnCloudRead, &udp,
                         [this](const TarrCloudParam &c, bool, int) { clouds << c.value(0); });
        QObject::connect(&udp, &TUdpSvr::OnHeartRegRead, &udp,
                         [this](const QByteArray &image, bool, int) { heartRegs << image; });
        QObject::connect(&udp, &TUdpSvr::OnHttpdRead, &udp,
                         [this](const QByteArray &url, const QByteArray &header) {
                             urls << url;
                             headers << header;
                         });
        QObject::connect(&udp, &TUdpSvr::OnModbusInfo, &udp,
                         [this](const TModbusParam &m, int length) {
                             modbus << m;
                             modbusLengths << length;
                         });
    }

    // How many OnStatus signals carried code, such as stAck for every acknowledged block.
    int count(int code) const { return int(status.count(code)); }
};
