#include "ui/SessionScrollBar.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

// Fills of fewer rows than this stay on the painting thread.
constexpr int kBandHeight = 64;
// A style may draw a slider's outline or shadow a pixel or two beyond the slider's rectangle.
constexpr int kSliderOverhang = 3;

} // namespace

SessionScrollBar::SessionScrollBar(QWidget *parent) : QScrollBar(Qt::Vertical, parent) {
    // Every paint covers what it was asked to with bands filled from edge to edge, so what is
    // behind the bar (the area's frame) need not be drawn first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_followingRepaint.setSingleShot(true);
    connect(&m_followingRepaint, &QTimer::timeout, this, &SessionScrollBar::updateMovedSlider);
}

SessionScrollBar::Move::~Move() {
    if (--m_bar.m_openMoves == 0 && m_bar.m_movedWithinMove) {
        m_bar.m_movedWithinMove = false;
        m_bar.showMove();
    }
}

void SessionScrollBar::sliderChange(SliderChange change) {
    const bool moved = change == SliderRangeChange || change == SliderValueChange;
    if (!moved) {
        QScrollBar::sliderChange(change);
        return;
    }
    if (m_openMoves > 0) {
        m_movedWithinMove = true;
        return;
    }
    showMove();
}

void SessionScrollBar::showMove() {
    const Look now = look();
    if (m_hasPainted && now == m_painted)
        return;
    // While a stream follows the end only the slider moves: the groove it leaves and the place
    // it takes are drawn again, not the whole bar. Reaching or leaving an end changes the
    // arrows too.
    if (!m_hasPainted || now.atMinimum != m_painted.atMinimum ||
        now.atMaximum != m_painted.atMaximum) {
        update();
        return;
    }
    const bool following = now.atMaximum && !isSliderDown();
    if (!following || m_sincePaint.elapsed() >= kFollowingRepaintMs) {
        updateMovedSlider();
        return;
    }
    if (!m_followingRepaint.isActive())
        m_followingRepaint.start(kFollowingRepaintMs);
}

void SessionScrollBar::updateMovedSlider() {
    update(m_painted.slider.united(look().slider)
               .adjusted(-kSliderOverhang, -kSliderOverhang, kSliderOverhang, kSliderOverhang));
}

void SessionScrollBar::paintEvent(QPaintEvent *event) {
    m_painted = look();
    m_hasPainted = true;
    m_sincePaint.start();
    m_followingRepaint.stop();
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    // The part under the pointer is lit, and sunken while pressed, as QScrollBar shows it.
    if (isSliderDown()) {
        option.activeSubControls = QStyle::SC_ScrollBarSlider;
        option.state |= QStyle::State_Sunken;
    } else if (underMouse()) {
        option.activeSubControls = style()->hitTestComplexControl(
            QStyle::CC_ScrollBar, &option, mapFromGlobal(QCursor::pos()), this);
        if (QGuiApplication::mouseButtons() & Qt::LeftButton)
            option.state |= QStyle::State_Sunken;
    }
    // Each band is drawn on an image of its own height, which bounds every fill the style
    // makes; a clip would not, as the style sets clips of its own.
    const QRect area = event->rect();
    const qreal ratio = devicePixelRatioF();
    // A stream moves the slider a few pixels at a time: no more rows are drawn than changed.
    QImage band(QSize(width(), std::min(kBandHeight, area.height())) * ratio,
                QImage::Format_ARGB32_Premultiplied);
    band.setDevicePixelRatio(ratio);
    QPainter painter(this);
    for (int top = area.top(); top <= area.bottom(); top += kBandHeight) {
        band.fill(palette().color(backgroundRole()));
        QPainter bandPainter(&band);
        bandPainter.translate(0, -top);
        // The style draws every part it is given however little of it the band shows; those
        // it cannot reach (the arrows, for a band along the groove) are left out.
        const QRect bandRect(0, top, width(), kBandHeight);
        QStyleOptionSlider bandOption = option;
        bandOption.subControls = QStyle::SC_None;
        for (const QStyle::SubControl part :
             {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddPage,
              QStyle::SC_ScrollBarSubPage, QStyle::SC_ScrollBarFirst, QStyle::SC_ScrollBarLast,
              QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarGroove}) {
            const QRect place = style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this);
            if (place.adjusted(0, -kSliderOverhang, 0, kSliderOverhang).intersects(bandRect))
                bandOption.subControls |= part;
        }
        style()->drawComplexControl(QStyle::CC_ScrollBar, &bandOption, &bandPainter, this);
        bandPainter.end();
        painter.drawImage(QPoint(0, top), band);
    }
}

SessionScrollBar::Look SessionScrollBar::look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look seen;
    seen.slider =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    seen.atMinimum = value() == minimum();
    seen.atMaximum = value() == maximum();
    return seen;
}
