// The window's controls: kinds, captions, contents, tool tips, fonts, places and sizes.
#include <QColor>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QStringList>
#include <tuple>

#include "console/AppInfo.h"
#include "console/SongFont.h"
#include "console/Twips.h"
#include "console/frmMain.h"
#include "module/Rates.h"

namespace zarvel {

namespace {

struct Twips {
    int left;
    int top;
    int width;
    int height;
};

QRect toPixels(Twips r) { return {px(r.left), px(r.top), px(r.width), px(r.height)}; }

// Sizes the drawing leaves open, chosen to fit the frames (855 twips high, 3135 wide):
// buttons 735 x 330, text boxes and drop-downs 330 high, text boxes in frames 975 wide.
constexpr int kButtonWidth = 735;
constexpr int kControlHeight = 330;
constexpr int kTextBoxWidth = 975;
constexpr int kDropDownWidth = 1215;
// The row of every two-control frame: set button at the left, the value in the middle, read
// button at the right. A read button sits at 2280 beside a drop-down (which ends at 2175) and
// at 2160 beside a text box.
constexpr int kRowTop = 360;
constexpr int kSetLeft = 120;
constexpr int kTextBoxLeft = 1080;
constexpr int kDropDownLeft = 960;
constexpr int kReadBesideTextBox = 2160;
constexpr int kReadBesideDropDown = 2280;

constexpr double kWindowPointSize = 14.25;
constexpr double kFramePointSize = 10.5;
constexpr double kSmallPointSize = 9.0;
constexpr double kDropDownPointSize = 10.5;
constexpr double kHeadingPointSize = 27.75;
constexpr int kClientWidth = 6750;
constexpr int kClientHeight = 9555;

// The texts of the rate drop-downs: the module's rate list, in its order, so that a list index
// is the register value.
const QStringList& baudTexts() {
    static const QStringList texts = [] {
        QStringList list;
        for (const std::int32_t rate : module::kRateList) list << QString::number(rate);
        return list;
    }();
    return texts;
}

template <class W>
W* make(QWidget* parent, const char* name, Twips place) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(toPixels(place));
    return widget;
}

QGroupBox* frame(QWidget* parent, const char* name, const QString& title, Twips place,
                 double pointSize = kFramePointSize) {
    auto* box = make<QGroupBox>(parent, name, place);
    box->setTitle(title);
    box->setFont(songFont(pointSize));
    return box;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, Twips place) {
    auto* b = make<QPushButton>(parent, name, place);
    b->setText(caption);
    b->setAutoDefault(false);
    return b;
}

QLineEdit* textBox(QWidget* parent, const char* name, const QString& text, Twips place) {
    auto* box = make<QLineEdit>(parent, name, place);
    box->setAlignment(Qt::AlignCenter);
    box->setText(text);
    return box;
}

// Drop-downs offer only their entries and start with none chosen.
QComboBox* dropDown(QWidget* parent, const char* name, const QStringList& entries, Twips place,
                    double pointSize = kDropDownPointSize) {
    auto* combo = make<QComboBox>(parent, name, place);
    combo->setEditable(false);
    combo->setFont(songFont(pointSize));
    combo->addItems(entries);
    combo->setCurrentIndex(-1);
    return combo;
}

// A frame of one setting: set button at the left, the value in the middle, read button at the
// right.
struct PanelNames {
    const char* frame;
    const char* set;
    const char* value;
    const char* read;
};

QPushButton* setButton(QGroupBox* parent, const char* name) {
    return button(parent, name, QStringLiteral("设置"),
                  {kSetLeft, kRowTop, kButtonWidth, kControlHeight});
}

QPushButton* readButton(QGroupBox* parent, const char* name, int left) {
    return button(parent, name, QStringLiteral("读取"),
                  {left, kRowTop, kButtonWidth, kControlHeight});
}

// A setting chosen from a list.
std::tuple<QGroupBox*, QPushButton*, QComboBox*, QPushButton*> listPanel(
    QWidget* window, PanelNames names, const QString& title, Twips place,
    const QStringList& entries, const QString& toolTip = {}) {
    QGroupBox* box = frame(window, names.frame, title, place);
    QPushButton* set = setButton(box, names.set);
    QComboBox* list = dropDown(box, names.value, entries,
                               {kDropDownLeft, kRowTop, kDropDownWidth, kControlHeight});
    list->setToolTip(toolTip);
    return {box, set, list, readButton(box, names.read, kReadBesideDropDown)};
}

// A whole-number setting typed into a text box, initially "1".
std::tuple<QGroupBox*, QPushButton*, QLineEdit*, QPushButton*> numberPanel(QWidget* window,
                                                                           PanelNames names,
                                                                           const QString& title,
                                                                           Twips place) {
    QGroupBox* box = frame(window, names.frame, title, place);
    QPushButton* set = setButton(box, names.set);
    QLineEdit* value = textBox(box, names.value, QStringLiteral("1"),
                               {kTextBoxLeft, kRowTop, kTextBoxWidth, kControlHeight});
    return {box, set, value, readButton(box, names.read, kReadBesideTextBox)};
}

// The bitmap first: it renders everywhere, the drawing only where Qt's SVG support is installed.
void setWindowIconIfBundled(QWidget* window) {
    for (const char* path : {":/icons/zarvel-console.png", ":/icons/zarvel-console.svg"}) {
        if (QFile::exists(QString::fromLatin1(path))) {
            window->setWindowIcon(QIcon(QString::fromLatin1(path)));
            return;
        }
    }
}

}  // namespace

