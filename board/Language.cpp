/*
 * Chooses the page language from a `lang=` value or an Accept-Language header, and holds every
 * page text in Chinese and English. chooseLanguage decides which language a request gets, textsFor
 * hands out that language's Texts, and resultText and languageCode turn a result or a Language
 * into the matching word or code. Both tables are built once, on the first call to textsFor, and
 * shared by every caller after that.
 */
#include "board/Language.h"

#include <QList>

namespace zarvel::board {

namespace {

// How much an Accept-Language entry ("zh-CN;q=0.8") wants a language: its q, 1 without one, 0
// when it is not that language.
double weightFor(const QByteArray& entry, const QByteArray& code) {
    // The first part is the language tag and the rest are its parameters, so "zh-CN;q=0.8" splits
    // into "zh-CN" and "q=0.8".
    const QList<QByteArray> parts = entry.split(';');
    const QByteArray tag = parts.front().trimmed().toLower();
    // The tag matches the code exactly or as a prefix followed by a hyphen. So "zh-tw" counts for
    // "zh", but "zhx" and "*" count for neither language and weigh 0.
    if (tag != code && !tag.startsWith(code + '-')) return 0;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        if (parameter.startsWith("q=")) {
            bool ok = false;
            // Only the first q= parameter is read, and the function returns on it. "q=0.8" gives
            // 0.8, and a q that does not parse as a number gives 0, so that entry cannot win.
            const double q = parameter.mid(2).toDouble(&ok);
            return ok ? q : 0;
        }
    }
    // A matching tag with no q weighs 1, the highest weight a q can give. For example, "en-US"
    // alone weighs 1 for "en".
    return 1;
}

// The designated initializers must follow the member order of Texts or this does not compile. Any
// member left out stays an empty QString.
Texts chinese() {
    return {
        .htmlLang = QStringLiteral("zh-CN"),
        .boardTitle = QStringLiteral("生产线看板"),
        .lineToday = QStringLiteral("今日产线"),
        .attempts = QStringLiteral("全部记录"),
        .period = QStringLiteral("时段"),
        .previousDay = QStringLiteral("前一天"),
        .nextDay = QStringLiteral("后一天"),
        .today = QStringLiteral("今天"),
        .station = QStringLiteral("工位"),
        .stations = QStringLiteral("各工位"),
        .ok = QStringLiteral("成功"),
        .alreadyDone = QStringLiteral("已完成"),
        .failed = QStringLiteral("失败"),
        .interrupted = QStringLiteral("中断"),
        .yield = QStringLiteral("合格率"),
        .okLastHour = QStringLiteral("近一小时成功"),
        .lastAttempt = QStringLiteral("最后一次"),
        .lineTotals = QStringLiteral("全线合计"),
        .attemptsPerHour = QStringLiteral("每小时尝试次数"),
        .failuresByReason = QStringLiteral("失败原因"),
        .reason = QStringLiteral("原因"),
        .count = QStringLiteral("次数"),
        .noReason = QStringLiteral("（无原因）"),
        .lastAttempts = QStringLiteral("最近 20 次尝试"),
        .time = QStringLiteral("时间"),
        .port = QStringLiteral("端口"),
        .adapter = QStringLiteral("适配器"),
        .randomId = QStringLiteral("随机 ID"),
        .profile = QStringLiteral("配置文件"),
        .profileHash = QStringLiteral("配置哈希"),
        .result = QStringLiteral("结果"),
        .duration = QStringLiteral("用时"),
        .milliseconds = QStringLiteral("%1 毫秒"),
        .noAttemptsInPeriod = QStringLiteral("该时段没有记录"),
        .findModule = QStringLiteral("按随机 ID 查找模块"),
        .find = QStringLiteral("查找"),
        .updated = QStringLiteral("更新于"),
        .databaseUnreachable = QStringLiteral("记录数据库无法访问："),
        .boardUnreachable = QStringLiteral("无法连接看板"),
        .module = QStringLiteral("模块 %1"),
        .holds = QStringLiteral("现存配置 %1（配置哈希 %2…），自 %3 起，工位 %4，%5"),
        .noPassingAttempt = QStringLiteral("没有成功的记录"),
        .unknownModule = QStringLiteral("没有随机 ID 为 %1 的模块的记录"),
        .settings = QStringLiteral("设置（之前 → 之后）"),
        .before = QStringLiteral("之前"),
        .after = QStringLiteral("之后"),
        .allResults = QStringLiteral("全部"),
        .since = QStringLiteral("起（含）"),
        .until = QStringLiteral("止（不含）"),
        .timeHint = QStringLiteral(
            "ISO 8601 时间，如 2026-12-14 或 2026-12-14T08:00+08:00；不带时区时按 UTC"),
        .filter = QStringLiteral("筛选"),
        .pageOf = QStringLiteral("第 %1 页，共 %2 页（%3 条）"),
        .previousPage = QStringLiteral("上一页"),
        .nextPage = QStringLiteral("下一页"),
        .downloadCsv = QStringLiteral("下载 CSV"),
        .downloadJson = QStringLiteral("下载 JSON"),
        .noAttemptsMatch = QStringLiteral("没有符合条件的记录"),
        .language = QStringLiteral("语言"),
        .labelAndValue = QStringLiteral("%1：%2"),
    };
}

// Each text keeps the same %n placeholders as its Chinese counterpart, such as %1 to %5 in holds
// and %1 to %3 in pageOf. Pages can therefore fill either language with the same arguments.
Texts english() {
    return {
        .htmlLang = QStringLiteral("en"),
        .boardTitle = QStringLiteral("The line's board"),
        .lineToday = QStringLiteral("The line today"),
        .attempts = QStringLiteral("Attempts"),
        .period = QStringLiteral("Period"),
        .previousDay = QStringLiteral("Previous day"),
        .nextDay = QStringLiteral("Next day"),
        .today = QStringLiteral("Today"),
        .station = QStringLiteral("Station"),
        .stations = QStringLiteral("Stations"),
        .ok = QStringLiteral("ok"),
        .alreadyDone = QStringLiteral("already done"),
        .failed = QStringLiteral("failed"),
        .interrupted = QStringLiteral("interrupted"),
        .yield = QStringLiteral("Yield"),
        .okLastHour = QStringLiteral("ok in the last hour"),
        .lastAttempt = QStringLiteral("Last attempt"),
        .lineTotals = QStringLiteral("The line's totals"),
        .attemptsPerHour = QStringLiteral("Attempts per hour"),
        .failuresByReason = QStringLiteral("Failures by reason"),
        .reason = QStringLiteral("Reason"),
        .count = QStringLiteral("Count"),
        .noReason = QStringLiteral("(no reason)"),
        .lastAttempts = QStringLiteral("The last 20 attempts"),
        .time = QStringLiteral("Time"),
        .port = QStringLiteral("Port"),
        .adapter = QStringLiteral("Adapter"),
        .randomId = QStringLiteral("Random ID"),
        .profile = QStringLiteral("Profile"),
        .profileHash = QStringLiteral("Profile hash"),
        .result = QStringLiteral("Result"),
        .duration = QStringLiteral("Duration"),
        .milliseconds = QStringLiteral("%1 ms"),
        .noAttemptsInPeriod = QStringLiteral("No attempts in this period"),
        .findModule = QStringLiteral("Find a module by its random ID"),
        .find = QStringLiteral("Find"),
        .updated = QStringLiteral("Updated"),
        .databaseUnreachable = QStringLiteral("The records database cannot be reached: "),
        .boardUnreachable = QStringLiteral("The board cannot be reached"),
        .module = QStringLiteral("Module %1"),
        .holds = QStringLiteral("Holds %1 (profile hash %2…) since %3, station %4, %5"),
        .noPassingAttempt = QStringLiteral("No passing attempt on record"),
        .unknownModule = QStringLiteral("No attempt on record for random ID %1"),
        .settings = QStringLiteral("Settings (before → after)"),
        .before = QStringLiteral("before"),
        .after = QStringLiteral("after"),
        .allResults = QStringLiteral("all"),
        .since = QStringLiteral("Since"),
        .until = QStringLiteral("Until (not included)"),
        .timeHint = QStringLiteral(
            "ISO 8601, such as 2026-12-14 or 2026-12-14T08:00+08:00; UTC unless it carries an "
            "offset"),
        .filter = QStringLiteral("Filter"),
        .pageOf = QStringLiteral("Page %1 of %2 (%3 attempts)"),
        .previousPage = QStringLiteral("Previous"),
        .nextPage = QStringLiteral("Next"),
        .downloadCsv = QStringLiteral("Download CSV"),
        .downloadJson = QStringLiteral("Download JSON"),
        .noAttemptsMatch = QStringLiteral("No attempts match"),
        .language = QStringLiteral("Language"),
        .labelAndValue = QStringLiteral("%1: %2"),
    };
}

}  // namespace

