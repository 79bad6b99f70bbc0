#include "ui/PaperColours.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

// The share of the text colour in the muted colour: on white it gives #707070, 4.9:1, where
// a plain half would fall below 4:1.
constexpr qreal kMutedInk = 0.56;
constexpr qreal kReadableContrast = 4.5;
// The steps of HSL lightness a highlight is moved by until its text is readable.
constexpr int kLightnessStep = 4;
// The share of the text colour in the ground of the times.
constexpr qreal kTimesGroundInk = 0.07;

int mix(int ink, int ground, qreal share = kMutedInk) {
    return qRound(ink * share + ground * (1 - share));
}

QColor mixed(const QColor &ink, const QColor &ground, qreal share) {
    return QColor(mix(ink.red(), ground.red(), share), mix(ink.green(), ground.green(), share),
                  mix(ink.blue(), ground.blue(), share));
}

// Relative luminance as contrast ratios are defined on it (sRGB, linearised).
qreal luminance(const QColor &colour) {
    auto linear = [](qreal channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

qreal contrast(const QColor &a, const QColor &b) {
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

namespace PaperColours {

bool isDark(const QPalette &palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

QColor paper(const QPalette &palette) {
    return isDark(palette) ? palette.color(QPalette::Base) : QColor(Qt::white);
}

QColor ink(const QPalette &palette) {
    return isDark(palette) ? palette.color(QPalette::Text) : QColor(Qt::black);
}

QColor muted(const QPalette &palette) {
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    return QColor(mix(text.red(), base.red()), mix(text.green(), base.green()),
                  mix(text.blue(), base.blue()));
}

QColor timesGround(const QPalette &palette) {
    return mixed(palette.color(QPalette::Text), palette.color(QPalette::Base), kTimesGroundInk);
}

QColor timesInk(const QPalette &palette) {
    const QColor text = palette.color(QPalette::Text);
    const QColor ground = timesGround(palette);
    // From the muted colour towards the text colour until it reads on the darker ground.
    for (qreal share = kMutedInk; share < 1; share += 0.02) {
        const QColor ink = mixed(text, palette.color(QPalette::Base), share);
        if (contrast(ink, ground) >= kReadableContrast)
            return ink;
    }
    return text;
}

QColor readableHighlight(const QPalette &palette) {
    QColor highlight = palette.color(QPalette::Highlight);
    const QColor text = palette.color(QPalette::HighlightedText);
    const int step = luminance(text) > luminance(highlight) ? -kLightnessStep : kLightnessStep;
    while (contrast(highlight, text) < kReadableContrast) {
        const int lightness = highlight.lightness();
        const int next = std::clamp(lightness + step, 0, 255);
        if (next == lightness)
            break;
        highlight.setHsl(highlight.hslHue(), highlight.hslSaturation(), next);
    }
    return highlight;
}

} // namespace PaperColours
