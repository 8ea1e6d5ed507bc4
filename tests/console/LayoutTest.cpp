// The main window's controls: names, places, captions, contents, fonts and window properties.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <set>
#include <utility>

#include "tests/support/ConsoleFixture.h"

namespace zarvel {
namespace {

using testing::ConsoleFixture;

// Returns the text a user reads as the control's caption. The first cast that matches decides: a
// button's text, a group box's title, a label's text, a line edit's contents, or a combo box's
// current entry. Any other kind of widget, such as the plain-text log, gives an empty string, so
// its row expects "".
QString captionOf(const QWidget* w) {
    if (auto* b = qobject_cast<const QPushButton*>(w)) return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
    return {};
}

// Collects every item text in index order, so a combo box's whole list can be checked in one
// expectation; an empty combo box gives an empty list.
QStringList entries(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

// Sets which port numbers the fake serial library will report as openable, and returns the same
// fixture so load() can follow in one expression. It must run before load(), because the port list
// is filled while loading.
ConsoleFixture& withPorts(ConsoleFixture& fx, std::set<int> ports) {
    fx.serial.openablePorts = std::move(ports);
    return fx;
}

// Each test gets a fresh fixture and window. The window is loaded with only port 1 openable, so
// ComboPort lists and shows "COM1".
class LayoutTest : public ::testing::Test {
protected:
    ConsoleFixture fx;
    // This initialiser depends on fx being declared above w: members are built in declaration
    // order, so the fixture exists before load() is called on it.
    frmMain& w = withPorts(fx, {1}).load();
};

// Places in device-independent pixels (the drawing's twips / 15), relative to the parent.
TEST_F(LayoutTest, ControlsSitInTheirParentsWithTheirCaptionsAndStates) {
    // One expected control. place is its geometry in its parent's coordinates. caption is compared
    // through captionOf. shown is compared with !isHidden(), so it reflects only the control's own
    // hidden flag.
    struct Row {
        const char* name;
        const char* parent;
        QRect place;
        QString caption;
        bool shown;
        bool enabled;
        QString toolTip;
    };
    // A child can be expected shown inside a hidden frame, as with the controls in Frame2, Frame3
    // and Frame15. This works because isHidden() ignores the parent, while isVisible() would be
    // false for every control of a window that is never shown here.
    const Row rows[] = {
        {"Label5", "frmMain", {15, 8, 432, 41}, "ZARVEL调试软件", true, true, ""},
        {"Frame1", "frmMain", {16, 56, 254, 73}, "通迅口", true, true, ""},
        {"ComboPort", "Frame1", {8, 16, 65, 22}, "COM1", true, true, ""},
        {"Combt", "Frame1", {80, 16, 81, 22}, "300", true, false, "不支持43000"},
        {"StopBit", "Frame1", {168, 16, 81, 22}, "1", true, false, "PC端停止位不支持1.5位"},
        {"Parity", "Frame1", {168, 40, 81, 22}, "None", true, false, "校验"},
        {"cmdClosePort", "Frame1", {32, 40, 37, 23}, "关闭", true, false, ""},
        {"cmdOpenPort", "Frame1", {96, 39, 39, 23}, "打开", true, true, ""},
        {"Command1", "frmMain", {280, 15, 89, 49}, "自动查找", false, true, "请先关闭串口"},
        {"Command25",
         "frmMain",
         {352, 56, 89, 33},
         "复位通信参数",
         true,
         true,
         "波特率，校验，停止位，复位成9600，8 N 1 1"},
        {"Command38", "frmMain", {352, 96, 89, 33}, "重启模块", true, true, ""},
        {"Frame5", "frmMain", {16, 144, 209, 57}, "帧ID设置", true, true, ""},
        {"Command21", "Frame5", {8, 24, 49, 22}, "设置", true, true, ""},
        {"fhGPRSaddr", "Frame5", {72, 24, 65, 22}, "1", true, true, ""},
        {"Command20", "Frame5", {144, 24, 49, 22}, "读取", true, true, ""},
        {"Frame7", "frmMain", {232, 144, 209, 57}, "串口波特率", true, true, ""},
        {"bt", "Frame7", {64, 24, 81, 22}, "", true, true, "不支持43000"},
        {"Command7", "Frame7", {152, 24, 49, 22}, "读取", true, true, ""},
        {"usart_stop",
         "Frame24",
         {64, 24, 81, 22},
         "",
         true,
         true,
         "PC端不支持1.5，可使用2.0停止位测试"},
        {"Frame23", "frmMain", {232, 288, 209, 59}, "校验", true, true, ""},
        {"CAN_DATA_Format", "Frame9", {64, 24, 81, 22}, "", true, true, "不支持43000"},
        {"random_ID", "Frame11", {7, 21, 113, 22}, "", true, true, "随机ID，会重复"},
        {"Command29", "Frame11", {135, 21, 49, 22}, "读取", true, true, ""},
        {"CAN_rece_Timer_SET",
         "frmMain",
         {16, 424, 209, 57},
         "CAN回应溢出时间（MS)",
         true,
         true,
         ""},
        {"CAN_rece_Timer", "CAN_rece_Timer_SET", {72, 24, 65, 22}, "1", true, true, ""},
        {"Command30", "Frame6", {152, 24, 49, 22}, "读取", true, true, ""},
        {"Command23", "frmMain", {360, 512, 55, 22}, "CLR", true, true, ""},
        {"txtMonitor", "frmMain", {8, 517, 430, 107}, "", true, true, ""},
        {"Frame15", "frmMain", {280, 72, 65, 49}, "地址", false, true, ""},
        {"Slaveaddr",
         "Frame15",
         {8, 20, 49, 22},
         "0",
         true,
         true,
         "需要配置的设备的站地址，广播请用0"},
        {"Frame3", "frmMain", {16, 144, 209, 145}, "实时温度(℃)", false, true, ""},
        {"Command11", "Frame3", {80, 108, 49, 22}, "读取", true, true, ""},
        {"Command12", "Frame3", {136, 24, 65, 22}, "读取所有", true, true, ""},
        {"Frame2", "frmMain", {16, 288, 273, 145}, "偏移值设置", false, true, "(-12.8-12.7)"},
        {"just4", "Frame2", {8, 108, 57, 22}, "0", true, true, "设置范围为(-12.8~12.7)"},
        {"Command17", "Frame2", {73, 108, 49, 22}, "设置", true, true, ""},
        {"Command18", "Frame2", {130, 108, 49, 22}, "读取", true, true, ""},
        {"Command19", "Frame2", {187, 24, 73, 22}, "设置所有", true, true, ""},
        {"Command22", "Frame2", {187, 52, 73, 22}, "读取所有", true, true, ""},
        {"Command24", "Frame2", {187, 80, 73, 22}, "Reset", true, true, ""},
    };
    for (const Row& r : rows) {
        // Names the failing row in the test output, because one loop checks every control.
        SCOPED_TRACE(r.name);
        const auto* control = w.findChild<QWidget*>(QString::fromLatin1(r.name));
        // ASSERT returns from the whole test, which keeps the lines below from dereferencing a
        // missing control.
        ASSERT_NE(control, nullptr);
        // This compares the parent's objectName, and the window itself is named "frmMain", so
        // top-level controls list it as their parent.
        EXPECT_EQ(control->parentWidget()->objectName(), r.parent);
        EXPECT_EQ(control->geometry(), r.place);
        EXPECT_EQ(captionOf(control), r.caption);
        EXPECT_EQ(!control->isHidden(), r.shown);
        EXPECT_EQ(control->isEnabled(), r.enabled);
        EXPECT_EQ(control->toolTip(), r.toolTip);
    }
}

TEST_F(LayoutTest, DropDownsOfferFixedEntriesAndPanelsStartWithNoneChosen) {
    // The twelve rates shared by Combt, bt and CAN_BRR. Index 5 is "9600" and index 8 is "43000",
    // the indices used by the stored and chosen settings in the other tests.
    const QStringList rates{"300",   "600",   "1200",  "2400",  "4800",  "9600",
                            "19200", "38400", "43000", "56000", "57600", "115200"};
    const std::pair<QComboBox*, QStringList> lists[] = {
        {w.Combt, rates},
        {w.bt, rates},
        {w.CAN_BRR, rates},
        {w.StopBit, {"1", "2"}},
        {w.Parity, {"None", "Odd", "Even"}},
        {w.usart_stop, {"1.0", "1.5", "2.0"}},
        {w.usart_PS, {"NONE", "ODD", "EVEN"}},
        {w.CAN_DATA_TYPE, {"标准帧", "扩展帧"}},
        {w.CAN_DATA_Format, {"数据帧", "远程帧"}},
        {w.Comm_protocol, {"MODBUS-RTU", "透传"}},
    };
    for (const auto& [combo, expected] : lists) {
        SCOPED_TRACE(combo->objectName().toStdString());
        EXPECT_EQ(entries(combo), expected);
        EXPECT_FALSE(combo->isEditable());
    }
    // These panels stay unselected (-1) after load. Combt, StopBit and Parity are left out because
    // loading selects an entry in each of them.
    for (QComboBox* panel : {w.bt, w.CAN_BRR, w.usart_stop, w.usart_PS, w.CAN_DATA_TYPE,
                             w.CAN_DATA_Format, w.Comm_protocol}) {
        EXPECT_EQ(panel->currentIndex(), -1) << panel->objectName().toStdString();
    }
}

TEST_F(LayoutTest, TextBoxesAreCentredAndTheLogIsAScrollingPlainTextLog) {
    for (QLineEdit* box :
         {w.fhGPRSaddr, w.random_ID, w.CAN_rece_Timer, w.Slaveaddr, w.CH1, w.just1}) {
        EXPECT_EQ(box->alignment(), Qt::AlignCenter) << box->objectName().toStdString();
    }
    EXPECT_FALSE(w.txtMonitor->isReadOnly());
    // The vertical scroll bar is shown even while the log is short.
    EXPECT_EQ(w.txtMonitor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(LayoutTest, TheClearButtonStaysAboveTheLogItOverlaps) {
    // Worked numbers: the button spans x 360..414 and y 512..533, and the log spans x 8..437 and y
    // 517..623. The two overlap in the strip from y 517 to 533.
    ASSERT_TRUE(w.Command23->geometry().intersects(w.txtMonitor->geometry()));
    const QRect button = w.Command23->geometry();
    // All three points lie inside that overlap: (360,533), (414,533) and (387,522). childAt
    // returns the child on top at a point, so the button must be stacked above the log. Both are
    // direct children of the window, so their geometries share its coordinates.
    for (const QPoint corner : {button.bottomLeft(), button.bottomRight(), button.center()}) {
        EXPECT_EQ(w.childAt(corner), w.Command23);
    }
}

TEST_F(LayoutTest, FontsFollowTheirFrameOrWindowUnlessGivenTheirOwn) {
    // A control without a font of its own inherits its parent's. For example, cmdOpenPort and
    // ComboPort take Frame1's 9 points, while Combt, in the same frame, sets its own 10.5.
    // Command38 and Command23 follow the window's 14.25.
    const std::pair<QWidget*, double> sizes[] = {
        {&w, 14.25},      {w.Command38, 14.25}, {w.Command23, 14.25}, {w.Command1, 14.25},
        {w.Frame1, 9},    {w.cmdOpenPort, 9},   {w.ComboPort, 9},     {w.Combt, 10.5},
        {w.Command25, 9}, {w.Frame5, 10.5},     {w.fhGPRSaddr, 10.5}, {w.Command7, 10.5},
        {w.bt, 10.5},     {w.txtMonitor, 9},    {w.Label5, 27.75},    {w.Command24, 10.5},
    };
    for (const auto& [widget, points] : sizes) {
        EXPECT_DOUBLE_EQ(widget->font().pointSizeF(), points) << widget->objectName().toStdString();
    }
    EXPECT_TRUE(w.Label5->font().bold());
    EXPECT_EQ(w.Label5->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(w.Label5->alignment(), Qt::AlignCenter);

    // The family check runs only when that face is installed. The size, bold, colour and alignment
    // expectations above have already run and keep their results.
    if (!QFontDatabase::families().contains("AR PL UMing CN"))
        GTEST_SKIP() << "no Song face installed";
    for (QWidget* widget : {static_cast<QWidget*>(&w), static_cast<QWidget*>(w.Label5),
                            static_cast<QWidget*>(w.txtMonitor), static_cast<QWidget*>(w.Frame7)}) {
        // QFontInfo reports the family actually resolved, not the one requested, hence the prefix
        // match on the resolved name.
        EXPECT_TRUE(QFontInfo(widget->font()).family().startsWith("AR PL UMing"))
            << widget->objectName().toStdString() << ": "
            << QFontInfo(widget->font()).family().toStdString();
    }
}

TEST_F(LayoutTest, WindowHasItsTitleIconAFixedSizeOnlyACloseBoxAndOpensCentred) {
    EXPECT_EQ(w.windowTitle(), "ZARVEL调试软件 WWW.ORVANTA.EXAMPLE V1.0");
    // Equal minimum and maximum sizes fix the window at 450 by 637.
    EXPECT_EQ(w.minimumSize(), QSize(450, 637));
    EXPECT_EQ(w.maximumSize(), QSize(450, 637));
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    // CustomizeWindowHint makes Qt use only the button hints that are set, so the minimise and
    // maximise buttons below stay absent.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

    // The icon is checked only when the resource is built in.
    if (QFile::exists(":/icons/zarvel-console.png")) {
        EXPECT_FALSE(w.windowIcon().pixmap(32, 32).isNull());
    }

    // The window must be shown before its frame geometry and screen are meaningful.
    w.show();
    const QPoint screenCentre = w.screen()->availableGeometry().center();
    // Allows one pixel in total between the two centres, which absorbs integer rounding when a
    // centre falls between pixels.
    EXPECT_LE((w.frameGeometry().center() - screenCentre).manhattanLength(), 1);
}

}  // namespace
}  // namespace zarvel
