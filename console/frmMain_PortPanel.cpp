// Construction, load and unload, the port panel, the two stored choices and the traffic log.
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QTextCursor>
#include <optional>
#include <vector>

#include "console/frmMain.h"
#include "module/Rates.h"
#include "module/RegisterMap.h"
#include "module/Settings.h"
#include "platform/BackgroundTask.h"
#include "platform/PortPaths.h"
#include "platform/Timer.h"
#include "search/cAutoComm.h"
#include "serial/cComm.h"

namespace zarvel {

namespace {

// The stored choices: list indexes of ComboPort and Combt, as decimal text.
constexpr const char* kComPortKey = kStoredPortIndexKey;
constexpr const char* kBaudrateKey = kStoredRateIndexKey;

// bt's entry "43000" cannot be used on the PC side; the panel turns it into "9600".
constexpr int kUnsupportedBaudIndex = module::kUnusableSerialRateIndex;
constexpr int kReplacementBaudIndex = module::kBaudIndex9600;

// The stored index under `key`: 0 when nothing is stored, nothing when the stored text is not a
// whole number.
//
// Read with Qt's number reading after trimming, looser than the one whole-number grammar
// (platform/WholeNumber.h) on purpose: the settings file is plain text that a person may edit,
// and the window has always taken " 2" or "+2" there as 2. Whether the index fits the list is
// its callers' check.
std::optional<int> readStoredIndex(const QString& settingsPath, const char* key) {
    const QSettings settings(settingsPath, QSettings::IniFormat);
    bool ok = false;
    const int value =
        settings.value(QLatin1String(key), QStringLiteral("0")).toString().trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// The port number of a ComboPort entry "COM" + decimal number; nothing for any other text. The
// entries are the names portName wrote, so the letters are matched as written.
std::optional<int> portNumberOf(const QString& entry) {
    return portNumberOfName(entry.toStdString(), PortNameLetters::AsWritten);
}

}  // namespace

frmMain::frmMain(ConsoleEnvironment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
    timerPCComm = env_.makeTimer();
    Timer1 = env_.makeTimer();
    if (env_.makeBackgroundTask) portTask = env_.makeBackgroundTask();
    Timer1->setEnabled(false);
    Timer1->setInterval(cComm::kSettleIntervalMs);
    buildControls();
    connectPortPanel();
    connectRequestButtons();
    connectSearchDisplay();
    Form_Load();
}

// The port object and the search object hold the window's timers, so they go first.
frmMain::~frmMain() {
    if (!unloaded_) Form_Unload();
}

void frmMain::connectPortPanel() {
    connect(cmdOpenPort, &QPushButton::clicked, this, [this] { cmdOpenPort_Click(); });
    connect(cmdClosePort, &QPushButton::clicked, this, [this] { cmdClosePort_Click(); });
    connect(ComboPort, &QComboBox::currentIndexChanged, this, [this] { showChosenPort(); });
    connect(Command23, &QPushButton::clicked, this, [this] { Command23_Click(); });
    // Every change counts, a reply's selection as much as the user's.
    connect(bt, &QComboBox::currentIndexChanged, this, [this] { bt_Change(); });
    connect(bt, &QComboBox::activated, this, [this] { bt_Change(); });
    bt->installEventFilter(this);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bt && event->type() == QEvent::FocusOut) bt_Change();
    return QWidget::eventFilter(watched, event);
}

void frmMain::Form_Load() {
    AllowMonitor = true;
    oAC = std::make_unique<cAutoComm>(env_.pumpEvents);
    oComm = std::make_unique<cComm>(*env_.serial, *env_.ticks);
    onCommSubscription_ = oComm->OnComm.connect([this] { oComm_OnComm(); });
    portLostSubscription_ = oComm->OnPortLost.connect([this] { oComm_OnPortLost(); });
    // The window listens to Timer1 from here on, before any search registers its own listener at
    // launch. Listeners run in registration order, so on every tick the window's handler (which
    // stops Timer1) runs before the search's (which restarts it for its next step); the search
    // relies on that order.
    timer1Subscription_ = Timer1->addListener([this] { Timer1_Timer(); });
    StopBit->setCurrentIndex(0);
    Parity->setCurrentIndex(0);
    oComm->InitObject(*timerPCComm);
    if (portTask) oComm->lendBackgroundTask(*portTask);
    SetButtonState();
    fillPortList();

    // A stored index that is not a whole number or not one of the twelve rates counts as unset.
    const int baudIndex = readStoredIndex(env_.settingsPath, kBaudrateKey).value_or(0);
    Combt->setCurrentIndex(baudIndex >= 0 && baudIndex < Combt->count() ? baudIndex : 0);
}

void frmMain::fillPortList() {
    std::vector<std::int32_t> ports;
    const std::int32_t found = oComm->GetComPortList(ports);
    if (found <= 0) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("警告"),
                        QStringLiteral("未发现串口!"), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    ComboPort->clear();
    for (std::int32_t i = 0; i < found; ++i) {
        const std::int32_t port = ports[static_cast<std::size_t>(i)];
        ComboPort->addItem(QString::fromStdString(portName(port)));
        // Hovering an entry tells which adapter it is, so COM33 is told from COM34.
        if (env_.describePort) ComboPort->setItemData(i, env_.describePort(port), Qt::ToolTipRole);
    }
    // The stored entry, when the list still has it; a stored text that is no whole number
    // selects nothing, like an entry past the end of the list.
    const int stored = readStoredIndex(env_.settingsPath, kComPortKey).value_or(-1);
    ComboPort->setCurrentIndex(stored >= 0 && stored < ComboPort->count() ? stored : -1);
    // The first entry was chosen before its tool tip was set.
    showChosenPort();
}

// The drop-down's own tool tip tells what the chosen entry opens (a device, or a serial device
// server's address), so that it shows without unfolding the list; nothing when none is chosen.
void frmMain::showChosenPort() {
    ComboPort->setToolTip(ComboPort->currentData(Qt::ToolTipRole).toString());
}

void frmMain::Form_Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    // A server's port still connecting is given up at once, not waited for: the window's closing
    // ends the program. The attempt was made, so the choices are kept as for any other.
    if (oComm->busy()) {
        storeChosenPort();
        oComm->abandonBackgroundWork();
    }
    oComm->CloseComm();
    // No tick or frame reaches the window's handlers once the objects they use are gone.
    Timer1->setEnabled(false);
    timer1Subscription_.reset();
    onCommSubscription_.reset();
    portLostSubscription_.reset();
    oACSubscriptions.clear();
    oAC.reset();
    oComm.reset();
    portTask.reset();
}

