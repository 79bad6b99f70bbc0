#pragma once

#include <QRect>
#include <QScrollBar>

// The session area's scroll bar. A stream changes its range and value many
// times a second, but once the session is long the slider stays on the same
// pixels for thousands of lines; the bar is repainted only when what it shows
// changes, as drawing it costs more than the rows of text it follows.
//
// It is painted in bands: the style fills its gradients over the bar's whole
// height, and a fill that tall is handed to a pool of threads, whose wake-ups
// cost a stream that moves the slider every batch (a short session) more than
// the rest of its reception.
class SessionScrollBar : public QScrollBar {
    Q_OBJECT

public:
    explicit SessionScrollBar(QWidget *parent = nullptr);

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

    Look m_painted;
    bool m_hasPainted = false;
};
