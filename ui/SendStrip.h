#pragma once

#include "core/session/SendProgress.h"

#include <QWidget>

class ElidedLabel;
class FindBar;
class QProgressBar;
class QPushButton;

// The strip above the command field that shows a send: line N of M or bytes of the total, the
// rate and the time left, with Stop; and what the user is to choose when a line had no prompt
// in time (Retry Line, Skip Line), when the lost connection is back (Resume), or when several
// lines were pasted (Send them line by line). It is no dialog: the session goes on while it
// shows. It takes the find bar's place and pushes an open find bar up above it; the control
// above both gives up the height.
class SendStrip : public QWidget {
    Q_OBJECT

public:
    explicit SendStrip(QWidget *parent = nullptr);

    // The control that gives up height, and the bar that moves up above the strip.
    void setCoveredControl(QWidget *control) { m_covered = control; }
    void setBarAbove(FindBar *bar) { m_above = bar; }

    void showProgress(const SendProgress &progress);
    // Several lines were pasted into the command field: offers to send them line by line.
    void offerPastedLines(int count);
    bool offersPastedLines() const { return m_offersPaste; }
    // Hides the strip and gives the height back.
    void hideStrip();

    // "Line 57 of 412 · 3.2 lines/s · 1 min 03 s left" and the like.
    static QString progressText(const SendProgress &progress);

    ElidedLabel *SendStatusText = nullptr;
    QProgressBar *SendProgressBar = nullptr;
    QPushButton *RetryLineButton = nullptr;
    QPushButton *SkipLineButton = nullptr;
    QPushButton *ResumeSendingButton = nullptr;
    QPushButton *SendPastedLinesButton = nullptr;
    QPushButton *StopSendingButton = nullptr;

Q_SIGNALS:
    void stopPressed();
    void retryLinePressed();
    void skipLinePressed();
    void resumePressed();
    void sendPastedLinesPressed();
    // The offer of pasted lines was turned down.
    void pastedLinesDismissed();

private:
    void showStrip();
    void showButtons(std::initializer_list<QPushButton *> shown);
    void StopSendingButton_Pressed();

    QWidget *m_covered = nullptr;
    FindBar *m_above = nullptr;
    int m_taken = 0;
    bool m_offersPaste = false;
};
