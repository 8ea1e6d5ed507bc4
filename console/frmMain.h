#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/FrameCodec.h"
#include "console/ConsoleEnvironment.h"
#include "module/Replies.h"
#include "platform/Event.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSettings;

namespace zarvel {

class BackgroundTask;
class cAutoComm;
class cComm;
class Timer;

// The console's working window: the port panel, the traffic log, the panels that read and write
// the module's settings, reply decoding and the search display. Its members are defined in one
// file per concern:
//   frmMain_Layout.cpp      controls, captions, places and fonts
//   frmMain_PortPanel.cpp   load/unload, port panel, settings, traffic log
//   frmMain_Requests.cpp    read, set and command buttons; SendHexCommand
//   frmMain_Replies.cpp     settle timer, ParseResponse and the decoders
//   frmMain_SearchDisplay.cpp  search launch and progress display
class frmMain : public QWidget {
    Q_OBJECT

public:
    // Builds the controls and runs the load sequence.
    explicit frmMain(ConsoleEnvironment environment, QWidget* parent = nullptr);
    ~frmMain() override;

    // ---- State shared by the concerns -------------------------------------------------------
    std::unique_ptr<cAutoComm> oAC;
    std::unique_ptr<cComm> oComm;
    bool AllowMonitor = false;
    std::int32_t PendingCode = 0;
    // What the latest request expects back; a reply is decoded only when it answers it.
    std::optional<module::Expectation> ExpectedReply;
    Bytes LastFrame;
    float Nums = 0.0f;
    std::unique_ptr<Timer> timerPCComm;
    std::unique_ptr<Timer> Timer1;
    // Lent to oComm: a port on a serial device server connects on it (none: at once).
    std::unique_ptr<BackgroundTask> portTask;

    // ---- Port panel and log (frmMain_PortPanel.cpp) -------------------------------------------
    void Form_Load();
    void Form_Unload();
    void SetButtonState();
    void AppendMonitor(const QString& text);
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    void Command23_Click();
    // The port's device has gone: logged once, and the panel shows the port closed.
    void oComm_OnPortLost();
    // The Change, Click and Validate events of bt: "43000" becomes "9600".
    void bt_Change();

    // ---- Register requests (frmMain_Requests.cpp) --------------------------------------------
    void SendHexCommand(const std::string& text);
    void connectRequestButtons();

    // ---- Reply handling (frmMain_Replies.cpp) ------------------------------------------------
    void oComm_OnComm();
    void Timer1_Timer();
    void ParseResponse();
    bool repliesBelongToSearch() const;

    // ---- Search display (frmMain_SearchDisplay.cpp) ------------------------------------------
    void Command1_Click();
    void oAC_StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate);
    void oAC_EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK);
    void oAC_RecvData(Bytes& outData, bool& isContinue);
    void oAC_AllOK();
    void connectSearchDisplay();
    // True from a search's launch until its end; the search then owns the port and Timer1.
    bool searchRunning() const;
    // The window's registrations on the current search object's events; they go with it.
    std::vector<Subscription> oACSubscriptions;

    // ---- Controls, named as the window names them (frmMain_Layout.cpp) -----------------------
    QLabel* Label5 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QComboBox* ComboPort = nullptr;
    QComboBox* Combt = nullptr;
    QComboBox* StopBit = nullptr;
    QComboBox* Parity = nullptr;
    QPushButton* cmdClosePort = nullptr;
    QPushButton* cmdOpenPort = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command25 = nullptr;
    QPushButton* Command38 = nullptr;

    QGroupBox* Frame5 = nullptr;
    QPushButton* Command21 = nullptr;
    QLineEdit* fhGPRSaddr = nullptr;
    QPushButton* Command20 = nullptr;

    QGroupBox* Frame7 = nullptr;
    QPushButton* Command6 = nullptr;
    QComboBox* bt = nullptr;
    QPushButton* Command7 = nullptr;

    QGroupBox* Frame4 = nullptr;
    QPushButton* Command27 = nullptr;
    QComboBox* CAN_BRR = nullptr;
    QPushButton* Command26 = nullptr;

    QGroupBox* Frame24 = nullptr;
    QPushButton* Command64 = nullptr;
    QComboBox* usart_stop = nullptr;
    QPushButton* Command65 = nullptr;

    QGroupBox* Frame8 = nullptr;
    QPushButton* Command33 = nullptr;
    QComboBox* CAN_DATA_TYPE = nullptr;
    QPushButton* Command34 = nullptr;

    QGroupBox* Frame23 = nullptr;
    QPushButton* Command60 = nullptr;
    QComboBox* usart_PS = nullptr;
    QPushButton* Command55 = nullptr;

    QGroupBox* Frame9 = nullptr;
    QPushButton* Command36 = nullptr;
    QComboBox* CAN_DATA_Format = nullptr;
    QPushButton* Command35 = nullptr;

    QGroupBox* Frame11 = nullptr;
    QLineEdit* random_ID = nullptr;
    QPushButton* Command29 = nullptr;

    QGroupBox* CAN_rece_Timer_SET = nullptr;
    QPushButton* Command32 = nullptr;
    QLineEdit* CAN_rece_Timer = nullptr;
    QPushButton* Command31 = nullptr;

    QGroupBox* Frame6 = nullptr;
    QPushButton* Command28 = nullptr;
    QComboBox* Comm_protocol = nullptr;
    QPushButton* Command30 = nullptr;

    QPushButton* Command23 = nullptr;
    QPlainTextEdit* txtMonitor = nullptr;

    // Hidden panels.
    QGroupBox* Frame15 = nullptr;
    QLineEdit* Slaveaddr = nullptr;

    QGroupBox* Frame3 = nullptr;
    QLineEdit* CH1 = nullptr;
    QLineEdit* CH2 = nullptr;
    QLineEdit* CH3 = nullptr;
    QLineEdit* CH4 = nullptr;
    QPushButton* Command8 = nullptr;
    QPushButton* Command9 = nullptr;
    QPushButton* Command10 = nullptr;
    QPushButton* Command11 = nullptr;
    QPushButton* Command12 = nullptr;

    QGroupBox* Frame2 = nullptr;
    QLineEdit* just1 = nullptr;
    QLineEdit* just2 = nullptr;
    QLineEdit* just3 = nullptr;
    QLineEdit* just4 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command13 = nullptr;
    QPushButton* Command15 = nullptr;
    QPushButton* Command17 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command14 = nullptr;
    QPushButton* Command16 = nullptr;
    QPushButton* Command18 = nullptr;
    QPushButton* Command19 = nullptr;
    QPushButton* Command22 = nullptr;
    QPushButton* Command24 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();  // frmMain_Layout.cpp
    void buildHiddenPanels();
    void connectPortPanel();
    void fillPortList();
    void showChosenPort();
    // What every open attempt ends with: at once for a local port, once connected (or not) for a
    // port on a serial device server.
    void finishOpenAttempt();
    void storeChosenPort();
    void showConnecting();

    ConsoleEnvironment env_;
    bool unloaded_ = false;
    bool centred_ = false;
    // Event registrations, released before the objects they point into.
    Subscription onCommSubscription_;
    Subscription portLostSubscription_;
    Subscription timer1Subscription_;
};

}  // namespace zarvel
