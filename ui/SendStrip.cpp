/*
 * Builds a strip of a status label, a percent progress bar and five buttons, and switches it
 * between two uses. showProgress shows a sending, timed-out, paused or resumable send with the
 * buttons that state allows. offerPastedLines offers to send pasted lines, with Send and Cancel.
 * The buttons only emit signals; Stop doubles as Cancel, and m_offersPaste decides which it means.
 * showStrip and hideStrip take height from the covered control and move the bar above, and m_taken
 * makes sure the same height is given back.
 */
#include "ui/SendStrip.h"

#include "core/session/PacedLines.h"
#include "ui/ElidedLabel.h"
#include "ui/FindBar.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

namespace {

constexpr int kProgressBarWidth = 120;
constexpr int kPercent = 100;

// Zero or negative rates show nothing. Bytes are rounded to whole numbers, while lines keep one
// decimal below 10 per second: 3.24 gives "3.2 lines/s" and 12.6 gives "13 lines/s".
QString rateText(const SendProgress &progress) {
    if (progress.rate <= 0)
        return QString();
    if (progress.unit == SendProgress::Unit::Bytes)
        return QStringLiteral("%1 bytes/s").arg(qint64(progress.rate + 0.5));
    return QStringLiteral("%1 lines/s").arg(progress.rate, 0, 'f', progress.rate < 10 ? 1 : 0);
}

} // namespace

SendStrip::SendStrip(QWidget *parent) : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    SendStatusText = new ElidedLabel(this);
    SendStatusText->setObjectName(QStringLiteral("SendStatusText"));
    SendStatusText->setTextFormat(Qt::PlainText);
    SendProgressBar = new QProgressBar(this);
    SendProgressBar->setObjectName(QStringLiteral("SendProgressBar"));
    SendProgressBar->setRange(0, kPercent);
    SendProgressBar->setTextVisible(false);
    SendProgressBar->setFixedWidth(kProgressBarWidth);
    SendProgressBar->setAccessibleName(QStringLiteral("Sent"));
    const auto button = [this](const char *name, const QString &caption) {
        auto *created = new QPushButton(caption, this);
        created->setObjectName(QLatin1String(name));
        // Return in the command field sends a command; it never presses these.
        created->setAutoDefault(false);
        return created;
    };
    RetryLineButton = button("RetryLineButton", QStringLiteral("Retry Line"));
    SkipLineButton = button("SkipLineButton", QStringLiteral("Skip Line"));
    ResumeSendingButton = button("ResumeSendingButton", QStringLiteral("Resume"));
    SendPastedLinesButton = button("SendPastedLinesButton", QString());
    StopSendingButton = button("StopSendingButton", QStringLiteral("Stop"));

    layout->addWidget(SendStatusText, 1);
    layout->addWidget(SendProgressBar);
    for (QPushButton *shown : {RetryLineButton, SkipLineButton, ResumeSendingButton,
                               SendPastedLinesButton, StopSendingButton})
        layout->addWidget(shown);

    connect(RetryLineButton, &QPushButton::clicked, this, &SendStrip::retryLinePressed);
    connect(SkipLineButton, &QPushButton::clicked, this, &SendStrip::skipLinePressed);
    connect(ResumeSendingButton, &QPushButton::clicked, this, &SendStrip::resumePressed);
    // The offer ends before the signal, so a handler that starts the send already sees
    // offersPastedLines() false.
    connect(SendPastedLinesButton, &QPushButton::clicked, this, [this] {
        m_offersPaste = false;
        Q_EMIT sendPastedLinesPressed();
    });
    connect(StopSendingButton, &QPushButton::clicked, this, &SendStrip::StopSendingButton_Pressed);
}

// While pasted lines are offered, this button reads Cancel and dismisses the offer here without
// emitting stopPressed. Otherwise it only asks for the send to stop and leaves the strip as it is.
void SendStrip::StopSendingButton_Pressed() {
    if (!m_offersPaste) {
        Q_EMIT stopPressed();
        return;
    }
    m_offersPaste = false;
    hideStrip();
    Q_EMIT pastedLinesDismissed();
}

