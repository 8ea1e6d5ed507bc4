#include "board/HoursChart.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "board/Html.h"
#include "board/LocalTime.h"

namespace zarvel::board {

namespace {

// The drawing, in the SVG's own units; the page scales it to its width. The plot, where the bars
// stand, leaves room on its left for the scale's counts, above it for the count over the busiest
// hour, and below it for the hours.
constexpr int kChartWidth = 960;
constexpr int kScaleWidth = 44;
constexpr int kHeadroom = 18;
constexpr int kPlotHeight = 180;
constexpr int kLabelHeight = 20;
constexpr int kPlotWidth = kChartWidth - kScaleWidth;
// An hour's label under every bar at most; under every few when there are more bars.
constexpr int kMostLabels = 24;
// About the width of a digit of the chart's 11px text: a bar narrower than its count shows the
// count only in its title.
constexpr int kDigitWidth = 7;

QString units(double value) { return QString::number(value, 'f', 1); }

// The height in the drawing of a count on the scale.
double heightOf(qint64 count, const ChartScale& scale) {
    return double(count) * kPlotHeight / double(scale.top);
}

// The geometry the page's script draws with, so that the figures live here only.
QString chartData() {
    const QJsonObject chart{{"left", kScaleWidth},   {"top", kHeadroom},
                            {"width", kPlotWidth},   {"height", kPlotHeight},
                            {"labels", kMostLabels}, {"digit", kDigitWidth}};
    return escaped(QString::fromUtf8(QJsonDocument(chart).toJson(QJsonDocument::Compact)));
}

// A line across the plot at every step, its count at its left, drawn under the bars.
QString scaleLines(const ChartScale& scale) {
    QString svg = QStringLiteral("<g class=\"scale\">");
    for (qint64 count = 0; count <= scale.top; count += scale.step) {
        const double y = kHeadroom + kPlotHeight - heightOf(count, scale);
        svg +=
            QStringLiteral(
                "<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\"/><text x=\"%4\" y=\"%5\">%6</text>")
                .arg(units(kScaleWidth), units(y), units(kChartWidth), units(kScaleWidth - 6),
                     units(y + 4), QString::number(count));
    }
    return svg + QStringLiteral("</g>\n");
}

// One hour's bar: ok below failed, its hover title, the hour's count above it (ok and failed
// together, what the bar's height shows on the scale) when the bar is wide enough for it, and
// the hour under it when `labelled`.
QString hourBar(const Texts& t, const HourCounts& h, double x, double width,
                const ChartScale& scale, bool labelled) {
    const double okHeight = heightOf(h.ok, scale);
    const double failedHeight = heightOf(h.failed, scale);
    const double bottom = kHeadroom + kPlotHeight;
    const QString local = localTimeText(h.hour);
    QString svg =
        QStringLiteral(
            "<g class=\"bar\" data-hour=\"%1\" data-ok=\"%2\" data-failed=\"%3\">"
            "<title>%4 · %5 %2 · %6 %3</title>"
            "<rect class=\"ok\" x=\"%7\" y=\"%8\" width=\"%9\" height=\"%10\"/>"
            "<rect class=\"failed\" x=\"%7\" y=\"%11\" width=\"%9\" height=\"%12\"/>")
            .arg(records::timeText(h.hour), QString::number(h.ok), QString::number(h.failed),
                 escaped(local.left(16)), escaped(t.ok), escaped(t.failed), units(x),
                 units(bottom - okHeight), units(width), units(okHeight),
                 units(bottom - okHeight - failedHeight), units(failedHeight));
    const QString count = QString::number(h.ok + h.failed);
    if (h.ok + h.failed > 0 && count.size() * kDigitWidth <= width) {
        svg += QStringLiteral("<text class=\"count\" x=\"%1\" y=\"%2\">%3</text>")
                   .arg(units(x + width / 2), units(bottom - okHeight - failedHeight - 4), count);
    }
    if (labelled) {
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\">%3</text>")
                   .arg(units(x), units(bottom + kLabelHeight - 5), escaped(local.mid(11, 5)));
    }
    return svg + QStringLiteral("</g>\n");
}

}  // namespace

ChartScale chartScale(qint64 highest) {
    const qint64 quarter = (std::max<qint64>(highest, 1) + 3) / 4;
    qint64 step = 0;
    for (qint64 power = 1; step == 0; power *= 10) {
        for (const qint64 multiple : {1, 2, 5}) {
            if (multiple * power >= quarter) {
                step = multiple * power;
                break;
            }
        }
    }
    return {step, std::max<qint64>((highest + step - 1) / step, 1) * step};
}

QString hoursChart(const Texts& t, const std::vector<HourCounts>& hours) {
    qint64 highest = 0;
    for (const HourCounts& h : hours) highest = std::max(highest, h.ok + h.failed);
    const ChartScale scale = chartScale(highest);
    const double slot = double(kPlotWidth) / double(std::max<std::size_t>(hours.size(), 1));
    const std::size_t labelEvery =
        std::max<std::size_t>(1, (hours.size() + kMostLabels - 1) / kMostLabels);
    QString svg = QStringLiteral(
                      "<svg id=\"hours\" viewBox=\"0 0 %1 %2\" role=\"img\" aria-label=\"%3\" "
                      "data-chart=\"%4\">\n")
                      .arg(QString::number(kChartWidth),
                           QString::number(kHeadroom + kPlotHeight + kLabelHeight),
                           escaped(t.attemptsPerHour), chartData());
    svg += scaleLines(scale);
    for (std::size_t i = 0; i < hours.size(); ++i) {
        const double x = kScaleWidth + slot * double(i) + slot * 0.1;
        svg += hourBar(t, hours[i], x, slot * 0.8, scale, i % labelEvery == 0);
    }
    return svg + QStringLiteral("</svg>");
}

}  // namespace zarvel::board
