// The search launch (Command1) and the search's progress in the traffic log and the port panel.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include "console/PendingCodes.h"
#include "console/frmMain.h"
#include "module/Requests.h"
#include "module/Settings.h"
#include "platform/PortPaths.h"
#include "search/cAutoComm.h"

namespace zarvel {

namespace {

QString portAndRate(std::int32_t port, std::int32_t rate) {
    return QStringLiteral("COM-%1, 波特率 = %2").arg(port).arg(rate);
}

}  // namespace

void frmMain::connectSearchDisplay() {
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
}

bool frmMain::searchRunning() const { return oAC && oAC->searchState() != cAutoComm::kInitialised; }

void frmMain::Command1_Click() {
    CH1->setText(QStringLiteral(" "));
    bt->setCurrentIndex(0);
    just1->setText(QStringLiteral(" "));
    fhGPRSaddr->setText(QStringLiteral(" "));
    const Bytes probe = module::searchProbe();
    Command1->setEnabled(false);
    PendingCode = pending::kSearch;

    oACSubscriptions.clear();
    oAC = std::make_unique<cAutoComm>(env_.pumpEvents);
    oACSubscriptions.push_back(oAC->StartDetect.connect(
        [this](std::int32_t port, std::int32_t rate) { oAC_StartDetect(port, rate); }));
    oACSubscriptions.push_back(
        oAC->EndDetect.connect([this](std::int32_t port, std::int32_t rate, bool isOK) {
            oAC_EndDetect(port, rate, isOK);
        }));
    oACSubscriptions.push_back(oAC->RecvData.connect(
        [this](Bytes& outData, bool& isContinue) { oAC_RecvData(outData, isContinue); }));
    oACSubscriptions.push_back(oAC->AllOK.connect([this] { oAC_AllOK(); }));

    // Timer1 now has two listeners: the window's own, registered at load, and the search's,
    // registered here. Listeners run in registration order, so on every tick the window's
    // handler stops Timer1 first and the search then restarts it for its next step.
    oAC->InitComm(*oComm, *Timer1, probe);
    oAC->StartAutoDetect();
}

void frmMain::oAC_StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate) {
    AppendMonitor(QStringLiteral("开始检测: ") + portAndRate(CurCommPort, CurBaudrate));
}

void frmMain::oAC_EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK) {
    AppendMonitor(QStringLiteral("完成检测: ") + portAndRate(CurCommPort, CurBaudrate) +
                  QStringLiteral(", ") +
                  (isOK ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时")));
}

void frmMain::oAC_RecvData(Bytes& outData, bool& isContinue) {
    AppendMonitor(QStringLiteral("收到: \r\n    ") +
                  QString::fromStdString(oAC->GetHEXString(outData)));
    isContinue = false;

    // The port list was made when the window opened; a port missing from it leaves the choice.
    const int portEntry = ComboPort->findText(QString::fromStdString(portName(oAC->ComPort())));
    if (portEntry >= 0) ComboPort->setCurrentIndex(portEntry);
    for (int i = 0; i < Combt->count(); ++i) {
        const auto rate = module::wholeNumber(Combt->itemText(i).toStdString());
        if (rate && std::int64_t{*rate} == oAC->Baudrate()) {
            Combt->setCurrentIndex(i);
            break;
        }
    }
}

// Raised from inside the search object's own tick: it touches nothing of itself afterwards, so
// it may be released here.
void frmMain::oAC_AllOK() {
    AppendMonitor(QStringLiteral("检测完成!"));
    oACSubscriptions.clear();
    oAC.reset();
    Command1->setEnabled(true);
}

}  // namespace zarvel