QString SendStrip::progressText(const SendProgress &progress) {
    switch (progress.state) {
    case SendProgress::State::TimedOut:
        return QStringLiteral("No prompt after line %1 within %2 s.")
            .arg(progress.lineNumber)
            .arg(progress.timeoutSeconds);
    case SendProgress::State::Paused:
        return QStringLiteral("Connection lost: sending %1 is paused at line %2 of %3.")
            .arg(progress.name)
            .arg(progress.position)
            .arg(progress.total);
    case SendProgress::State::ResumeOffered:
        return QStringLiteral("The device is back. Resume %1 at line %2 of %3?")
            .arg(progress.name)
            .arg(progress.position)
            .arg(progress.total);
    case SendProgress::State::Sending:
        break;
    }
    // A running send reads as its position followed by the rate and the time left, joined by
    // middle dots. The rate drops out when it is not above zero, and the time left drops out when
    // it is negative.
    QStringList parts;
    if (progress.unit == SendProgress::Unit::Bytes)
        parts << QStringLiteral("Sending %1: %2 of %3 bytes")
                     .arg(progress.name)
                     .arg(progress.done)
                     .arg(progress.total);
    else
        parts << QStringLiteral("Sending %1: line %2 of %3")
                     .arg(progress.name)
                     .arg(progress.position)
                     .arg(progress.total);
    const QString rate = rateText(progress);
    if (!rate.isEmpty())
        parts << rate;
    if (progress.millisecondsLeft >= 0)
        parts << PacedLines::durationText(progress.millisecondsLeft) + QStringLiteral(" left");
    return parts.join(QStringLiteral(" \u00b7 "));
}

void SendStrip::showProgress(const SendProgress &progress) {
    // Progress replaces any paste offer, so the Stop button means stop again.
    m_offersPaste = false;
    SendStatusText->setText(progressText(progress));
    // The percent comes from done against total: 57 of 412 gives 5700 / 412 = 13. A total of 0
    // shows an empty bar instead of dividing by zero.
    SendProgressBar->setValue(progress.total > 0 ? int(progress.done * kPercent / progress.total)
                                                 : 0);
    SendProgressBar->show();
    // The paste offer may have renamed it Cancel.
    StopSendingButton->setText(QStringLiteral("Stop"));
    switch (progress.state) {
    case SendProgress::State::TimedOut:
        showButtons({RetryLineButton, SkipLineButton, StopSendingButton});
        break;
    case SendProgress::State::ResumeOffered:
        showButtons({ResumeSendingButton, StopSendingButton});
        break;
    case SendProgress::State::Sending:
    case SendProgress::State::Paused:
        showButtons({StopSendingButton});
        break;
    }
    showStrip();
}

void SendStrip::offerPastedLines(int count) {
    m_offersPaste = true;
    SendStatusText->setText(QStringLiteral("%1 lines pasted.").arg(count));
    SendPastedLinesButton->setText(QStringLiteral("Send %1 lines line by line").arg(count));
    StopSendingButton->setText(QStringLiteral("Cancel"));
    SendProgressBar->hide();
    showButtons({SendPastedLinesButton, StopSendingButton});
    showStrip();
}

void SendStrip::showButtons(std::initializer_list<QPushButton *> shown) {
    // Each of the five buttons is visible exactly when it is in shown, so every call also hides
    // the buttons a previous state showed.
    for (QPushButton *each : {RetryLineButton, SkipLineButton, ResumeSendingButton,
                              SendPastedLinesButton, StopSendingButton})
        each->setVisible(std::find(shown.begin(), shown.end(), each) != shown.end());
}

void SendStrip::showStrip() {
    // An already shown strip returns at once, so the height is never taken twice.
    if (!isHidden())
        return;
    // The strip's own height plus the gap between bars.
    const int step = height() + FindBar::kGap;
    if (m_covered) {
        const QRect covered = m_covered->geometry();
        // With the find bar visible, the covered control gives up one full step. Otherwise it
        // gives up only as much as its bottom reaches past a gap above the strip, and never less
        // than 0. For example, with its bottom at 300, the strip at y 290 and a gap of 4, 300 -
        // 286 = 14 pixels are taken.
        m_taken = (m_above && m_above->isVisible())
                      ? step
                      : std::max(0, covered.y() + covered.height() - (y() - FindBar::kGap));
        // The amount is kept in m_taken, so hideStrip gives back the same height even if the find
        // bar has opened or closed in between.
        m_covered->setGeometry(covered.adjusted(0, 0, 0, -m_taken));
    }
    // The bar above moves up by a full step whether it is visible or not.
    if (m_above)
        m_above->move(m_above->x(), m_above->y() - step);
    show();
}

void SendStrip::hideStrip() {
    if (isHidden())
        return;
    hide();
    // Hiding also ends any paste offer.
    m_offersPaste = false;
    if (m_covered)
        m_covered->setGeometry(m_covered->geometry().adjusted(0, 0, 0, m_taken));
    m_taken = 0;
    // Moves the bar back down by the strip's height plus the gap, the step showStrip moved it up.
    if (m_above)
        m_above->move(m_above->x(), m_above->y() + height() + FindBar::kGap);
}
