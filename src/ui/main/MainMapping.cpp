// TFrm_Main: "Map to a local serial device…" from the device menu and the Z2 page: the device
// whose page is shown becomes the mapping window's candidate, with its TCP server and option as
// the page shows them (a Z2's RFC2217 box or its port's synchronize box).
#include "Unit_Main.h"

#include "ui_PageZ1.h"
#include "ui_PageZ2.h"
#include "ui_PageZ3.h"

#include "Unit_Mapping.h"

#include <MapTarget.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <QTreeWidgetItem>

namespace {

// The Z2 and Z3 port fields the mapping takes, from either page's controls.
TPortParam PortFields(const QComboBox *baudRate, const QComboBox *workMode,
                      const QLineEdit *localPort, const QCheckBox *baudSync,
                      const QComboBox *dataBits, const QComboBox *parity) {
    TPortParam p;
    p.WorkMode = workMode->currentIndex();
    p.LocalPort = localPort->text().trimmed().toInt();
    p.BaudSync = baudSync->isChecked() ? 1 : 0;
    p.DataBits = dataBits->currentText().toInt();
    p.Parity = parity->currentIndex() + 1;
    p.BaudRate = baudRate->currentText().trimmed().toInt();
    return p;
}

} // namespace

void TFrm_Main::ShowMappingWindow() {
    const QTreeWidgetItem *row = SelectedRow();
    const bool pageShown =
        m_uiState == UIStateZ1 || m_uiState == UIStateZ2 || m_uiState == UIStateZ3;
    if (row && pageShown && !m_pageMac.isEmpty() && ReadRow(row).mac == m_pageMac) {
        const RowTarget t = ReadRow(row);
        MapTarget target;
        if (m_uiState == UIStateZ1) {
            Z1Values z1;
            z1.WorkMode = uiZ1->cbb_ModuleWork->currentIndex();
            z1.ModulePort = uiZ1->edt_ModulePort->text().trimmed().toInt();
            z1.Flags = uiZ1->chk_RFC2217->isChecked() ? 0x80 : 0;
            z1.DataBits = uiZ1->cbb_D->currentIndex();
            z1.Parity = uiZ1->cbb_P->currentIndex();
            z1.BaudRate = uiZ1->cbb_BaudRate->currentText().trimmed().toInt();
            target = MapTargetOf(ModelZ1, t.ip, TBaseParam(), TPortParam(), z1);
        } else if (m_uiState == UIStateZ2) {
            TBaseParam base;
            base.ExtFlags = uiZ2->rzchckbx_RFC2217->isChecked() ? 0x80 : 0;
            target = MapTargetOf(ModelZ2, t.ip, base,
                                 PortFields(uiZ2->cbb_BaudRate0, uiZ2->cbb_WorkMode0,
                                            uiZ2->edt_LocalPort0, uiZ2->chk_RFC22170, uiZ2->cbb_D0,
                                            uiZ2->cbb_P0),
                                 Z1Values());
        } else {
            target = MapTargetOf(ModelZ3, t.ip, TBaseParam(),
                                 PortFields(uiZ3->cbb_BaudRate0Z3, uiZ3->cbb_WorkMode0Z3,
                                            uiZ3->edt_LocalPort0Z3, uiZ3->chk_RFC22170Z3,
                                            uiZ3->cbb_D0Z3, uiZ3->cbb_P0Z3),
                                 Z1Values());
        }
        m_frmMapping->SetCandidate(true, DeviceText(t), QString::fromLatin1(t.mac.right(6)),
                                   target);
    } else {
        m_frmMapping->SetCandidate(false, QString(), QString(), MapTarget());
    }
    m_frmMapping->show();
    m_frmMapping->raise();
    m_frmMapping->activateWindow();
}