void frmMain::buildControls() {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("%1 %2 %3")
                       .arg(QString::fromUtf8(app::kTitle),
                            QString::fromLatin1(app::kMakerWebAddress).toUpper(),
                            QString::fromLatin1(app::kVersion)));
    // A fixed single border with only the close box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(px(kClientWidth), px(kClientHeight));
    setFont(songFont(kWindowPointSize));
    setWindowIconIfBundled(this);

    Label5 = make<QLabel>(this, "Label5", {225, 120, 6480, 615});
    Label5->setText(QString::fromUtf8(app::kTitle));
    Label5->setFont(songFont(kHeadingPointSize, true));
    Label5->setAlignment(Qt::AlignCenter);
    QPalette heading = Label5->palette();
    heading.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xFF));
    Label5->setPalette(heading);

    // The port panel.
    Frame1 =
        frame(this, "Frame1", QStringLiteral("通迅口"), {240, 840, 3810, 1095}, kSmallPointSize);
    ComboPort = dropDown(Frame1, "ComboPort", {}, {120, 240, 975, kControlHeight}, kSmallPointSize);
    Combt = dropDown(Frame1, "Combt", baudTexts(), {1200, 240, kDropDownWidth, kControlHeight});
    Combt->setToolTip(QStringLiteral("不支持43000"));
    Combt->setEnabled(false);
    StopBit = dropDown(Frame1, "StopBit", {"1", "2"}, {2520, 240, kDropDownWidth, kControlHeight});
    StopBit->setToolTip(QStringLiteral("PC端停止位不支持1.5位"));
    StopBit->setEnabled(false);
    Parity = dropDown(Frame1, "Parity", {"None", "Odd", "Even"},
                      {2520, 600, kDropDownWidth, kControlHeight});
    Parity->setToolTip(QStringLiteral("校验"));
    Parity->setEnabled(false);
    cmdClosePort = button(Frame1, "cmdClosePort", QStringLiteral("关闭"), {480, 600, 555, 345});
    cmdOpenPort = button(Frame1, "cmdOpenPort", QStringLiteral("打开"), {1440, 585, 585, 345});

    Command1 = button(this, "Command1", QStringLiteral("自动查找"), {4200, 225, 1335, 735});
    Command1->setToolTip(QStringLiteral("请先关闭串口"));
    Command1->hide();
    Command25 = button(this, "Command25", QStringLiteral("复位通信参数"), {5280, 840, 1335, 495});
    Command25->setFont(songFont(kSmallPointSize));
    Command25->setToolTip(QStringLiteral("波特率，校验，停止位，复位成9600，8 N 1 1"));
    Command38 = button(this, "Command38", QStringLiteral("重启模块"), {5280, 1440, 1335, 495});

    // The settings panels, two to a row.
    const QString noFortyThreeThousand = QStringLiteral("不支持43000");
    std::tie(Frame5, Command21, fhGPRSaddr, Command20) =
        numberPanel(this, {"Frame5", "Command21", "fhGPRSaddr", "Command20"},
                    QStringLiteral("帧ID设置"), {240, 2160, 3135, 855});
    std::tie(Frame7, Command6, bt, Command7) =
        listPanel(this, {"Frame7", "Command6", "bt", "Command7"}, QStringLiteral("串口波特率"),
                  {3480, 2160, 3135, 855}, baudTexts(), noFortyThreeThousand);
    std::tie(Frame4, Command27, CAN_BRR, Command26) = listPanel(
        this, {"Frame4", "Command27", "CAN_BRR", "Command26"}, QStringLiteral("CAN波特率"),
        {240, 3240, 3135, 855}, baudTexts(), noFortyThreeThousand);
    std::tie(Frame24, Command64, usart_stop, Command65) =
        listPanel(this, {"Frame24", "Command64", "usart_stop", "Command65"},
                  QStringLiteral("停止位"), {3480, 3240, 3135, 855}, {"1.0", "1.5", "2.0"},
                  QStringLiteral("PC端不支持1.5，可使用2.0停止位测试"));
    std::tie(Frame8, Command33, CAN_DATA_TYPE, Command34) =
        listPanel(this, {"Frame8", "Command33", "CAN_DATA_TYPE", "Command34"},
                  QStringLiteral("侦类型"), {240, 4320, 3135, 855},
                  {QStringLiteral("标准帧"), QStringLiteral("扩展帧")}, noFortyThreeThousand);
    std::tie(Frame23, Command60, usart_PS, Command55) =
        listPanel(this, {"Frame23", "Command60", "usart_PS", "Command55"}, QStringLiteral("校验"),
                  {3480, 4320, 3135, 885}, {"NONE", "ODD", "EVEN"});
    std::tie(Frame9, Command36, CAN_DATA_Format, Command35) =
        listPanel(this, {"Frame9", "Command36", "CAN_DATA_Format", "Command35"},
                  QStringLiteral("侦格式"), {240, 5400, 3135, 855},
                  {QStringLiteral("数据帧"), QStringLiteral("远程帧")}, noFortyThreeThousand);

    Frame11 = frame(this, "Frame11", QStringLiteral("ID"), {3480, 5400, 3135, 810});
    random_ID = textBox(Frame11, "random_ID", QString(), {105, 315, 1695, kControlHeight});
    random_ID->setToolTip(QStringLiteral("随机ID，会重复"));
    Command29 = button(Frame11, "Command29", QStringLiteral("读取"),
                       {2025, 315, kButtonWidth, kControlHeight});

    std::tie(CAN_rece_Timer_SET, Command32, CAN_rece_Timer, Command31) =
        numberPanel(this, {"CAN_rece_Timer_SET", "Command32", "CAN_rece_Timer", "Command31"},
                    QStringLiteral("CAN回应溢出时间（MS)"), {240, 6360, 3135, 855});
    std::tie(Frame6, Command28, Comm_protocol, Command30) = listPanel(
        this, {"Frame6", "Command28", "Comm_protocol", "Command30"}, QStringLiteral("工作模式"),
        {3480, 6360, 3135, 855}, {QStringLiteral("MODBUS-RTU"), QStringLiteral("透传")});

    // The traffic log.
    Command23 = button(this, "Command23", QStringLiteral("CLR"), {5400, 7680, 825, 330});
    txtMonitor = make<QPlainTextEdit>(this, "txtMonitor", {120, 7755, 6450, 1605});
    txtMonitor->setFont(songFont(kSmallPointSize));
    txtMonitor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The log only grows; an undo history of every appended line would grow with it.
    txtMonitor->setUndoRedoEnabled(false);
    txtMonitor->setPlainText(
        QStringLiteral("本软件不支持43000波特率\n自动查找功能只能接一个设备\n"));
    // "CLR" overlaps the log's top edge by a few pixels; keep the button above it so it stays
    // clickable.
    Command23->raise();

    buildHiddenPanels();
}

