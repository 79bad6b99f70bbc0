#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The bar that finds text in the session, above the command field. It is no dialog: the
// session goes on while it shows. Return in it finds the next match, Shift+Return the
// previous one, and Escape closes it; none of these reaches the window. While it shows, the
// control above it is made shorter so that nothing is covered.
class FindBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kGap = 6;

    explicit FindBar(QWidget *parent = nullptr);

    // The control that gives up height to the bar, in the same parent.
    void setCoveredControl(QWidget *control) { m_covered = control; }
    // Shows the bar, if hidden, with the text field focused and its text selected.
    void showBar();
    // Hides the bar and gives the height back. Emits closed() when it was shown.
    void hideBar();

    QString text() const;
    bool matchCase() const;
    void setStatus(const QString &status);
    QString status() const;

    QLineEdit *FindField = nullptr;
    QCheckBox *MatchCaseCheckbox = nullptr;
    QPushButton *FindNextButton = nullptr;
    QPushButton *FindPreviousButton = nullptr;
    QLabel *FindStatusText = nullptr;
    QPushButton *CloseFindButton = nullptr;

Q_SIGNALS:
    void findNext();
    void findPrevious();
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_covered = nullptr;
    int m_taken = 0;
};
