#pragma once
// TSerialTabController: the serial tab of the main window. It owns the serial session
// (TComSession, src/serial) and binds it to the window's widgets: the port and rate lists, the
// read button and the write buttons of the Z1 and Z2 pages. Which operation a button starts is
// decided here; what the operation reports becomes hex stream records, operation log lines and
// the Z1/Z2 pages of the window.
//
// Created by the window before its start (the remembered port and rate are shown first), the
// session with CreateSession at the end of the start. ReleaseSession lets the session go when the
// window closes, also from inside one of the session's own signals.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <Unit_Public.h>

#include <memory>

class QColor;
class TComSession;
class TFrm_Main;

class TSerialTabController : public QObject {
    Q_OBJECT
public:
    // Bound to `window`'s serial tab and its Z1 and Z2 pages; the window is its parent.
    explicit TSerialTabController(TFrm_Main &window);
    ~TSerialTabController() override;

    // Creates the session and connects it, the port list and the search tabs.
    void CreateSession();
    // The session; nullptr before CreateSession and after ReleaseSession.
    TComSession *Session() const { return m_com.get(); }
    // Disconnects the session and the port list from the tab, closes the port and deletes the
    // session once the code that called in (perhaps the session itself) has returned.
    void ReleaseSession();

    // Fills cbb_SelectCom with GetComPortList, in its order.
    void RefreshComList();
    void cbb_SelectComDropDown();
    // Selects the first port when none is selected (nothing with an empty list).
    void cbb_SelectComCloseUp();
    // Cfg.ini's port and rate at start, and what is written back at close: the port last chosen
    // or used (also when it is absent now), the rate of the serial tab.
    void ShowSavedComPort(const QString &name);
    QString ComPortToSave() const;
    void ShowSavedComRate(int rate);
    int ComRateToSave() const;
    // Checks a 32-byte answer and shows it on the Z1 page, or writes the red header/sum line.
    void ShowZ1Reply(const QByteArray &frame);
    // Shows a 28-byte Z1 block on the Z1 page (which the window then shows) and the read line.
    void ShowZ1Block(const QByteArray &block);

    // The operations behind btn_ComRead, btn_ComSet (Z1 page) and btn_Z2ComSet.
    void ComRead();
    void ComWriteZ1();
    void ComWriteZ2();

private:
    void SetComButtonsEnabled(bool enabled);
    void ComUsePort();
    int ComModel() const;
    bool ComPageIsCurrent(int pageModel);
    void ComReadUnanswered(const QString &port, bool bytesCame);
    void ShowComOpenFailed(const QString &reason);
    void AddComHexRecord(const char *arrow, const QColor &color, const QByteArray &data);

    // The session may be on the call stack when it is let go.
    struct DeleteLater {
        void operator()(QObject *o) const;
    };

    TFrm_Main &m_window;
    std::unique_ptr<TComSession, DeleteLater> m_com;
    // The serial port to remember; the port and model whose serial answer fills the page (empty
    // port: none, serial writes refused); the model the last serial read asked for.
    QString m_savedCom;
    struct ComPage {
        QString port;
        int model = ModelNone;
    } m_comPage;
    int m_comReadModel = ModelZ2;
};