void frmMain::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

void frmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (centred_) return;
    centred_ = true;
    // The frame is centred, title bar included.
    if (const QScreen* screen = this->screen()) {
        QRect outline = frameGeometry();
        outline.moveCenter(screen->availableGeometry().center());
        move(outline.topLeft());
    }
}

void frmMain::SetButtonState() {
    const bool open = oComm->PortOpen();
    ComboPort->setEnabled(!open);
    cmdOpenPort->setEnabled(!open);
    cmdClosePort->setEnabled(open);
}

// An empty selection, or an entry that names no COM port, opens nothing and stores nothing. A
// port on a serial device server connects off the window's thread; one attempt at a time.
void frmMain::cmdOpenPort_Click() {
    if (oComm->busy()) return;
    const std::optional<int> port = portNumberOf(ComboPort->currentText());
    if (!port) return;
    const int baud =
        static_cast<int>(module::wholeNumber(Combt->currentText().toStdString()).value_or(0));
    oComm->openInBackground(*port, baud, StopBit->currentIndex(), Parity->currentIndex(),
                            [this](std::int32_t) { finishOpenAttempt(); });
    if (oComm->busy()) showConnecting();
}

void frmMain::finishOpenAttempt() {
    unsetCursor();
    SetButtonState();
    storeChosenPort();
    Command1->setEnabled(false);
}

void frmMain::storeChosenPort() {
    QSettings settings(env_.settingsPath, QSettings::IniFormat);
    settings.setValue(QLatin1String(kComPortKey), QString::number(ComboPort->currentIndex()));
    settings.setValue(QLatin1String(kBaudrateKey), QString::number(Combt->currentIndex()));
}

// While a server's port connects, the rest of the window works as usual; only the port can be
// neither chosen nor opened again, nor the search started, and the pointer shows work going on.
void frmMain::showConnecting() {
    ComboPort->setEnabled(false);
    cmdOpenPort->setEnabled(false);
    Command1->setEnabled(false);
    setCursor(Qt::BusyCursor);
}

void frmMain::cmdClosePort_Click() {
    oComm->CloseComm();
    SetButtonState();
    Command1->setEnabled(true);
}

// The port object has closed the port already. A search that loses its port only sees that
// step time out, and goes on.
void frmMain::oComm_OnPortLost() {
    if (searchRunning()) return;
    AppendMonitor(QStringLiteral("串口已断开!"));
    SetButtonState();
    Command1->setEnabled(true);
}

void frmMain::Command23_Click() { txtMonitor->setPlainText(QStringLiteral(" ")); }

void frmMain::bt_Change() {
    if (bt->currentIndex() == kUnsupportedBaudIndex) bt->setCurrentIndex(kReplacementBaudIndex);
}

// Appends at the end with a cursor of its own, so neither a long log nor the user's caret or
// selection in it affects where the text goes; then puts the caret at the end to show it.
void frmMain::AppendMonitor(const QString& text) {
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    line += QLatin1Char('\n');
    QTextCursor end(txtMonitor->document());
    end.movePosition(QTextCursor::End);
    end.insertText(line);
    txtMonitor->moveCursor(QTextCursor::End);
    QScrollBar* bar = txtMonitor->verticalScrollBar();
    bar->setValue(bar->maximum());
}

}  // namespace zarvel
