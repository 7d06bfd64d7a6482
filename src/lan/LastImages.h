#pragma once
// The last images of one device: every LAN write starts from them.
//
// A read operation (TLanSequencer) keeps each parameter, cloud, heartbeat/registration and HTTPD
// image its device sends in the buffer of its kind (Keep); the window keeps those of the device
// whose page it shows, n6ctl those of the device it read. The write sequences (WriteSequence.h)
// encode the page's fields on top of them, so every byte the tool does not interpret goes back
// to the device as the device sent it. All zeros at start. After a serial read the window sets
// LastBaseFlags and LastPortFlags from the serial parameter frame.
//
//  LastParamImage     256 bytes; base image 0..66, port image 67..129; LastParamLength 130
//  LastCloudImage      50 bytes
//  LastHeartRegImage   85 bytes
//  LastHttpdImage     302 bytes; URL block 0..100, header block 101..301
//  LastBaseFlags      byte 3 of the last parameter image
//  LastPortFlags      byte 117 of the last parameter image (byte 50 of its port image)

#include <Unit_Public.h>

#include <QByteArray>

struct TLastImages {
    QByteArray LastParamImage = QByteArray(256, '\0');
    qint32 LastParamLength = 0;
    QByteArray LastCloudImage = QByteArray(50, '\0');
    QByteArray LastHeartRegImage = QByteArray(85, '\0');
    QByteArray LastHttpdImage = QByteArray(302, '\0');
    quint8 LastBaseFlags = 0;
    quint8 LastPortFlags = 0;

    QByteArray BaseImage() const { return LastParamImage.left(67); }
    QByteArray PortImage() const { return LastParamImage.mid(67, 63); }

    // Copies an image into the buffer of its kind (50, 85, 130, 302 bytes; a parameter image
    // also sets the two flags); any other length changes nothing.
    void Keep(const QByteArray &image) {
        switch (image.size()) {
        case CloudImageSize:
            LastCloudImage = image;
            break;
        case HeartRegImageSize:
            LastHeartRegImage = image;
            break;
        case ParamImageSize:
            LastParamImage.replace(0, ParamImageSize, image);
            LastParamLength = ParamImageSize;
            LastBaseFlags = quint8(image.at(3));
            LastPortFlags = quint8(image.at(BaseImageSize + 50));
            break;
        case HttpdImageSize:
            LastHttpdImage = image;
            break;
        default:
            break;
        }
    }
};