// An explicit lang value wins over the header.
Language chooseLanguage(const std::optional<QString>& langValue, const QByteArray& acceptLanguage) {
    // An empty optional, or any other value such as "fr", compares unequal here and falls through
    // to the header.
    if (langValue == QLatin1String("zh")) return Language::Chinese;
    if (langValue == QLatin1String("en")) return Language::English;
    // Each language keeps only its highest weight across all entries. For
    // "en-US,en;q=0.9,zh;q=0.8", English gets 1 and Chinese gets 0.8.
    double chineseWeight = 0, englishWeight = 0;
    // An empty header splits into one empty entry, which weighs 0 for both languages and so ends
    // in Chinese.
    for (const QByteArray& entry : acceptLanguage.split(',')) {
        chineseWeight = std::max(chineseWeight, weightFor(entry, "zh"));
        englishWeight = std::max(englishWeight, weightFor(entry, "en"));
    }
    // Chinese wins every tie, including when both weights are 0 because neither language is named.
    // "zh-CN,en" gives 1 against 1 and so picks Chinese.
    return englishWeight > chineseWeight ? Language::English : Language::Chinese;
}

QString languageCode(Language language) {
    // Every value other than English maps to "zh", matching the two values chooseLanguage accepts.
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
}

const Texts& textsFor(Language language) {
    // The local statics are initialized once, even under concurrent first calls. Both tables are
    // built together on that first call, and the references returned stay valid for the rest of
    // the program.
    static const Texts zh = chinese();
    static const Texts en = english();
    return language == Language::English ? en : zh;
}

QString resultText(const Texts& texts, records::AttemptResult result) {
    switch (result) {
        case records::AttemptResult::Ok:
            return texts.ok;
        case records::AttemptResult::AlreadyDone:
            return texts.alreadyDone;
        case records::AttemptResult::Failed:
            return texts.failed;
        case records::AttemptResult::Interrupted:
            return texts.interrupted;
    }
    // Reached only for a value outside the four enumerators, and it gives an empty string rather
    // than a word.
    return {};
}

}  // namespace zarvel::board
