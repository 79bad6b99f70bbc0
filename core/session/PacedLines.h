#pragma once

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

struct SendPacing;

// The plain rules of a send line by line: how a file falls into lines, which lines are left
// out, when the device is ready for the next line, what reply is an error, and how a time is
// told.
namespace PacedLines {

struct Line {
    // As in the file, without its line end.
    QByteArray text;
    // In the file, from 1.
    int number = 0;
};

// The file's lines; CR, LF and CR LF each end one. A last line end makes no empty line after
// it, and an empty file has no line.
QList<Line> splitLines(const QByteArray &content);

// An empty line when empty lines are left out, a line that starts with the comment marker
// (after blanks) when comment lines are.
bool isSkipped(const QByteArray &line, const SendPacing &pacing);

// The prompts a line waits for: the one detection saw first, then the models' own.
QList<QByteArray> promptsFor(const QByteArray &detectedPrompt);

// Whether received (everything the device sent since the line's first byte was written) shows
// the device ready for the next line: the echo of line, then a line end and a prompt at the
// start of the next line, with nothing after the prompt but blanks. A ">" inside the echo or
// inside a reply line, or at the start of a reply line that goes on, releases nothing.
bool readyAfter(const QByteArray &received, const QByteArray &line,
                const QList<QByteArray> &prompts);

// The pattern as given in the settings: plain text found anywhere in a reply line, ignoring
// case, or a regular expression. Not valid when there is none or the expression is broken.
QRegularExpression errorMatcher(const SendPacing &pacing);
// Why the settings' regular expression cannot be used; empty when it can.
QString errorPatternProblem(const SendPacing &pacing);

// "45 s", "1 min 03 s", "2 h 05 min".
QString durationText(qint64 milliseconds);

} // namespace PacedLines
