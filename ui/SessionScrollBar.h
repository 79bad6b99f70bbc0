#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <QScrollBar>
#include <QTimer>

// The session area's scroll bar. A stream changes its range and value many
// times a second, but once the session is long the slider stays on the same
// pixels for thousands of lines; the bar is repainted only when what it shows
// changes, as drawing it costs more than the rows of text it follows.
//
// While it follows the end of a stream the slider is redrawn a few times a second, not
// with every batch: moving it by a pixel thirty times a second shows nothing a reader
// follows, and costs a stream of a short session as much as the text. Any other move is
// shown at once.
//
// It is painted in bands: the style fills its gradients over the bar's whole
// height, and a fill that tall is handed to a pool of threads, whose wake-ups
// cost a stream that moves the slider every batch (a short session) more than
// the rest of its reception.
class SessionScrollBar : public QScrollBar {
    Q_OBJECT

public:
    // How long a slider that follows the end may lag behind it.
    static constexpr int kFollowingRepaintMs = 100;

    explicit SessionScrollBar(QWidget *parent = nullptr);

    // Range and value changes made while a Move exists are shown as one when it ends: a range
    // that grows before the value follows it is otherwise drawn as leaving the end.
    class Move {
    public:
        explicit Move(SessionScrollBar &bar) : m_bar(bar) { ++m_bar.m_openMoves; }
        ~Move();
        Move(const Move &) = delete;
        Move &operator=(const Move &) = delete;

    private:
        SessionScrollBar &m_bar;
    };

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // What a range or value change can alter in the picture.
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look &other) const {
            return slider == other.slider && atMinimum == other.atMinimum &&
                   atMaximum == other.atMaximum;
        }
    };
    Look look() const;
    void showMove();
    void updateMovedSlider();

    Look m_painted;
    bool m_hasPainted = false;
    int m_openMoves = 0;
    bool m_movedWithinMove = false;
    QElapsedTimer m_sincePaint;
    // Shows where a stream that has stopped left the slider.
    QTimer m_followingRepaint;
};
