/*
 * Stateless rules used by the sender: splitting and filtering a file into lines, deciding from the
 * device's replies when the next line may go, building the error matcher and wording durations.
 */
#include "core/session/PacedLines.h"

#include "core/prefs/SendPacing.h"

namespace PacedLines {

namespace {

bool isBlank(char byte) {
    return byte == ' ' || byte == '\t';
}

bool startsWithIgnoringCase(const QByteArray &bytes, qsizetype at, const QByteArray &prefix) {
    if (at + prefix.size() > bytes.size())
        return false;
    return qstrnicmp(bytes.constData() + at, prefix.constData(), prefix.size()) == 0;
}

} // namespace

QList<Line> splitLines(const QByteArray &content) {
    QList<Line> lines;
    qsizetype start = 0;
    int number = 0;
    while (start < content.size()) {
        qsizetype end = start;
        while (end < content.size() && content.at(end) != '\r' && content.at(end) != '\n')
            ++end;
        lines.append({content.mid(start, end - start), ++number});
        // A CR directly followed by LF is one line end: "a", CR LF, "b", LF, LF, "c" gives "a" as
        // 1, "b" as 2, an empty line as 3 and "c" as 4.
        if (end < content.size() && content.at(end) == '\r' && end + 1 < content.size() &&
            content.at(end + 1) == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

bool isSkipped(const QByteArray &line, const SendPacing &pacing) {
    // trimmed() also makes a line of only blanks count as empty.
    if (pacing.skipEmptyLines && line.trimmed().isEmpty())
        return true;
    if (!pacing.skipCommentLines || pacing.commentMarker.isEmpty())
        return false;
    qsizetype first = 0;
    while (first < line.size() && isBlank(line.at(first)))
        ++first;
    // The marker is compared exactly, case included, after leading spaces and tabs only.
    return line.mid(first).startsWith(pacing.commentMarker.toUtf8());
}

QList<QByteArray> promptsFor(const QByteArray &detectedPrompt) {
    QList<QByteArray> prompts;
    if (!detectedPrompt.isEmpty())
        prompts.append(detectedPrompt);
    // Duplicates are dropped, so a detected ">" stays first and appears once.
    for (const QByteArray &prompt : {QByteArray(">"), QByteArray("NV40>"), QByteArray("VEK2>")}) {
        if (!prompts.contains(prompt))
            prompts.append(prompt);
    }
    return prompts;
}

bool readyAfter(const QByteArray &received, const QByteArray &line,
                const QList<QByteArray> &prompts) {
    // An empty line is found at 0, which is how the sender asks about the prompt alone.
    const qsizetype echo = received.indexOf(line);
    if (echo < 0)
        return false;
    const qsizetype echoEnd = echo + line.size();
    // Only the last line can be the prompt the device waits at.
    const qsizetype lineFeed = received.lastIndexOf('\n');
    // Example: "ls" CR LF "file" CR LF ">" passes with prompt ">", but "x>" after the last line
    // feed fails, as the prompt must start right after it.
    if (lineFeed < echoEnd)
        return false;
    const qsizetype promptStart = lineFeed + 1;
    for (const QByteArray &prompt : prompts) {
        if (!startsWithIgnoringCase(received, promptStart, prompt))
            continue;
        qsizetype rest = promptStart + prompt.size();
        // Spaces or tabs after the prompt are allowed; any other byte means the line goes on.
        while (rest < received.size() && isBlank(received.at(rest)))
            ++rest;
        if (rest == received.size())
            return true;
    }
    return false;
}

QRegularExpression errorMatcher(const SendPacing &pacing) {
    if (pacing.errorPattern.isEmpty())
        return QRegularExpression();
    // Plain text is escaped and matched ignoring case; a regular expression is used as written,
    // case included.
    QRegularExpression matcher(
        pacing.errorPatternIsRegularExpression ? pacing.errorPattern
                                               : QRegularExpression::escape(pacing.errorPattern),
        pacing.errorPatternIsRegularExpression ? QRegularExpression::NoPatternOption
                                               : QRegularExpression::CaseInsensitiveOption);
    // A broken expression gives a default one, which checkReplyLines() treats as no pattern by its
    // empty pattern.
    return matcher.isValid() ? matcher : QRegularExpression();
}

QString errorPatternProblem(const SendPacing &pacing) {
    if (pacing.errorPattern.isEmpty() || !pacing.errorPatternIsRegularExpression)
        return QString();
    const QRegularExpression matcher(pacing.errorPattern);
    return matcher.isValid() ? QString() : matcher.errorString();
}

QString durationText(qint64 milliseconds) {
    // Rounded to the nearest second, negatives as zero: 59 500 ms gives 60 s, so "1 min 00 s".
    const qint64 seconds = (std::max<qint64>(milliseconds, 0) + 500) / 1000;
    const auto twoDigits = [](qint64 value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(twoDigits(seconds % 60));
    // Past an hour it rounds to minutes: 3 690 s gives 62 minutes, "1 h 02 min".
    const qint64 minutes = (seconds + 30) / 60;
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(twoDigits(minutes % 60));
}

} // namespace PacedLines