// Panels that nothing shows. They are placed where they would fit if shown: the address panel
// in the gap right of the port panel, the temperature and offset panels over the settings rows.
void frmMain::buildHiddenPanels() {
    Frame15 = frame(this, "Frame15", QStringLiteral("地址"), {4200, 1080, 975, 735});
    Slaveaddr = textBox(Frame15, "Slaveaddr", QStringLiteral("0"), {120, 300, 735, kControlHeight});
    Slaveaddr->setToolTip(QStringLiteral("需要配置的设备的站地址，广播请用0"));
    Frame15->hide();

    // One row per channel: value, then its read button; "read all" at the right of the first row.
    constexpr int kRowPitch = 420;
    const auto row = [](int index) { return kRowTop + index * kRowPitch; };
    Frame3 = frame(this, "Frame3", QStringLiteral("实时温度(℃)"), {240, 2160, 3135, 2175});
    QLineEdit** channels[] = {&CH1, &CH2, &CH3, &CH4};
    QPushButton** channelReads[] = {&Command8, &Command9, &Command10, &Command11};
    const char* channelNames[] = {"CH1", "CH2", "CH3", "CH4"};
    const char* channelReadNames[] = {"Command8", "Command9", "Command10", "Command11"};
    for (int i = 0; i < 4; ++i) {
        *channels[i] = textBox(Frame3, channelNames[i], QString(),
                               {120, row(i), kTextBoxWidth, kControlHeight});
        *channelReads[i] = button(Frame3, channelReadNames[i], QStringLiteral("读取"),
                                  {1200, row(i), kButtonWidth, kControlHeight});
    }
    Command12 = button(Frame3, "Command12", QStringLiteral("读取所有"),
                       {2040, row(0), 975, kControlHeight});
    Frame3->hide();

    // One row per offset: value, set, read; the three panel-wide buttons in a column at the right.
    Frame2 = frame(this, "Frame2", QStringLiteral("偏移值设置"), {240, 4320, 4095, 2175});
    Frame2->setToolTip(QStringLiteral("(-12.8-12.7)"));
    QLineEdit** offsets[] = {&just1, &just2, &just3, &just4};
    QPushButton** offsetSets[] = {&Command3, &Command13, &Command15, &Command17};
    QPushButton** offsetReads[] = {&Command2, &Command14, &Command16, &Command18};
    const char* offsetNames[] = {"just1", "just2", "just3", "just4"};
    const char* offsetSetNames[] = {"Command3", "Command13", "Command15", "Command17"};
    const char* offsetReadNames[] = {"Command2", "Command14", "Command16", "Command18"};
    for (int i = 0; i < 4; ++i) {
        *offsets[i] = textBox(Frame2, offsetNames[i], QStringLiteral("0"),
                              {120, row(i), 855, kControlHeight});
        (*offsets[i])->setToolTip(QStringLiteral("设置范围为(-12.8~12.7)"));
        *offsetSets[i] = button(Frame2, offsetSetNames[i], QStringLiteral("设置"),
                                {1095, row(i), kButtonWidth, kControlHeight});
        *offsetReads[i] = button(Frame2, offsetReadNames[i], QStringLiteral("读取"),
                                 {1950, row(i), kButtonWidth, kControlHeight});
    }
    Command19 = button(Frame2, "Command19", QStringLiteral("设置所有"),
                       {2805, row(0), 1095, kControlHeight});
    Command22 = button(Frame2, "Command22", QStringLiteral("读取所有"),
                       {2805, row(1), 1095, kControlHeight});
    Command24 =
        button(Frame2, "Command24", QStringLiteral("Reset"), {2805, row(2), 1095, kControlHeight});
    Frame2->hide();
}

}  // namespace zarvel
