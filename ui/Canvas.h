#pragma once

#include <QWidget>

class QPainter;

// A drawing surface whose owner paints it through Paint; it never takes the
// keyboard focus and leaves whatever lies behind it showing where nothing is
// drawn.
class Canvas : public QWidget {
    Q_OBJECT

public:
    explicit Canvas(QWidget *parent = nullptr);

Q_SIGNALS:
    // Raised on every paint with a painter on the whole canvas; receivers must
    // be direct connections, the painter lives only for the paint event.
    void Paint(QPainter &painter);

protected:
    void paintEvent(QPaintEvent *event) override;
};
